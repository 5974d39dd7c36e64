#pragma once
// The support report: one plain-text file a person can read and attach to a
// support request. The app and system, the interface's own text, the end of
// every log file and every pending crash report, with home folder paths
// replaced by "~" and secrets (tokens, keys, sign-in codes, address user parts
// and queries) hidden. Saved to the Downloads folder (the Desktop when there is
// none) as "Kavra support report {unix seconds}.txt".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavra::crash {

inline constexpr size_t kLogTailChars = 200000;
inline constexpr std::string_view kNoDownloadsFolder = "We couldn't find your Downloads folder.";

// The report's text, made at `unix_seconds`.
std::string support_report_text(std::string_view extra, int64_t unix_seconds);
// The folder the report goes to, or kNoDownloadsFolder.
std::expected<std::filesystem::path, std::string> support_report_folder();
// The whole job: builds, saves and answers the file's path, or one sentence.
std::expected<std::filesystem::path, std::string> support_report_build(std::string_view extra);

}  // namespace kavra::crash
