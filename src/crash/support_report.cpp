/*
 * Builds one text from system facts, the caller's words, log tails and waiting crash reports, then
 * saves it in the first usable folder. support_report_build drives this: it takes the time, has
 * support_report_text put the sections together, asks support_report_folder for a place and writes
 * the file. Home paths are redacted section by section, while secrets are hidden once over the
 * finished text, so a new section needs its own home redaction.
 */
#include "crash/support_report.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/paths.hpp"
#include "crash/crash.hpp"
#include "log/log.hpp"
#include "util/atomic_write.hpp"
#include "util/utf8.hpp"

namespace kavra::crash {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "kavra_lib::crash";

// The last `limit` code points of valid UTF-8 text.
std::string_view last_chars(std::string_view text, size_t limit) {
  // Walks back and counts the bytes that aren't continuation bytes, so the cut falls at the start
  // of a character. For "aé" with limit 1, i goes from 3 to 2 and then 1, and "é" is returned
  // whole. The result points into text.
  size_t chars = 0, i = text.size();
  while (i > 0 && chars < limit) {
    --i;
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
  }
  return text.substr(i);
}

bool has_log_extension(const std::string& name) {
  auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "log";
}

std::string system_facts() {
  utsname u{};
  std::string machine = uname(&u) == 0 ? u.machine : "unknown";
  return "linux " + machine;
}

void append_logs(std::string& out) {
  auto folder = paths::app_log_dir();
  if (!folder) return;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (has_log_extension(name)) files.push_back(it->path());
  }
  // Directory order isn't fixed; sorting by path gives the logs a steady order.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    auto text = read_file(file);
    // last_chars needs valid UTF-8, so a log that can't be read or isn't valid is left out.
    if (!text || !is_valid_utf8(*text)) continue;
    out += "== Log " + lossy_utf8(file.filename().string()) + " (end) ==\n";
    out += redact_home(last_chars(*text, kLogTailChars));
    out += "\n\n";
  }
}

}  // namespace

std::string support_report_text(std::string_view extra, int64_t unix_seconds) {
  std::string out = "Kavra support report\n";
  out += std::string("App: ") + paths::kProductName + " " + paths::kVersion + "\n";
  out += "System: " + system_facts() + "\n";
  out += "Made at (unix seconds): " + std::to_string(std::max<int64_t>(0, unix_seconds)) + "\n\n";
  out += "== From the app ==\n" + crash_redact(extra) + "\n\n";
  append_logs(out);
  for (const fs::path& report : crash_list_reports()) {
    auto text = read_file(report);
    if (!text || !is_valid_utf8(*text)) continue;
    out += "== Crash report ==\n" + crash_redact(*text) + "\n\n";
  }
  // Whatever the logs or the interface held, no token, key or sign-in code leaves.
  return log::redact_secrets(out);
}

std::expected<fs::path, std::string> support_report_folder() {
  // Tried in this order. The first that exists as a directory wins, and a check that fails counts
  // as not existing.
  std::vector<fs::path> candidates;
  if (auto d = paths::user_dir("DOWNLOAD")) candidates.push_back(*d);
  if (const char* home = std::getenv("HOME"); home && *home) candidates.push_back(fs::path(home) / "Downloads");
  if (auto d = paths::user_dir("DESKTOP")) candidates.push_back(*d);
  for (const fs::path& c : candidates) {
    std::error_code ec;
    if (fs::is_directory(c, ec)) return c;
  }
  return std::unexpected(std::string(kNoDownloadsFolder));
}

std::expected<fs::path, std::string> support_report_build(std::string_view extra) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The same second goes into the text and the file name, so the two agree.
  int64_t at = std::max<int64_t>(0, secs);
  std::string text = support_report_text(extra, at);
  auto folder = support_report_folder();
  if (!folder) return std::unexpected(folder.error());
  fs::path file = *folder / ("Kavra support report " + std::to_string(at) + ".txt");
  if (auto saved = atomic_write(file, text); !saved) {
    log::warn(kTarget, "support report not saved: " + saved.error());
    return std::unexpected("We couldn't save the report (" + saved.error() + ").");
  }
  log::info(kTarget, "support report saved");
  return file;
}

}  // namespace kavra::crash
