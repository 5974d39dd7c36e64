#pragma once
// Crash reports: every fatal internal error (an uncaught exception, a fatal
// signal) and every uncaught error of the web UI becomes an error line in the
// log and, while fewer than 20 wait, one small JSON file in the crash folder.
// Home folder paths are replaced by "~" before anything is written.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavra::crash {

inline constexpr size_t kMaxPendingReports = 20;
inline constexpr size_t kMaxTextChars = 16000;

// Once-set cells (a second store is ignored).
void set_crash_folder(const std::filesystem::path& folder);
void set_app_version(const std::string& version);
// Installs the terminate handler and the fatal-signal handlers in front of the
// ones installed before, which still run afterwards.
void install_crash_handlers();

// Writes the log line and, when allowed, the report file. Never fails.
void crash_record(std::string_view kind, std::string_view message, std::string_view stack);
std::string crash_redact(std::string_view text);
// crash_redact without its length cut.
std::string redact_home(std::string_view text);
std::string redact_replace(std::string_view text, std::string_view pattern);
bool crash_entry_is_report(std::string_view file_name);
std::vector<std::filesystem::path> crash_list_reports();
// Sends every pending report to {api}/v1/crash-reports; the count delivered,
// or "We couldn't send the report. We'll ask again next time.". Only an https
// address is used (plain http only to this machine); any other fails with
// kInsecureAddress before a file is touched.
inline constexpr std::string_view kInsecureAddress = "Crash reports can only be sent to an https address.";
std::expected<size_t, std::string> upload_crash_reports(const std::string& api);

void reset_for_tests();

}  // namespace kavra::crash
