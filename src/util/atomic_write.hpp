#pragma once
// Replacing files the user relies on: the new bytes go to a temporary file of
// this write's own beside the target ("<target>.kavra-<16 hex digits>.tmp", made
// exclusively, never through a link), flushed, given the old file's mode, then
// renamed over the target in one step (a link there is replaced, not followed;
// a device, pipe or folder there is refused). A crash leaves the old file or
// the new one, never a mix; of two writes at once the later rename wins.
//
// A writer holds an exclusive lock (flock) on its temporary file until the
// rename. Temporaries of exactly this naming that nobody holds are what a
// crash left behind: each write removes those in the folder it writes to, and
// never touches any other file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavra {

// Fails with the system's error text.
std::expected<void, std::string> atomic_write(const std::filesystem::path& target, std::string_view bytes);

// Whether a file name has the form of atomic_write's temporary files.
bool is_atomic_write_temporary(std::string_view file_name);

// Reads a whole regular file; fails with the system's error text, or with
// kFileTooLarge for a file of more than `max_bytes` (checked before anything is
// allocated, and again while reading in case the file grows).
inline constexpr std::string_view kFileTooLarge = "File too large";
std::expected<std::string, std::string> read_file(const std::filesystem::path& path,
                                                  uint64_t max_bytes = UINT64_MAX);

// A temporary-name part no other call of any process uses: ".{pid}-{n}" then
// `ending`, n counting calls in this process. For writers that may run twice
// at once on one target.
std::string unique_temp_suffix(std::string_view ending);

}  // namespace kavra
