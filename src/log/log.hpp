#pragma once
// The one logger. Each record: level, target (the module path that wrote it,
// such as "kavra_lib::media") and message. Info and above go to "Kavra Rozovav.log"
// in the log folder and to standard output (dropped while its reader lags) as
//   [2026-01-31][14:05:09][kavra_lib::media][INFO] message
// in UTC. A file of 5,000,000 bytes or more is emptied at start-up, and a record
// that would take a non-empty file past that size empties it first.
//
// No secret ever goes into a message: log addresses through redact_url().
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavra::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

inline constexpr uint64_t kMaxFileBytes = 5'000'000;

// Opens (creating the folder and file) the log file; records before this are lost.
std::expected<void, std::string> init(const std::filesystem::path& folder, const std::string& file_name);
// The log file's path (empty before init).
std::filesystem::path current_file();
// Closes the file and stops writing it (tests).
void shutdown();

void write(Level level, std::string_view target, std::string_view message);
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }

// The line as written, without the clock: for tests of the format.
std::string format_line(std::string_view date, std::string_view time, std::string_view target, Level level,
                        std::string_view message);

// Text from outside (a decoded path, a header) made safe for one log line:
// control characters, and so line breaks, become \n, \r, \t or \xNN and a
// backslash is doubled, so no request can forge or split a record.
std::string one_line(std::string_view text);

// An address fit for a log line: without user name, password, query or fragment.
std::string redact_url(std::string_view url);

// A text with its secrets taken out: every address inside it through
// redact_url, the value after a secret-looking name ("accessToken": "…",
// password=…, Authorization: …) and the word after "Bearer" or "Basic" become
// "[hidden]". Every log line and the support report pass through it.
std::string redact_secrets(std::string_view text);

}  // namespace kavra::log
