#pragma once
// Logos as Base64 text, so one can travel inside an item shared with a team:
// a logo file read into text (2 MiB at most), and a received text saved back
// as a file in the app data folder's "team-logos" folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavra::account {

inline constexpr uint64_t kLogoCap = uint64_t(2) << 20;
inline constexpr std::string_view kLogoTooLarge = "That logo is over 2 MB. Use a smaller PNG to share it.";
inline constexpr std::string_view kSharedLogoDamaged = "That shared logo is damaged.";

// Regular files only, so a pipe can't hold the caller.
std::expected<std::string, std::string> read_logo(const std::filesystem::path& path);
// Answers the written file's path.
std::expected<std::filesystem::path, std::string> save_shared_logo(std::string_view name, std::string_view data);

// The saved file's name: the name's ASCII letters and digits (first 40, else
// "logo"), then ".png" for PNG bytes and ".jpg" for anything else.
std::string shared_logo_file_name(std::string_view name, std::string_view bytes);

}  // namespace kavra::account
