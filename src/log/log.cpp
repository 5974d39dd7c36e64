#include "log/log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "util/utf8.hpp"

namespace kavra::log {

namespace fs = std::filesystem;

namespace {
struct FileSink {
  std::mutex lock;
  fs::path path;
  FILE* file = nullptr;
  uint64_t size = 0;
  bool installed = false;
};
FileSink& sink() {
  static FileSink* s = new FileSink();
  return *s;
}
std::mutex& stdout_lock() {
  static std::mutex* m = new std::mutex();
  return *m;
}

const char* level_name(Level l) {
  switch (l) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

bool open_file(FileSink& s, bool truncate) {
  s.file = std::fopen(s.path.c_str(), truncate ? "wbe" : "abe");
  if (!s.file) return false;
  s.size = truncate ? 0 : static_cast<uint64_t>(std::ftell(s.file));
  if (!truncate) {
    std::error_code ec;
    auto existing = fs::file_size(s.path, ec);
    if (!ec) s.size = existing;
  }
  return true;
}
}  // namespace

std::expected<void, std::string> init(const fs::path& folder, const std::string& file_name) {
  FileSink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("failed to create the log folder " + folder.string() + ": " + ec.message());
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.path = folder / file_name;
  if (!open_file(s, false)) return std::unexpected("failed to open the log file: " + std::string(std::strerror(errno)));
  if (s.size >= kMaxFileBytes) {
    std::fclose(s.file);
    if (!open_file(s, true))
      return std::unexpected("failed to open the log file: " + std::string(std::strerror(errno)));
  }
  s.installed = true;
  return {};
}

std::filesystem::path current_file() {
  FileSink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.installed ? s.path : fs::path();
}

void shutdown() {
  FileSink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.installed = false;
}

std::string format_line(std::string_view date, std::string_view time, std::string_view target, Level level,
                        std::string_view message) {
  std::string line;
  line.reserve(message.size() + target.size() + 40);
  line += "[";
  line += date;
  line += "][";
  line += time;
  line += "][";
  line += target;
  line += "][";
  line += level_name(level);
  line += "] ";
  line += message;
  line += "\n";
  return line;
}

void write(Level level, std::string_view target, std::string_view message) {
  if (level > Level::Info) return;
  FileSink& s = sink();
  if (!s.installed) return;
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char date[16], time[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
  std::strftime(time, sizeof time, "%H:%M:%S", &utc);
  // The file is UTF-8 text: bytes from outside (names, a child's output) can't break it.
  std::string line = format_line(date, time, lossy_utf8(target), level, lossy_utf8(message));
  {
    std::lock_guard<std::mutex> guard(stdout_lock());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.installed) return;
  bool failed = false;
  if (s.file && s.size > 0 && s.size + line.size() > kMaxFileBytes) {
    std::fclose(s.file);
    s.file = nullptr;
    if (!open_file(s, true)) failed = true;
  } else if (!s.file && !open_file(s, false)) {
    failed = true;
  }
  if (!failed && s.file) {
    if (std::fwrite(line.data(), 1, line.size(), s.file) != line.size() || std::fflush(s.file) != 0) failed = true;
    else s.size += line.size();
  }
  if (failed) {
    std::fprintf(stderr, "Error performing logging. The record for %.*s could not be written: %s\n",
                 static_cast<int>(target.size()), target.data(), std::strerror(errno));
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
  }
}

std::string redact_url(std::string_view url) {
  std::string out(url);
  auto cut = out.find_first_of("?#");
  if (cut != std::string::npos) out.erase(cut);
  auto scheme = out.find("://");
  size_t host_start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t host_end = out.find('/', host_start);
  if (host_end == std::string::npos) host_end = out.size();
  auto at = out.rfind('@', host_end);
  if (at != std::string::npos && at >= host_start) out.erase(host_start, at + 1 - host_start);
  return out;
}

}  // namespace kavra::log
