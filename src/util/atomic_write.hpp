#pragma once
// Replacing files the user relies on: the new bytes go to a file beside the
// target (the target's name plus a suffix), are flushed together with the
// folder, and are then renamed over the target in one step. A crash at any
// moment leaves either the old file or the new one, never a mix.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavra {

// Fails with the system's error text.
std::expected<void, std::string> atomic_write(const std::filesystem::path& target, std::string_view bytes,
                                              std::string_view temp_suffix = ".tmp");

// Reads a whole regular file; fails with the system's error text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace kavra
