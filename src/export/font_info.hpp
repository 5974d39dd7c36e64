#pragma once
// Caption and title faces: the fixed table the caption writers name, and the
// reading of a user's TrueType/OpenType file (family, size factor, Devanagari).
#include <optional>
#include <string>
#include <string_view>

namespace kavra::exporting {

struct FontInfo {
  std::string family;  // the name ASS scripts use
  double factor = 1;   // (usWinAscent + usWinDescent) / unitsPerEm
  bool devanagari = false;
};

struct FontKey {
  const char* key;
  const char* family;
  double factor;
  int weight;
  bool devanagari;
};

// The caption style `font` keys (exact, case-sensitive); none for other keys.
const FontKey* find_font_key(std::string_view key);

// None when the bytes are not a usable font.
std::optional<FontInfo> parse_font_info(std::string_view file);
std::optional<std::string_view> find_sfnt_table(std::string_view file, std::string_view tag);
std::optional<std::string> read_font_family(std::string_view name_table);
std::string clean_font_family(std::string_view text);
bool maps_devanagari(std::string_view cmap_table);

}  // namespace kavra::exporting
