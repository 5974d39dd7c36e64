#include "updates/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/paths.hpp"
#include "log/log.hpp"
#include "updates/minisign.hpp"
#include "util/atomic_write.hpp"
#include "util/utf8.hpp"

#ifndef KAVRA_UPDATE_ENDPOINT
#define KAVRA_UPDATE_ENDPOINT ""
#endif
#ifndef KAVRA_UPDATE_PUBKEY
#define KAVRA_UPDATE_PUBKEY ""
#endif

namespace kavra::updates {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "kavra_lib::updates";
constexpr long kConnectTimeoutMs = 15000;
constexpr size_t kMaxAnswerBytes = 1 << 20;
constexpr curl_off_t kMaxPackageBytes = curl_off_t(2) << 30;

void curl_ready() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Updates travel encrypted, except from this machine itself.
bool allowed_address(const std::string& address) {
  CURLU* url = curl_url();
  if (!url) return false;
  bool allowed = false;
  char *scheme = nullptr, *host = nullptr;
  if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string s = scheme, h = host;
    allowed = s == "https" || (s == "http" && (h == "127.0.0.1" || h == "localhost" || h == "[::1]"));
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(url);
  return allowed;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

std::string machine() {
  utsname u{};
  return uname(&u) == 0 ? u.machine : "x86_64";
}

void common_options(CURL* curl, const std::string& url) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // a redirect may not step down to plain http elsewhere
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kavra Rozovav");
}

bool plain_version(const std::string& v) {
  if (v.empty() || v.size() > 64) return false;
  for (char c : v)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+') return false;
  return true;
}

// "version:0.2.0 rollback:true" and the like: the value of one word of the comment.
std::optional<std::string> comment_value(const std::string& comment, const std::string& name) {
  size_t pos = 0;
  while (pos < comment.size()) {
    size_t end = comment.find_first_of(" \t", pos);
    if (end == std::string::npos) end = comment.size();
    std::string word = comment.substr(pos, end - pos);
    if (word.rfind(name + ":", 0) == 0) return word.substr(name.size() + 1);
    pos = end + 1;
  }
  return std::nullopt;
}

struct PartFile {
  FILE* file = nullptr;
  CURL* curl = nullptr;
  fs::path path;
  curl_off_t written = 0;
  bool decided = false;
  bool failed = false;
};

size_t write_part(char* data, size_t size, size_t count, void* user) {
  auto* p = static_cast<PartFile*>(user);
  size_t n = size * count;
  if (!p->decided) {
    // A server that ignored the range sends the whole file again: start over.
    long status = 0;
    curl_easy_getinfo(p->curl, CURLINFO_RESPONSE_CODE, &status);
    p->file = std::fopen(p->path.c_str(), status == 206 ? "ab" : "wb");
    p->decided = true;
    if (!p->file) {
      p->failed = true;
      return 0;
    }
  }
  p->written += static_cast<curl_off_t>(n);
  if (p->written > kMaxPackageBytes) return 0;
  return std::fwrite(data, 1, n, p->file);
}

// Copies `from` to a temporary file beside `target` and renames it over the
// target, keeping the target's permissions (executable for a new file).
std::expected<void, std::string> replace_file(const fs::path& from, const fs::path& target) {
  struct stat st {};
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  fs::path temp = target;
  temp += unique_temp_suffix(".update.tmp");
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (out < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::ifstream in(from, std::ios::binary);
  std::vector<char> buffer(1 << 16);
  bool ok = static_cast<bool>(in);
  while (ok && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    for (std::streamsize done = 0; ok && done < in.gcount();) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(in.gcount() - done));
      if (w <= 0) ok = false;
      else done += w;
    }
  }
  std::string error = ok ? "" : std::strerror(errno ? errno : EIO);
  if (ok && (::fchmod(out, mode) != 0 || ::fsync(out) != 0)) {
    ok = false;
    error = std::strerror(errno);
  }
  ::close(out);
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  return {};
}

std::mutex launch_lock;
std::vector<std::string> launch_args;
std::optional<fs::path> restart_with;

}  // namespace

Json updater_config() {
  if (const char* file = std::getenv("KAVRA_UPDATER_CONFIG"); file && *file) {
    std::ifstream in(file);
    Json config = Json::parse(in, nullptr, false);
    return config.is_discarded() ? Json() : config;
  }
  return Json{{"endpoint", KAVRA_UPDATE_ENDPOINT}, {"pubkey", KAVRA_UPDATE_PUBKEY}};
}

std::optional<std::string> usable_pubkey(const Json& config) {
  if (!config.is_object()) return std::nullopt;
  auto it = config.find("pubkey");
  if (it == config.end() || !it->is_string()) return std::nullopt;
  std::string key = it->get<std::string>();
  if (trim_unicode_space(key).empty()) return std::nullopt;
  return key;
}

int compare_versions(const std::string& a, const std::string& b) {
  auto parts = [](const std::string& v) {
    std::vector<long long> out;
    std::string core = v.substr(0, v.find_first_of("-+"));
    size_t pos = 0;
    while (pos <= core.size()) {
      size_t end = core.find('.', pos);
      if (end == std::string::npos) end = core.size();
      out.push_back(std::atoll(core.substr(pos, end - pos).c_str()));
      pos = end + 1;
    }
    return out;
  };
  auto pa = parts(a), pb = parts(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    long long x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  // a pre-release comes before its release
  bool pre_a = a.find('-') != std::string::npos, pre_b = b.find('-') != std::string::npos;
  if (pre_a != pre_b) return pre_a ? -1 : 1;
  return 0;
}

std::expected<Updater, std::string> Updater::setup(const Json& config, std::string current_version) {
  if (!config.is_object()) return std::unexpected(std::string("The updater isn't configured."));
  auto key = usable_pubkey(config);
  if (!key) return std::unexpected(std::string("The updater has no public key."));
  if (auto parsed = parse_minisign_key(*key); !parsed) return std::unexpected("The updater's key can't be used: " + parsed.error() + ".");
  auto endpoint = config.find("endpoint");
  if (endpoint == config.end() || !endpoint->is_string() || endpoint->get<std::string>().empty())
    return std::unexpected(std::string("The updater has no endpoint."));
  Updater u;
  u.endpoint_ = endpoint->get<std::string>();
  u.pubkey_ = *key;
  u.current_ = std::move(current_version);
  if (!allowed_address(u.endpoint_)) return std::unexpected(std::string("The update endpoint must be an https address."));
  return u;
}

std::expected<std::optional<Offer>, std::string> Updater::check() const {
  curl_ready();
  std::string url = replaced(replaced(replaced(endpoint_, "{{target}}", "linux"), "{{arch}}", machine()),
                             "{{current_version}}", current_);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("no connection could be made"));
  std::string body;
  common_options(curl.get(), url);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 60000L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) -> size_t {
    auto* b = static_cast<std::string*>(u);
    if (b->size() + s * n > kMaxAnswerBytes) return 0;
    b->append(d, s * n);
    return s * n;
  });
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) {
    log::warn(kTarget, "update check at " + log::redact_url(url) + " failed: " + curl_easy_strerror(rc));
    return std::unexpected(std::string(curl_easy_strerror(rc)));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status == 204) return std::optional<Offer>();
  if (status != 200) return std::unexpected("the update server answered " + std::to_string(status));
  Json answer = Json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return std::unexpected(std::string("the update server's answer is not valid"));
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = answer.find(key);
    return it != answer.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
  };
  auto version = text("version");
  if (!version) return std::optional<Offer>();
  if (!plain_version(*version)) return std::unexpected(std::string("the offered version is not valid"));
  int order = compare_versions(*version, current_);
  auto rollback = answer.find("rollback");
  bool is_rollback = rollback != answer.end() && rollback->is_boolean() && rollback->get<bool>();
  if (order == 0 || (order < 0 && !is_rollback)) return std::optional<Offer>();
  Offer offer;
  offer.version = *version;
  offer.notes = text("notes");
  offer.raw = answer;
  offer.url = text("url").value_or("");
  offer.signature = text("signature").value_or("");
  return std::optional(std::move(offer));
}

std::expected<void, std::string> Updater::download_and_install(const Offer& offer, const fs::path& work_folder,
                                                               const fs::path& target) const {
  if (offer.url.empty() || !allowed_address(offer.url)) return std::unexpected(std::string("the download address is not https"));
  if (offer.signature.empty()) return std::unexpected(std::string("the release is not signed"));
  if (!plain_version(offer.version)) return std::unexpected(std::string("the offered version is not valid"));
  auto key = parse_minisign_key(pubkey_);
  if (!key) return std::unexpected(key.error());
  std::error_code ec;
  fs::create_directories(work_folder, ec);
  if (ec) return std::unexpected(ec.message());
  fs::path part = work_folder / ("kavra-podcast-" + offer.version + ".part");

  curl_ready();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("no connection could be made"));
  PartFile sink;
  sink.curl = curl.get();
  sink.path = part;
  curl_off_t have = 0;
  if (auto size = fs::file_size(part, ec); !ec) have = static_cast<curl_off_t>(size);
  common_options(curl.get(), offer.url);
  curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
  if (have > 0) curl_easy_setopt(curl.get(), CURLOPT_RESUME_FROM_LARGE, have);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write_part);
  CURLcode rc = curl_easy_perform(curl.get());
  if (sink.file) std::fclose(sink.file);
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // 416 after a resume: the part was already whole
  bool whole = rc == CURLE_OK || (have > 0 && status == 416);
  if (!whole) {
    // what arrived stays for the next attempt to resume from
    log::warn(kTarget, "update download from " + log::redact_url(offer.url) + " stopped: " + curl_easy_strerror(rc));
    if (sink.failed) return std::unexpected("the download can't be saved (" + std::string(std::strerror(errno)) + ")");
    if (rc == CURLE_PARTIAL_FILE) return std::unexpected(std::string("the download was cut short"));
    return std::unexpected(std::string(curl_easy_strerror(rc)));
  }

  auto trusted = verify_minisign(*key, offer.signature, part);
  if (!trusted) {
    // a whole download that fails its check is useless: start afresh next time
    fs::remove(part, ec);
    log::warn(kTarget, "update " + offer.version + " refused: " + trusted.error());
    return std::unexpected(trusted.error());
  }
  if (comment_value(*trusted, "version") != offer.version) {
    fs::remove(part, ec);
    return std::unexpected(std::string("the signed version is not the offered one"));
  }
  if (compare_versions(offer.version, current_) < 0 && comment_value(*trusted, "rollback") != "true") {
    fs::remove(part, ec);
    return std::unexpected(std::string("going back to an older version was not signed"));
  }
  if (auto done = replace_file(part, target); !done) return std::unexpected(done.error());
  fs::remove(part, ec);
  log::info(kTarget, "update " + offer.version + " installed");
  return {};
}

fs::path installed_executable() {
  if (const char* image = std::getenv("APPIMAGE"); image && *image && fs::path(image).is_absolute()) return image;
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

void remember_launch(int argc, char** argv) {
  std::lock_guard guard(launch_lock);
  launch_args.assign(argv, argv + argc);
}

void request_restart(const fs::path& executable) {
  std::lock_guard guard(launch_lock);
  restart_with = executable;
}

void restart_if_requested() {
  std::vector<std::string> args;
  fs::path exe;
  {
    std::lock_guard guard(launch_lock);
    if (!restart_with) return;
    exe = *restart_with;
    args = launch_args;
  }
  if (args.empty()) args.push_back(exe.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(exe.c_str(), argv.data());
  log::error(kTarget, std::string("restart after the update failed: ") + std::strerror(errno));
}

}  // namespace kavra::updates
