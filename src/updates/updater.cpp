/*
 * Asks an update server for a release, downloads it, checks its signature and puts it in place of
 * the installed program. `setup` builds an Updater from the config, `check` returns an offer or
 * nothing, and `download_and_install` takes an offer through a resumable part file, the signature
 * check and a rename over the target. The server's answer is only a proposal: version and rollback
 * are checked again in the signed comment before the target is touched. Restarting is separate:
 * launch arguments and the requested path are kept under one lock until `restart_if_requested`
 * replaces the process.
 */
#include "updates/updater.hpp"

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
#include "util/http.hpp"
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
// The `size_t` matters: 2 shifted by 30 is 2^31, one more than a 32-bit int can hold.
constexpr size_t kMaxPackageBytes = size_t(2) << 30;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on after the inserted text, so a value that contains the placeholder itself
  // isn't expanded again.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

std::string machine() {
  utsname u{};
  return uname(&u) == 0 ? u.machine : "x86_64";
}

// Answers are small and come quickly; the package may take long while it moves.
http::Request update_request(const std::string& url) {
  http::Request r;
  r.url = url;
  r.follow_redirects = true;
  r.settings.connect_timeout = std::chrono::milliseconds(kConnectTimeoutMs);
  r.settings.idle_timeout = std::chrono::seconds(30);
  return r;
}

// The version becomes part of a file name and is compared with one word of the signed comment, so
// slashes and spaces are kept out.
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
    // `rfind` at position 0 is a prefix test: for the name `rollback`, the word `rollback:true`
    // gives `true`. If a name occurs twice, the first one counts.
    if (word.rfind(name + ":", 0) == 0) return word.substr(name.size() + 1);
    pos = end + 1;
  }
  return std::nullopt;
}

// Where the package's bytes go: appended to the part already there when the
// server answers the range, else the file starts over.
struct PartFile {
  FILE* file = nullptr;
  fs::path path;
  bool decided = false;
  bool failed = false;

  bool write(long status, std::string_view data) {
    if (status != 200 && status != 206) return true;  // an error page is not the package
    if (!decided) {
      // The mode is chosen once, at the first chunk; opening again with `wb` would wipe the chunks
      // already written.
      file = std::fopen(path.c_str(), status == 206 ? "ab" : "wb");
      decided = true;
      failed = !file;
    }
    return file && std::fwrite(data.data(), 1, data.size(), file) == data.size();
  }
};

// Copies `from` to a temporary file beside `target` and renames it over the
// target, keeping the target's permissions (executable for a new file).
std::expected<void, std::string> replace_file(const fs::path& from, const fs::path& target) {
  struct stat st {};
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  fs::path temp = target;
  // `rename` works only within one file system, hence the same folder. Writing into the target
  // itself would leave half a program if interrupted, and Linux refuses it while the program runs.
  temp += unique_temp_suffix(".update.tmp");
  // O_EXCL refuses a name that already exists. The file stays private to its owner during the
  // copy; `fchmod` below sets the final mode, which the umask doesn't trim.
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
  // The text is taken before `close` and `unlink` can change errno. A stream needn't set errno,
  // hence the fallback to EIO.
  std::string error = ok ? "" : std::strerror(errno ? errno : EIO);
  // The data has to be on disk before the rename; otherwise a crash could leave the target's name
  // on an incomplete file.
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
    // Parses without exceptions. A missing or broken file gives a null value, which `setup`
    // refuses as not configured; the built-in values don't step in.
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

// Gives -1, 0 or 1. Parts are compared as numbers, so 0.10.0 is above 0.9.0, and a missing part
// counts as 0, so 1.2 equals 1.2.0.
int compare_versions(const std::string& a, const std::string& b) {
  auto parts = [](const std::string& v) {
    std::vector<long long> out;
    // `1.0.0-beta` is split as `1.0.0`; its suffix matters only once the numbers are equal, and
    // then puts it below 1.0.0.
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
  // Parsed here only so that a bad key fails at setup; the text is what is kept, and each download
  // parses it again.
  if (auto parsed = parse_minisign_key(*key); !parsed) return std::unexpected("The updater's key can't be used: " + parsed.error() + ".");
  auto endpoint = config.find("endpoint");
  if (endpoint == config.end() || !endpoint->is_string() || endpoint->get<std::string>().empty())
    return std::unexpected(std::string("The updater has no endpoint."));
  Updater u;
  u.endpoint_ = endpoint->get<std::string>();
  u.pubkey_ = *key;
  u.current_ = std::move(current_version);
  if (!http::allowed_address(u.endpoint_)) return std::unexpected(std::string("The update endpoint must be an https address."));
  return u;
}

// An empty optional means there is nothing to offer: a 204, an answer without a version, the same
// version, or an older one not marked as a rollback. An error means the check itself failed.
std::expected<std::optional<Offer>, std::string> Updater::check() const {
  std::string url = replaced(replaced(replaced(endpoint_, "{{target}}", "linux"), "{{arch}}", machine()),
                             "{{current_version}}", current_);
  http::Request request = update_request(url);
  request.settings.total_timeout = std::chrono::seconds(60);
  request.settings.max_answer_bytes = kMaxAnswerBytes;
  auto answered = http::send(request);
  if (!answered) {
    log::warn(kTarget, "update check at " + log::redact_url(url) + " failed: " + answered.error().reason);
    return std::unexpected(answered.error().reason);
  }
  const long status = answered->status;
  const std::string& body = answered->body;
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
  // With 0.3.0 running, an offered 0.2.0 gives order -1 and passes only with `rollback` set to
  // true; 0.4.0 passes without it.
  if (order == 0 || (order < 0 && !is_rollback)) return std::optional<Offer>();
  Offer offer;
  offer.version = *version;
  offer.notes = text("notes");
  offer.raw = answer;
  // A missing address or signature becomes an empty text, which `download_and_install` refuses.
  offer.url = text("url").value_or("");
  offer.signature = text("signature").value_or("");
  return std::optional(std::move(offer));
}

std::expected<void, std::string> Updater::download_and_install(const Offer& offer, const fs::path& work_folder,
                                                               const fs::path& target) const {
  if (offer.url.empty() || !http::allowed_address(offer.url)) return std::unexpected(std::string("the download address is not https"));
  if (offer.signature.empty()) return std::unexpected(std::string("the release is not signed"));
  if (!plain_version(offer.version)) return std::unexpected(std::string("the offered version is not valid"));
  auto key = parse_minisign_key(pubkey_);
  if (!key) return std::unexpected(key.error());
  std::error_code ec;
  fs::create_directories(work_folder, ec);
  if (ec) return std::unexpected(ec.message());
  // The version in the name keeps one release's bytes from being continued with another's.
  fs::path part = work_folder / ("kavra-podcast-" + offer.version + ".part");

  PartFile sink;
  sink.path = part;
  uint64_t have = 0;
  // With no part file, `file_size` sets `ec` and the download starts from nothing. With 1,000
  // bytes there, the request asks for `bytes=1000-`, the first missing byte, since ranges count
  // from 0.
  if (auto size = fs::file_size(part, ec); !ec) have = size;
  http::Request request = update_request(offer.url);
  request.settings.max_answer_bytes = kMaxPackageBytes;
  if (have > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(have) + "-");
  // The callback holds a reference, so `sink` has to outlive the `send` call.
  request.on_body = [&sink](long status, std::string_view data) { return sink.write(status, data); };
  auto answered = http::send(request);
  // Closing writes out what stdio still buffers; the part is read again by its path below and
  // could look short otherwise.
  if (sink.file) std::fclose(sink.file);
  const long status = answered ? answered->status : 0;
  // 416 after a resume: the part was already whole
  bool whole = (answered && (status == 200 || status == 206)) || (have > 0 && status == 416);
  if (!whole) {
    // what arrived stays for the next attempt to resume from
    const std::string why = answered ? "the server answered " + std::to_string(status) : answered.error().reason;
    log::warn(kTarget, "update download from " + log::redact_url(offer.url) + " stopped: " + why);
    if (sink.failed) return std::unexpected("the download can't be saved (" + std::string(std::strerror(errno)) + ")");
    if (!answered && answered.error().cut_short) return std::unexpected(std::string("the download was cut short"));
    return std::unexpected(why);
  }

  // This hashes the whole part from disk, so bytes kept from earlier attempts are covered too.
  auto trusted = verify_minisign(*key, offer.signature, part);
  if (!trusted) {
    // a whole download that fails its check is useless: start afresh next time
    fs::remove(part, ec);
    log::warn(kTarget, "update " + offer.version + " refused: " + trusted.error());
    return std::unexpected(trusted.error());
  }
  // An empty optional differs from any text, so a comment that names no version is refused as
  // well.
  if (comment_value(*trusted, "version") != offer.version) {
    fs::remove(part, ec);
    return std::unexpected(std::string("the signed version is not the offered one"));
  }
  // The rollback flag in the server's answer is outside the signature and doesn't count here; the
  // signed comment has to say `rollback:true`.
  if (compare_versions(offer.version, current_) < 0 && comment_value(*trusted, "rollback") != "true") {
    fs::remove(part, ec);
    return std::unexpected(std::string("going back to an older version was not signed"));
  }
  // On failure the part stays. The next attempt then asks for a range past its end, and a 416
  // answer counts as whole.
  if (auto done = replace_file(part, target); !done) return std::unexpected(done.error());
  fs::remove(part, ec);
  log::info(kTarget, "update " + offer.version + " installed");
  return {};
}

fs::path installed_executable() {
  // Inside an AppImage the running binary sits in a temporary mount, so the image file named by
  // this variable is the one to replace.
  if (const char* image = std::getenv("APPIMAGE"); image && *image && fs::path(image).is_absolute()) return image;
  std::error_code ec;
  // Gives an empty path on failure. Linux adds ` (deleted)` to this link once the running file has
  // been replaced, so the path has to be read before installing.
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
  // Without remembered arguments the program still gets its own path as the first one, as is the
  // custom.
  if (args.empty()) args.push_back(exe.string());
  std::vector<char*> argv;
  // These pointers lead into `args`, so it must not change before `execv`, which also needs the
  // null at the end.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // `execv` replaces the process without flushing stdio, so buffered output would be lost.
  std::fflush(nullptr);
  ::execv(exe.c_str(), argv.data());
  // Reached only when `execv` fails, since it doesn't return on success; the old process then
  // simply carries on.
  log::error(kTarget, std::string("restart after the update failed: ") + std::strerror(errno));
}

}  // namespace kavra::updates
