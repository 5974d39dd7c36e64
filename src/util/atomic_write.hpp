#pragma once
// Replacing files the user relies on: the new bytes go to a file beside the
// target (the target's name plus a suffix), are flushed together with the
// folder, and are then renamed over the target in one step. A crash at any
// moment leaves either the old file or the new one, never a mix.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavra {

// Fails with the system's error text.
std::expected<void, std::string> atomic_write(const std::filesystem::path& target, std::string_view bytes,
                                              std::string_view temp_suffix = ".tmp");

// Reads a whole regular file; fails with the system's error text, or with
// kFileTooLarge for a file of more than `max_bytes` (checked before anything is
// allocated, and again while reading in case the file grows).
inline constexpr std::string_view kFileTooLarge = "File too large";
std::expected<std::string, std::string> read_file(const std::filesystem::path& path,
                                                  uint64_t max_bytes = UINT64_MAX);

}  // namespace kavra
