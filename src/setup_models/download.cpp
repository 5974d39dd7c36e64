/*
 * Fetches one file over HTTP into a part file, resumes it across calls, and renames it only once
 * its SHA-256 matches. download_model_file claims the destination in a shared set, accepts a file
 * already there if its digest matches, and otherwise tries each candidate address through attempt.
 * One Attempt holds the state of a request: curl calls its header callback, which opens the part
 * file to append or rewrite, then its body callback, which writes, reports and checks the stop
 * flag. After the rename a small record beside the file spares later calls the hashing.
 */
#include "setup_models/download.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "log/log.hpp"
#include "util/atomic_write.hpp"
#include "util/http.hpp"
#include "util/json.hpp"

namespace kavra::setup_models {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "kavra_lib::setup_models";
constexpr const char* kBuiltInMirror = "https://mirror.razozadud.com/models";
constexpr size_t kChunk = 262'144;
constexpr size_t kHashPiece = 1'048'576;

DownloadError stop_error(std::string message) { return {DownloadErrorKind::Stop, std::move(message)}; }
DownloadError save_error(const std::string& e) { return stop_error("We couldn't save the AI download (" + e + ")."); }

std::string system_error(int err) { return std::generic_category().message(err); }

// A missing part file counts as 0. An oversized one is capped: 1,200 bytes on disk for a
// 1,000-byte file give 1,000, so no more data is requested and the digest check decides.
uint64_t part_length(const fs::path& part, uint64_t size) {
  std::error_code ec;
  uint64_t n = fs::file_size(part, ec);
  return ec ? 0 : std::min(n, size);
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte gives 0 and fails, as does a sequence cut off by the end.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// ---- one destination at a time --------------------------------------------------

std::mutex busy_lock;
std::condition_variable busy_changed;
// Destinations being worked on, guarded by busy_lock; busy_changed is signalled whenever one
// leaves.
std::set<fs::path> busy;

// Gives the destination back on every way out of download_model_file. It only erases, so it must
// be built after the insertion, and only by the caller that inserted the path.
struct Claim {
  fs::path path;
  ~Claim() {
    {
      std::lock_guard g(busy_lock);
      busy.erase(path);
    }
    busy_changed.notify_all();
  }
};

// ---- the remembered verification ------------------------------------------------

fs::path verified_path(const fs::path& destination) {
  fs::path p = destination;
  p += ".verified";
  return p;
}

std::optional<std::pair<uint64_t, int64_t>> size_and_time(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  uint64_t size = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  auto time = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return std::pair(size, static_cast<int64_t>(time.time_since_epoch().count()));
}

// Call it only after this file's digest has matched and it has its final name: is_verified relies
// on the record without reading the file.
void remember_verified(const fs::path& destination, std::string_view sha256) {
  auto facts = size_and_time(destination);
  if (!facts) return;
  Json record = Json::object();
  record["sha256"] = sha256;
  record["size"] = facts->first;
  record["modified"] = facts->second;
  (void)atomic_write(verified_path(destination), record.dump());  // without it the file is just checked again
}

// ---- one HTTP attempt ------------------------------------------------------------

struct Attempt {
  CURL* curl = nullptr;
  std::string url;
  fs::path part;
  uint64_t length = 0;  // L: bytes in the part file
  const std::atomic<bool>* stop = nullptr;
  const DownloadProgress* progress = nullptr;
  std::FILE* file = nullptr;
  // Set once the final headers are in, even for an error status; attempt uses it to tell an
  // unreachable server from a broken transfer.
  bool answered = false;
  bool location_seen = false;
  // The cause found inside a callback. Returning 0 there makes curl report only a write error, so
  // attempt looks here first.
  std::optional<DownloadError> failure;

  void report() {
    if (*progress) (*progress)(length);
  }

  // The final answer's headers are in: decide what to do with its body.
  bool on_answer(long status) {
    answered = true;
    if (status >= 400) {
      log::info(kTarget, "model download " + log::redact_url(url) + ": HTTP status " + std::to_string(status));
      failure = DownloadError{DownloadErrorKind::Retry, kCouldNotDownload};
      return false;
    }
    // Append only if the server agreed to the range. With 300 bytes on disk, a 206 keeps them and
    // counts on from 300; a 200 sends the whole body, so "wb" empties the file first.
    bool append = length > 0 && status == 206;
    if (!append) length = 0;  // a server that ignores the range restarts the file
    file = std::fopen(part.c_str(), append ? "ab" : "wb");
    if (!file) {
      failure = save_error(system_error(errno));
      return false;
    }
    report();
    if (stop->load()) {
      failure = stop_error(kPaused);
      return false;
    }
    return true;
  }

  // curl passes one header line per call, for every response of a redirect chain. The blank line
  // ends a response's headers, and only then is its status judged.
  static size_t on_header(char* data, size_t size, size_t n, void* self) {
    auto* a = static_cast<Attempt*>(self);
    std::string_view line(data, size * n);
    if (line.size() >= 9 && (line.starts_with("HTTP/") )) a->location_seen = false;
    if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) a->location_seen = true;
    if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(a->curl, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200) return size * n;                          // an interim answer
      if (status >= 300 && status < 400 && a->location_seen) return size * n;  // followed
      if (!a->on_answer(status)) return 0;
    }
    return size * n;
  }

  static size_t on_body(char* data, size_t size, size_t n, void* self) {
    auto* a = static_cast<Attempt*>(self);
    size_t bytes = size * n;
    if (!a->file) return 0;
    if (std::fwrite(data, 1, bytes, a->file) != bytes) {
      a->failure = save_error(system_error(errno));
      return 0;
    }
    // Starts from the resume offset, so it stays the size of the whole part file: 300 kept plus
    // 700 received gives 1,000.
    a->length += bytes;
    a->report();
    // Checked after the write, so the chunk in hand is kept for the next resume.
    if (a->stop->load()) {
      a->failure = stop_error(kPaused);
      return 0;
    }
    return bytes;
  }
};

enum class AttemptEnd { Complete, Failed };

// Asks for the bytes from length onwards. An error is returned exactly when the end is Failed;
// Complete means only that enough bytes arrived, not that they match.
std::pair<AttemptEnd, std::optional<DownloadError>> attempt(CURL* curl, const std::string& url, const fs::path& part,
                                                            uint64_t length, uint64_t size,
                                                            const std::atomic<bool>& stop,
                                                            const DownloadProgress& progress) {
  Attempt a;
  a.curl = curl;
  a.url = url;
  a.part = part;
  a.length = length;
  a.stop = &stop;
  a.progress = &progress;
  char error[CURL_ERROR_SIZE] = {0};
  std::string range = std::to_string(length) + "-";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The handle is reused between attempts, so a null range has to clear the one an earlier attempt
  // may have set.
  curl_easy_setopt(curl, CURLOPT_RANGE, length > 0 ? range.c_str() : nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Attempt::on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &a);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Attempt::on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a);
  CURLcode rc = curl_easy_perform(curl);
  // Closing flushes what stdio still buffers, so a full disk may show up only here. An earlier
  // failure is kept, as it is the cause.
  if (a.file && std::fclose(a.file) != 0 && !a.failure) a.failure = save_error(system_error(errno));
  if (a.failure) return {AttemptEnd::Failed, a.failure};
  std::string why = error[0] ? error : curl_easy_strerror(rc);
  // Without a final answer the failure counts as Offline, whatever curl's reason; after one it is
  // Retry, since a server was reached.
  if (rc != CURLE_OK && !a.answered) {
    log::info(kTarget, "model download " + log::redact_url(url) + ": " + why);
    return {AttemptEnd::Failed, DownloadError{DownloadErrorKind::Offline, ""}};
  }
  if (rc != CURLE_OK) {
    log::info(kTarget, "model download " + log::redact_url(url) + " stopped: " + why);
    return {AttemptEnd::Failed, DownloadError{DownloadErrorKind::Retry, kInterrupted}};
  }
  if (a.length < size) return {AttemptEnd::Failed, DownloadError{DownloadErrorKind::Retry, kInterrupted}};
  return {AttemptEnd::Complete, std::nullopt};
}

}  // namespace

// Upper-case digits are refused because digests are compared as text with the lower-case output of
// sha256_file.
bool is_digest(std::string_view s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<std::string> sha256_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(kHashPiece);
  // The last read usually comes up short and sets the fail state, but gcount still tells how much
  // arrived. A 1,500,000-byte file is hashed as 1,048,576 and then 451,424 bytes.
  while (in) {
    in.read(buf.data(), buf.size());
    if (in.gcount() > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(in.gcount()));
  }
  // Stopping before the end of the file is a read error, and a partial digest must not be
  // returned.
  bool ok = in.eof() && !in.bad();
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  if (!ok) return std::nullopt;
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

bool is_verified(const fs::path& destination, std::string_view sha256, uint64_t size) {
  auto facts = size_and_time(destination);
  if (!facts || facts->first != size) return false;
  auto text = read_file(verified_path(destination));
  if (!text) return false;
  Json record = Json::parse(*text, nullptr, false);
  if (!record.is_object()) return false;
  // A damaged record (a field missing or of another type) only means the file
  // is checked again.
  auto digest = record.find("sha256");
  auto recorded_size = record.find("size");
  auto modified = record.find("modified");
  if (digest == record.end() || !digest->is_string() || recorded_size == record.end() ||
      !recorded_size->is_number_unsigned() || modified == record.end() || !modified->is_number_integer())
    return false;
  return !sha256.empty() && digest->get<std::string>() == sha256 && recorded_size->get<uint64_t>() == size &&
         modified->get<int64_t>() == facts->second;
}

std::string mirror_url(std::string_view upstream) {
  std::string base = kBuiltInMirror;
  if (const char* env = std::getenv("KAVRA_MODEL_MIRROR"); env && valid_utf8(env)) base = env;
  size_t a = base.find_first_not_of(" \t\r\n\f\v");
  size_t b = base.find_last_not_of(" \t\r\n\f\v");
  base = a == std::string::npos ? "" : base.substr(a, b - a + 1);
  while (base.ends_with('/')) base.pop_back();
  while (upstream.starts_with("https://")) upstream.remove_prefix(8);
  return base + "/" + std::string(upstream);
}

std::expected<void, DownloadError> download_model_file(const std::vector<std::string>& candidates,
                                                       std::string_view sha256, uint64_t size,
                                                       const fs::path& destination, const std::atomic<bool>& stop,
                                                       const DownloadProgress& progress,
                                                       const DownloadSettings& settings) {
  // Another call working on this file: wait for it instead of writing its part file too.
  {
    std::unique_lock g(busy_lock);
    while (busy.contains(destination)) {
      if (stop.load()) return std::unexpected(stop_error(kPaused));
      // A set stop flag doesn't signal busy_changed, so the wait wakes every 100 ms to look at it.
      busy_changed.wait_for(g, std::chrono::milliseconds(100));
    }
    busy.insert(destination);
  }
  Claim claim{destination};

  // Without a digest nothing could be checked: fetching it would only waste the
  // bandwidth of a file that is deleted again.
  if (!is_digest(sha256)) {
    log::warn(kTarget, "model download " + destination.string() + " has no digest to check it against");
    return std::unexpected(DownloadError{DownloadErrorKind::Retry, kNoDigest});
  }

  // A file of the expected size is accepted once its digest has been seen to match.
  if (auto facts = size_and_time(destination); facts && facts->first == size) {
    // The record is tried first because hashing reads the whole file. A file that fails stays
    // until the final rename replaces it.
    if (is_verified(destination, sha256, size)) return {};
    if (auto digest = sha256_file(destination); digest && *digest == sha256) {
      remember_verified(destination, sha256);
      return {};
    }
    log::warn(kTarget, "model download " + destination.string() + " failed its check on disk, fetching it again");
  }

  std::error_code ec;
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return std::unexpected(stop_error("We couldn't create the AI folder (" + ec.message() + ")."));

  // The part file sits in the destination's folder, so the final rename stays within one file
  // system.
  fs::path part = destination;
  part += ".part";

  http::global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(DownloadError{DownloadErrorKind::Offline, ""});
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  // No data for the read time-out ends the transfer (no overall limit).
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Rounded up to whole seconds, 1,500 ms giving 2, and never below 1, because 0 would switch the
  // check off in curl.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME,
                   std::max<long>(1, static_cast<long>((settings.read_timeout.count() + 999) / 1000)));
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, settings.max_redirects);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, static_cast<long>(kChunk));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Kavra Rozovav");
  if (!settings.ca_file.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, settings.ca_file.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> mappings(nullptr, &curl_slist_free_all);
  // Appending returns the list's head, so ownership is released into the call and taken back. curl
  // doesn't copy the list, so it must outlive the transfers.
  for (const auto& m : settings.connect_to) mappings.reset(curl_slist_append(mappings.release(), m.c_str()));
  if (mappings) curl_easy_setopt(curl.get(), CURLOPT_CONNECT_TO, mappings.get());

  DownloadError remembered{DownloadErrorKind::Offline, ""};
  bool complete = false;
  for (size_t c = 0; c < candidates.size() && !complete; ++c) {
    for (size_t n = 0; n < 3; ++n) {
      // Waits come before the second and third try of a candidate, never before its first.
      if (n > 0 && n - 1 < settings.retry_waits.size()) std::this_thread::sleep_for(settings.retry_waits[n - 1]);
      uint64_t length = part_length(part, size);
      if (length == size) {
        complete = true;
        break;
      }
      auto [end, failure] = attempt(curl.get(), candidates[c], part, length, size, stop, progress);
      if (end == AttemptEnd::Complete) {
        complete = true;
        break;
      }
      if (failure->kind == DownloadErrorKind::Stop) return std::unexpected(*failure);
      // Offline promises that no candidate answered, so it can't replace an earlier Retry: a
      // mirror that returned 500 followed by an unreachable upstream is reported as Retry.
      if (!(failure->kind == DownloadErrorKind::Offline && remembered.kind == DownloadErrorKind::Retry))
        remembered = *failure;
    }
  }
  // The very last attempt can fail although every byte arrived, for example when the connection
  // breaks at the end; the digest check below then still gets its chance.
  if (!complete) {
    std::error_code size_ec;
    uint64_t have = fs::file_size(part, size_ec);
    if (size_ec || have < size) return std::unexpected(remembered);
  }

  auto digest = sha256_file(part);
  if (!digest || *digest != sha256) {
    log::warn(kTarget, "model download " + destination.string() + " failed its check");
    // Deleted so that the next call starts from 0 instead of resuming bytes that can never match.
    fs::remove(part, ec);
    return std::unexpected(DownloadError{DownloadErrorKind::Retry, kFailedCheck});
  }
  fs::rename(part, destination, ec);
  if (ec) return std::unexpected(save_error(ec.message()));
  remember_verified(destination, sha256);
  return {};
}

}  // namespace kavra::setup_models
