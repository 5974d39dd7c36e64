#pragma once
// Fonts the user added: copies in the app data folder `fonts`, each described
// by a UserFont record the web UI loads and the export turns back into a file.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace kavra::exporting {

inline constexpr uint64_t kMaxUserFontBytes = 41'943'040;

struct UserFont {
  std::string id;  // "user:" + file name
  std::string path;
  std::string family;
  double factor = 1;
  bool devanagari = false;
};

Json to_json(const UserFont& font);

// "We couldn't find the app data folder ({e})." when it can't be resolved.
std::expected<std::filesystem::path, std::string> user_fonts_dir();
// The extension after the last "." is "ttf" or "otf" in any case.
bool is_font_file(const std::filesystem::path& path);
std::optional<UserFont> read_font_file(const std::filesystem::path& path);
std::vector<UserFont> scan_user_fonts(const std::filesystem::path& folder);

std::expected<std::vector<UserFont>, std::string> list_user_fonts();
std::expected<UserFont, std::string> add_user_font(const std::filesystem::path& chosen);

}  // namespace kavra::exporting
