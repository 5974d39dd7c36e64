/*
 * Turns the raw bytes of a font file into a family name, a size factor and a Devanagari flag, and
 * looks up built-in faces by key. parse_font_info leads: it cuts tables out of the file with
 * find_sfnt_table and hands the name and cmap tables to their readers, whose offsets count from
 * the start of the table they get. Tables are views into the caller's bytes, so those bytes must
 * outlive them. Numbers are big-endian, and u16 and u32 check no bounds, so sizes are tested
 * before they are called.
 */
#include "util/utf8.hpp"
#include "export/font_info.hpp"

#include <array>
#include <cstdint>

namespace kavra::exporting {

namespace {
constexpr uint32_t kKa = 0x0915;  // Devanagari letter KA

uint16_t u16(std::string_view b, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}
uint32_t u32(std::string_view b, size_t at) {
  return (static_cast<uint32_t>(u16(b, at)) << 16) | u16(b, at + 2);
}
// Subtracting from the size, rather than adding at and len, keeps a huge offset or length from
// wrapping around.
bool fits(std::string_view b, size_t at, size_t len) { return at <= b.size() && len <= b.size() - at; }

// Segments are ordered by end code, so the first one ending at or after KA decides: if it starts
// later, KA lies in a gap.
bool format4_maps(std::string_view t, size_t sub) {
  if (!fits(t, sub, 8)) return false;
  uint16_t seg_x2 = u16(t, sub + 6);
  size_t segs = seg_x2 / 2;
  // The start codes begin two bytes after the end codes finish, because a padding field sits
  // between them.
  size_t end_codes = sub + 14, start_codes = sub + 16 + seg_x2, deltas = sub + 16 + 2 * size_t(seg_x2),
         range_offsets = sub + 16 + 3 * size_t(seg_x2);
  for (size_t i = 0; i < segs; ++i) {
    if (!fits(t, end_codes + 2 * i, 2)) return false;
    if (u16(t, end_codes + 2 * i) < kKa) continue;
    if (!fits(t, start_codes + 2 * i, 2) || !fits(t, range_offsets + 2 * i, 2) || !fits(t, deltas + 2 * i, 2))
      return false;
    if (u16(t, start_codes + 2 * i) > kKa) return false;
    uint16_t range = u16(t, range_offsets + 2 * i);
    // Without a range offset the glyph comes from the segment's delta, which is taken as mapped
    // without working out the glyph.
    if (range == 0) return true;
    // The range offset counts from its own place in the array. A segment starting at 0x0900 has KA
    // 21 characters in, so 42 bytes further on; glyph 0 there means the character is missing.
    size_t glyph_at = range_offsets + 2 * i + range + 2 * size_t(kKa - u16(t, start_codes + 2 * i));
    return fits(t, glyph_at, 2) && u16(t, glyph_at) != 0;
  }
  return false;
}

bool format12_maps(std::string_view t, size_t sub) {
  if (!fits(t, sub, 16)) return false;
  uint32_t groups = u32(t, sub + 12);
  for (uint32_t g = 0; g < groups; ++g) {
    size_t at = sub + 16 + size_t(g) * 12;
    // Also ends the loop early when the group count claims more than the table holds.
    if (!fits(t, at, 12)) return false;
    if (u32(t, at) <= kKa && kKa <= u32(t, at + 4)) return true;
  }
  return false;
}

const std::array<FontKey, 10> kFontKeys{{
    {"montserrat", "Montserrat ExtraBold", 1.562, 0, false},
    {"montserrat-black", "Montserrat Black", 1.562, 0, false},
    {"poppins", "Poppins", 1.762, 700, true},
    {"poppins-xb", "Poppins ExtraBold", 1.762, 0, true},
    {"bebas", "Bebas Neue", 1.3, 0, false},
    {"anton", "Anton", 1.7334, 0, false},
    {"archivo-black", "Archivo Black", 1.347, 0, false},
    {"bangers", "Bangers", 1.757, 0, false},
    {"luckiest-guy", "Luckiest Guy", 1.2256, 0, false},
    {"permanent-marker", "Permanent Marker", 1.4268, 0, false},
}};
}  // namespace

const FontKey* find_font_key(std::string_view key) {
  for (auto& k : kFontKeys)
    if (key == k.key) return &k;
  return nullptr;
}

// A record with the right tag but a range outside the file is passed over, and the search goes on.
std::optional<std::string_view> find_sfnt_table(std::string_view file, std::string_view tag) {
  if (file.size() < 6) return std::nullopt;
  uint16_t tables = u16(file, 4);
  for (size_t i = 0; i < tables; ++i) {
    size_t record = 12 + i * 16;
    if (!fits(file, record, 16)) break;
    if (file.substr(record, 4) != tag) continue;
    uint32_t offset = u32(file, record + 8), length = u32(file, record + 12);
    if (fits(file, offset, length)) return file.substr(offset, length);
  }
  return std::nullopt;
}

// Picks the best family record by rank: US English Unicode 0, other Unicode 1, Macintosh 2. On
// equal rank the earlier record stays. A record list that is cut short gives none, even if a name
// was already found.
std::optional<std::string> read_font_family(std::string_view t) {
  if (t.size() <= 5 || u16(t, 2) == 0) return std::nullopt;
  size_t count = u16(t, 2), storage = u16(t, 4);
  std::optional<std::string> best;
  int best_rank = 99;
  for (size_t i = 0; i < count; ++i) {
    size_t r = 6 + i * 12;
    if (!fits(t, r, 12)) return std::nullopt;
    uint16_t platform = u16(t, r), language = u16(t, r + 4), id = u16(t, r + 6), length = u16(t, r + 8),
             offset = u16(t, r + 10);
    if (id != 1 || !fits(t, storage + offset, length)) continue;
    std::string_view s = t.substr(storage + offset, length);
    std::string text;
    int rank;
    if (platform == 0 || platform == 3) {
      rank = language == 0x0409 ? 0 : 1;
      for (size_t k = 0; k + 1 < s.size(); k += 2) {
        uint32_t unit = u16(s, k);
        // Joins a UTF-16 surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
        // extra step of 2 skips the low half; a surrogate without its partner becomes U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF && k + 3 < s.size()) {
          uint32_t low = u16(s, k + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            k += 2;
            continue;
          }
        }
        append_utf8(text, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
      }
    } else if (platform == 1) {
      rank = 2;
      for (char c : s) append_utf8(text, static_cast<uint8_t>(c));
    } else {
      continue;
    }
    if (rank < best_rank) best_rank = rank, best = text;
  }
  if (!best) return std::nullopt;
  std::string name(trim_space(*best));
  if (name.empty()) return std::nullopt;
  return name;
}

// Drops the characters that would break the name out of its place in an ASS script, where commas
// part the style fields and braces open override blocks.
std::string clean_font_family(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != ',' && c != '\\' && c != '{' && c != '}') out += c;
  return out;
}

// One subtable that maps KA is enough. Subtables in formats other than 4 and 12 are ignored.
bool maps_devanagari(std::string_view t) {
  if (t.size() < 4) return false;
  uint16_t records = u16(t, 2);
  for (size_t i = 0; i < records; ++i) {
    size_t r = 4 + i * 8;
    if (!fits(t, r, 8)) return false;
    uint32_t sub = u32(t, r + 4);
    if (!fits(t, sub, 2)) continue;
    uint16_t format = u16(t, sub);
    if ((format == 4 && format4_maps(t, sub)) || (format == 12 && format12_maps(t, sub))) return true;
  }
  return false;
}

std::optional<FontInfo> parse_font_info(std::string_view file) {
  if (file.size() < 4) return std::nullopt;
  std::string_view version = file.substr(0, 4);
  // The length is given because the literal begins with a zero byte and would otherwise read as
  // empty.
  if (version != std::string_view("\x00\x01\x00\x00", 4) && version != "OTTO" && version != "true") return std::nullopt;
  if (file.size() < 6) return std::nullopt;
  auto head = find_sfnt_table(file, "head");
  if (!head || head->size() < 20) return std::nullopt;
  uint16_t units = u16(*head, 18);
  auto os2 = find_sfnt_table(file, "OS/2");
  if (!os2 || os2->size() < 78) return std::nullopt;
  if (units == 0) return std::nullopt;
  // Window ascent plus descent over units per em: 1100 and 462 over 1000 give 1.562. The zero
  // check above must stay ahead of this division.
  double factor = double(u16(*os2, 74) + u16(*os2, 76)) / units;
  if (!(factor >= 0.5 && factor <= 4)) return std::nullopt;
  auto name = find_sfnt_table(file, "name");
  if (!name) return std::nullopt;
  auto family = read_font_family(*name);
  if (!family) return std::nullopt;
  // Trimmed again because removing characters can expose a space, as in ", Name"; a name made only
  // of removed characters ends up empty and is refused.
  std::string cleaned(trim_space(clean_font_family(*family)));
  if (cleaned.empty()) return std::nullopt;
  auto cmap = find_sfnt_table(file, "cmap");
  // A missing cmap does not refuse the font, it only leaves Devanagari false.
  return FontInfo{cleaned, factor, cmap ? maps_devanagari(*cmap) : false};
}

}  // namespace kavra::exporting
