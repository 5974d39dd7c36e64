/*
 * Keeps the fonts a user adds in a folder under the app's data directory and reads them back as
 * font records. The folder is the sole state: listing scans it afresh, and adding copies a checked
 * file into it. Both build their records through read_font_file, so a newly added font and a
 * listed one are described alike. Failures of listing and adding come back as sentences.
 */
#include "export/user_fonts.hpp"

#include <algorithm>

#include "app/paths.hpp"
#include "export/font_info.hpp"
#include "util/atomic_write.hpp"

namespace kavra::exporting {

namespace fs = std::filesystem;

namespace {
std::string lower(std::string s) {
  // Family names are compared case-blind; ASCII covers the families fonts ship.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

Json to_json(const UserFont& f) {
  Json j = Json::object();
  j["id"] = f.id;
  j["path"] = f.path;
  j["family"] = f.family;
  j["factor"] = f.factor;
  j["devanagari"] = f.devanagari;
  return j;
}

std::expected<fs::path, std::string> user_fonts_dir() {
  auto data = paths::app_data_dir();
  if (!data) return std::unexpected(paths::data_dir_error(data.error()) + ".");
  return *data / "fonts";
}

bool is_font_file(const fs::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  // A name without a dot, or with its single dot in front like ".ttf", has no extension.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = lower(name.substr(dot + 1));
  return ext == "ttf" || ext == "otf";
}

// The id comes from the file name, so it stays the same when the content is replaced. A file that
// can't be read or parsed gives none.
std::optional<UserFont> read_font_file(const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  auto info = parse_font_info(*bytes);
  if (!info) return std::nullopt;
  return UserFont{"user:" + path.filename().string(), path.string(), info->family, info->factor, info->devanagari};
}

// A missing or unreadable folder gives an empty list, and an error midway ends the scan with the
// fonts found so far. Font files that don't parse are left out.
std::vector<UserFont> scan_user_fonts(const fs::path& folder) {
  std::vector<UserFont> fonts;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!is_font_file(it->path())) continue;
    if (auto font = read_font_file(it->path())) fonts.push_back(std::move(*font));
  }
  return fonts;
}

std::expected<std::vector<UserFont>, std::string> list_user_fonts() {
  auto folder = user_fonts_dir();
  if (!folder) return std::unexpected(folder.error());
  std::vector<UserFont> fonts = scan_user_fonts(*folder);
  // Families that differ just in letter case keep their scan order.
  std::stable_sort(fonts.begin(), fonts.end(),
                   [](const UserFont& a, const UserFont& b) { return lower(a.family) < lower(b.family); });
  return fonts;
}

// Checks the chosen file completely before creating the folder, so a rejected file leaves nothing
// behind.
std::expected<UserFont, std::string> add_user_font(const fs::path& chosen) {
  std::error_code ec;
  auto size = fs::file_size(chosen, ec);
  if (ec) return std::unexpected("We couldn't open that file (" + ec.message() + ").");
  // The size is tested before the file is read into memory.
  if (size > kMaxUserFontBytes || !is_font_file(chosen)) return std::unexpected("Pick a font file that ends in .ttf or .otf.");
  auto bytes = read_file(chosen);
  if (!bytes) return std::unexpected("We couldn't open that file (" + bytes.error() + ").");
  if (!parse_font_info(*bytes)) return std::unexpected("We couldn't read that font file. Try another .ttf or .otf file.");
  auto folder = user_fonts_dir();
  if (!folder) return std::unexpected(folder.error());
  if (!chosen.has_filename()) return std::unexpected("Pick a font file that ends in .ttf or .otf.");
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected("We couldn't save the font (" + ec.message() + ").");
  // Keeps the chosen file's name, so adding another file of that name replaces the earlier copy.
  fs::path copy = *folder / chosen.filename();
  auto written = atomic_write(copy, *bytes);
  if (!written) return std::unexpected("We couldn't save the font (" + written.error() + ").");
  // Read from the copy, so the path in the answer points into the fonts folder and not at the
  // chosen file.
  auto font = read_font_file(copy);
  if (!font) return std::unexpected("We couldn't save the font.");
  return *font;
}

}  // namespace kavra::exporting
