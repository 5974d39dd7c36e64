#pragma once
// Facts about the computer and the one control over it the interface has:
// free space on a drive, and turning the computer off a while after an export.
// Everything here is synchronous, keeps no state and never throws.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace kavra::app {

struct DiskFigures {
  uint64_t freeBytes = 0;   // what the current user may still write (reserved blocks excluded)
  uint64_t totalBytes = 0;  // size of the drive
};

// The figures of the drive holding `path`: the folder itself when it exists,
// else its parent (one level only; a path without a parent is asked as it is).
// None when the drive can't be asked.
std::optional<DiskFigures> disk_space(const std::filesystem::path& path);

// The message the system shows other users when the shutdown is scheduled.
inline constexpr const char* kShutdownNotice =
    "Kavra finished exporting. This computer will shut down in 2 minutes.";

// Runs the system's `shutdown` tool (found on PATH, no shell) and waits for it.
// Scheduling again replaces the time and cancelling with none pending succeeds,
// so the tool refuses only what the user may not do; that refusal, or a tool
// that can't be run at all, fails with the system's text.
std::expected<void, std::string> schedule_shutdown();
std::expected<void, std::string> cancel_shutdown();

}  // namespace kavra::app
