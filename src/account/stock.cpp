/*
 * Searches the service for stock media and downloads chosen files to disk. A search needs an
 * access token, while a download goes straight to the media host once its address and name pass
 * stock_file_name. fetch_stock_file holds a per-target lock until it returns, streams the body
 * into a part file, and renames that to the final name only after the length check and fsync. The
 * callbacks and the code after http::send share sent and write_error, which is how a failed write
 * is told from a failed transfer.
 */
#include "account/stock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "account/client.hpp"
#include "account/download_rules.hpp"
#include "account/loopback.hpp"

namespace kavra::account {
namespace {

namespace fs = std::filesystem;

std::string save_failed(const std::string& reason) { return "We couldn't save the download (" + reason + ")."; }

// Targets being downloaded now: a second download of one waits its turn, so
// two never write the same part file.
class TargetLocks {
 public:
  // Waiting and inserting happen under one mutex, so two waiters for the same target can't both
  // find it free. Targets compare as paths, so two spellings of one file count as different.
  void lock(const fs::path& target) {
    std::unique_lock g(mutex_);
    freed_.wait(g, [&] { return !busy_.contains(target); });
    busy_.insert(target);
  }
  void unlock(const fs::path& target) {
    {
      std::lock_guard g(mutex_);
      busy_.erase(target);
    }
    // Waiters for different targets share this condition; waking just one could pick a thread
    // whose target is still busy.
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::set<fs::path> busy_;
};

TargetLocks& target_locks() {
  static TargetLocks locks;
  return locks;
}

struct TargetHeld {
  fs::path target;
  explicit TargetHeld(fs::path t) : target(std::move(t)) { target_locks().lock(target); }
  ~TargetHeld() { target_locks().unlock(target); }
};

// An unsigned decimal, "+" allowed in front; anything else is 0.
uint64_t content_length(const http::Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (name != "content-length") continue;
    std::string_view digits = value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // Nineteen digits come to at most 9999999999999999999, which still fits in 64 bits, so the sum
    // below can't overflow.
    if (digits.empty() || digits.size() > 19) return 0;
    uint64_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return 0;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
  }
  return 0;
}

// write may take only part of the bytes or be interrupted by a signal; the loop carries on with
// what is left.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string stock_query(const Json& params) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [key, value] : params.items()) {
    if (value.is_null()) continue;
    pairs.emplace_back(key, value.is_string() ? value.get<std::string>() : value.dump());
  }
  // For example, {"query":"cats","page":2,"size":null} ends up as page=2&query=cats.
  std::sort(pairs.begin(), pairs.end());
  std::string query;
  for (const auto& [key, value] : pairs) {
    if (!query.empty()) query += '&';
    query += form_encode(key) + "=" + form_encode(value);
  }
  return query;
}

std::expected<Json, std::string> search_stock(std::string_view api, std::string_view kind, const Json& params) {
  if (kind != "videos" && kind != "photos") return std::unexpected(kUnknownStockKind);
  auto token = valid_access_token(api);
  if (!token) return std::unexpected(token.error());
  auto url = account_url(api, "/v1/stock/" + std::string(kind));
  if (!url) return std::unexpected(url.error());
  std::string query = stock_query(params);
  http::Request request{.method = "GET", .url = query.empty() ? *url : *url + "?" + query};
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  auto answer = send_account_request(request);
  if (!answer) return std::unexpected(answer.error().message);
  return *answer;
}

std::expected<std::string, std::string> stock_file_name(const std::string& url, const std::string& file_name,
                                                        const std::vector<std::string>& hosts) {
  if (!allowed_download_host(url, hosts)) return std::unexpected(kNotFromPexels);
  auto name = safe_file_name(file_name);
  if (!name) return std::unexpected("That file name isn't allowed.");
  return *name;
}

std::expected<fs::path, std::string> fetch_stock_file(const std::string& url, const std::string& file_name,
                                                      const fs::path& folder, const std::vector<std::string>& hosts,
                                                      const std::function<void(const StockProgress&)>& progress,
                                                      const http::Settings& settings) {
  auto name = stock_file_name(url, file_name, hosts);
  if (!name) return std::unexpected(name.error());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("We couldn't make the Kavra stock folder (" + ec.message() + ").");

  const fs::path target = folder / *name;
  // Taken before the check below, so a call that waited here finds the file the first one made.
  // The match is by name alone; url isn't compared with what was stored.
  TargetHeld held(target);
  if (fs::is_regular_file(target, ec)) return target;

  // The whole name plus ".part": a.mp4 and a.jpg never share one.
  const fs::path part = fs::path(target.string() + ".part");
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(save_failed(std::strerror(errno)));
  auto drop_part = [&] {
    if (fd >= 0) ::close(fd);
    fd = -1;
    fs::remove(part, ec);
  };

  StockProgress sent;
  std::string write_error;
  http::Request request{.method = "GET", .url = url};
  request.follow_redirects = true;  // https only: the client refuses a step down to http
  request.settings = settings;
  // These replace the caller's values, so they have to follow the copy of settings; its other
  // fields pass through.
  request.settings.connect_timeout = std::chrono::seconds(20);
  request.settings.idle_timeout = std::chrono::seconds(60);
  request.settings.total_timeout = std::chrono::milliseconds(0);
  request.settings.max_answer_bytes = SIZE_MAX;  // streamed to disk, never held
  request.on_head = [&](long, const http::Headers& headers) { sent.total = content_length(headers); };
  request.on_body = [&](long status, std::string_view chunk) {
    // The body of an error answer must not reach the part file.
    if (status >= 400) return false;
    if (!write_all(fd, chunk)) {
      write_error = std::strerror(errno);
      return false;
    }
    sent.done += chunk.size();
    progress(sent);
    return true;
  };
  auto answer = http::send(request);
  // Looked at first, because a failed write also stops the transfer and would otherwise be
  // reported as a bad connection.
  if (!write_error.empty()) {
    drop_part();
    return std::unexpected(save_failed(write_error));
  }
  // With a total of 1000, 999 bytes are a failure; a total of 0 gives nothing to compare with, and
  // then only the answer and its status count.
  if (!answer || answer->status >= 400 || (sent.total != 0 && sent.done != sent.total)) {
    drop_part();
    return std::unexpected(kStockDownloadFailed);
  }
  // The data goes to disk before the rename, so a crash can't leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0) {
    // Copied first, since close and remove in drop_part can change errno.
    std::string reason = std::strerror(errno);
    drop_part();
    return std::unexpected(save_failed(reason));
  }
  ::close(fd);
  fd = -1;
  fs::rename(part, target, ec);
  if (ec) {
    std::string reason = ec.message();
    fs::remove(part, ec);
    return std::unexpected(save_failed(reason));
  }
  return target;
}

}  // namespace kavra::account
