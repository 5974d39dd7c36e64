/*
 * Builds tiny font files in memory and checks what the parser reads from them or refuses, then
 * looks up built-in font keys and runs the user font commands. The tests change single fields of a
 * builder and call build again, so a failure points at one table or value. The command test writes
 * the same built fonts to a picked folder and passes their paths to the dispatcher, inside a
 * temporary home. Its steps build on each other: later list checks count the fonts that earlier
 * steps added.
 */
#include "export/font_info.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "export/user_fonts.hpp"
#include "ipc/dispatcher.hpp"
#include "support/temp_home.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;

// Builds small sfnt files table by table, so each rule can be shown alone.
struct FontBuilder {
  // The expected line height factor comes from these: (1900 + 500) / 1000 = 2.4.
  uint16_t units = 1000, ascent = 1900, descent = 500;
  size_t os2_size = 96;
  // Platform, language and raw text bytes; platform 3 text must already be UTF-16 big endian,
  // hence utf16.
  std::vector<std::tuple<uint16_t, uint16_t, std::string>> names = {{3, 0x0409, utf16("Test Sans")}};
  std::optional<std::pair<uint16_t, uint16_t>> cmap_range;  // format 4, one segment
  // The length is given because the literal starts with a zero byte; without it the string would
  // be empty.
  std::string version = std::string("\x00\x01\x00\x00", 4);

  // Font files are big endian: 0x0409 is written as 04 09.
  static void put16(std::string& s, uint16_t v) { s += char(v >> 8), s += char(v & 0xff); }
  static void put32(std::string& s, uint32_t v) { put16(s, uint16_t(v >> 16)), put16(s, uint16_t(v)); }
  static std::string utf16(const std::string& ascii) {
    std::string s;
    for (char c : ascii) put16(s, static_cast<uint8_t>(c));
    return s;
  }

  std::string build() const {
    std::vector<std::pair<std::string, std::string>> tables;
    std::string head(54, '\0');
    head[18] = char(units >> 8), head[19] = char(units & 0xff);
    tables.push_back({"head", head});
    std::string os2(os2_size, '\0');
    // The last metric byte sits at offset 77, so a shorter table, such as the 68-byte one in the
    // refusal test, gets no metrics and is not written past its end.
    if (os2_size >= 78) {
      os2[74] = char(ascent >> 8), os2[75] = char(ascent & 0xff);
      os2[76] = char(descent >> 8), os2[77] = char(descent & 0xff);
    }
    tables.push_back({"OS/2", os2});
    std::string name, storage;
    // Format, record count, then where the text begins: a 6-byte header plus 12 bytes a record, so
    // 18 for one name.
    put16(name, 0), put16(name, uint16_t(names.size())), put16(name, uint16_t(6 + 12 * names.size()));
    for (auto& [platform, language, text] : names) {
      // Name ID 1 marks the record as the family name; the encoding field stays 0 on every record.
      put16(name, platform), put16(name, 0), put16(name, language), put16(name, 1);
      // The length is in bytes, not characters, and the offset is the storage size before this
      // text is appended, so the append must come after.
      put16(name, uint16_t(text.size())), put16(name, uint16_t(storage.size()));
      storage += text;
    }
    tables.push_back({"name", name + storage});
    if (cmap_range) {
      std::string sub;
      // The length of 32 is the sixteen 16-bit values written here. The 4 after the language is
      // twice the segment count: the range itself and the closing 0xFFFF segment that format 4
      // requires.
      put16(sub, 4), put16(sub, 32), put16(sub, 0), put16(sub, 4), put16(sub, 0), put16(sub, 0), put16(sub, 0);
      put16(sub, cmap_range->second), put16(sub, 0xFFFF);  // end codes
      put16(sub, 0);                                        // pad
      put16(sub, cmap_range->first), put16(sub, 0xFFFF);    // start codes
      // With a range offset of 0 the glyph is the code plus the delta, modulo 65536: 0x0900 gives
      // glyph 0x0901, and 0xFFFF wraps to 0, the missing glyph.
      put16(sub, 1), put16(sub, 1);                          // deltas
      put16(sub, 0), put16(sub, 0);                          // range offsets
      std::string cmap;
      // One subtable for platform 3, encoding 1, found 12 bytes in: a 4-byte header plus one
      // 8-byte record.
      put16(cmap, 0), put16(cmap, 1), put16(cmap, 3), put16(cmap, 1), put32(cmap, 12);
      tables.push_back({"cmap", cmap + sub});
    }
    std::string file = version;
    put16(file, uint16_t(tables.size())), put16(file, 0), put16(file, 0), put16(file, 0);
    // Offsets count from the start of the file, so the directory size has to be known first: 12 +
    // 16 * 3 = 60 without a cmap, 76 with one.
    uint32_t offset = uint32_t(12 + 16 * tables.size());
    std::string body;
    for (auto& [tag, data] : tables) {
      file += tag;
      // Checksum 0, offset, length. The offset is taken before the body grows: head lands at 60
      // and, being 54 bytes long, puts OS/2 at 114.
      put32(file, 0), put32(file, offset + uint32_t(body.size())), put32(file, uint32_t(data.size()));
      body += data;
    }
    return file + body;
  }
};

TEST(FontInfo, ReadsFamilyFactorAndDevanagari) {
  FontBuilder b;
  auto info = parse_font_info(b.build());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->family, "Test Sans");
  EXPECT_DOUBLE_EQ(info->factor, 2.4);
  EXPECT_FALSE(info->devanagari);

  // The Devanagari block; the next range covers only Latin letters, so having a cmap is not enough
  // by itself.
  b.cmap_range = {{0x0900, 0x097F}};
  EXPECT_TRUE(parse_font_info(b.build())->devanagari);
  b.cmap_range = {{0x0041, 0x007A}};
  EXPECT_FALSE(parse_font_info(b.build())->devanagari);
}

TEST(FontInfo, RefusesWhatIsNotAUsableFont) {
  struct Case {
    const char* what;
    std::function<void(FontBuilder&)> change;
  };
  // Each case spoils one thing in a font that is otherwise accepted. For the first, (4500 + 500) /
  // 1000 = 5.0; the blank family holds only characters that cleaning strips, so nothing is left of
  // it.
  for (auto& c : std::vector<Case>{{"factor 5.0", [](FontBuilder& b) { b.ascent = 4500; }},
                                   {"zero units", [](FontBuilder& b) { b.units = 0; }},
                                   {"version 0 OS/2", [](FontBuilder& b) { b.os2_size = 68; }},
                                   {"no family", [](FontBuilder& b) { b.names.clear(); }},
                                   {"blank family", [](FontBuilder& b) { b.names = {{3, 0x0409, FontBuilder::utf16(" ,{} ")}}; }},
                                   {"WOFF", [](FontBuilder& b) { b.version = "wOFF"; }}}) {
    FontBuilder b;
    c.change(b);
    EXPECT_FALSE(parse_font_info(b.build())) << c.what;
  }
  EXPECT_FALSE(parse_font_info("\x89PNG\r\n"));
  EXPECT_FALSE(parse_font_info("hello world, not a font"));
}

TEST(FontInfo, FamilyRecordsByRankAndCleaning) {
  FontBuilder b;
  // The US English record wins although it comes last, and cleaning drops the braces, comma and
  // backslash from it.
  b.names = {{1, 0, "Caf\xE9 Mac"}, {3, 0x0407, FontBuilder::utf16("German")}, {3, 0x0409, FontBuilder::utf16("Eng{l}ish,\\")}};
  EXPECT_EQ(parse_font_info(b.build())->family, "English");
  b.names = {{1, 0, "Caf\xE9 Mac"}};
  EXPECT_EQ(parse_font_info(b.build())->family, "Caf\u00e9 Mac");
  // Without US English, a platform 3 name in another language still beats the platform 1 record
  // listed before it.
  b.names = {{1, 0, "Mac"}, {3, 0x0407, FontBuilder::utf16("German")}};
  EXPECT_EQ(parse_font_info(b.build())->family, "German");
}

TEST(FontInfo, RealFontFromTheSystem) {
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // Depends on the machine: without the font the test is skipped, not failed.
  if (!fs::exists(dejavu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  std::ifstream in(dejavu, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto info = parse_font_info(bytes);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->family, "DejaVu Sans");
  EXPECT_FALSE(info->devanagari);
  EXPECT_GT(info->factor, 1.0);
}

TEST(FontKeys, ExactKeysOnly) {
  ASSERT_TRUE(find_font_key("poppins"));
  EXPECT_STREQ(find_font_key("poppins")->family, "Poppins");
  EXPECT_EQ(find_font_key("poppins")->weight, 700);
  // The lookup is case-sensitive and gives null on a miss, which is why the hit above is asserted
  // before it is dereferenced.
  EXPECT_EQ(find_font_key("Poppins"), nullptr);
}

ipc::CommandResult call(const std::string& name, Json args) {
  ipc::CommandRequest r;
  r.name = name;
  r.payload = std::move(args);
  return ipc::call_command_blocking(std::move(r));
}

TEST(UserFonts, AddListAndRefuse) {
  test::TempHome home;
  test::TempDir picked;
  EXPECT_EQ(call("list_user_fonts", Json::object()).value(), Json::array());

  FontBuilder b;
  b.names = {{3, 0x0409, FontBuilder::utf16("Zeta Display")}};
  // The temporary stream closes at the end of the statement, so the file is complete before
  // add_user_font opens it.
  std::ofstream(picked / "Zeta.TTF", std::ios::binary) << b.build();
  b.names = {{3, 0x0409, FontBuilder::utf16("alpha Grotesk")}};
  std::ofstream(picked / "Alpha.otf", std::ios::binary) << b.build();

  auto added = call("add_user_font", {{"path", (picked / "Zeta.TTF").string()}});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ((*added)["id"], "user:Zeta.TTF");
  EXPECT_EQ((*added)["path"], (home.data() / "fonts" / "Zeta.TTF").string());
  ASSERT_TRUE(call("add_user_font", {{"path", (picked / "Alpha.otf").string()}}));
  ASSERT_TRUE(call("add_user_font", {{"path", (picked / "Zeta.TTF").string()}}));  // replaces, no twin
  auto list = call("list_user_fonts", Json::object()).value();
  ASSERT_EQ(list.size(), 2u);
  // Neither the order of adding nor plain byte order, where "Z" sorts before "a", would put this
  // one first.
  EXPECT_EQ(list[0]["family"], "alpha Grotesk");
  EXPECT_EQ(list[1]["family"], "Zeta Display");

  // Put straight into the fonts folder, past the checks of add_user_font: listing skips it and
  // still returns the other two.
  std::ofstream(home.data() / "fonts" / "broken.ttf") << "not a font";
  EXPECT_EQ(call("list_user_fonts", Json::object()).value().size(), 2u);

  // These two hold a valid font, so only the file name can be the reason to refuse them; fake.ttf
  // is the reverse, a good name over bad content.
  std::ofstream(picked / ".ttf") << b.build();
  std::ofstream(picked / "font.ttfx") << b.build();
  std::ofstream(picked / "fake.ttf") << "plain text";
  for (auto [file, sentence] : std::vector<std::pair<std::string, std::string>>{
           {".ttf", "Pick a font file that ends in .ttf or .otf."},
           {"font.ttfx", "Pick a font file that ends in .ttf or .otf."},
           {"fake.ttf", "We couldn't read that font file. Try another .ttf or .otf file."}})
    EXPECT_EQ(call("add_user_font", {{"path", (picked / file).string()}}).error(), sentence) << file;
  auto missing = call("add_user_font", {{"path", (picked / "gone.ttf").string()}});
  // Only the opening is compared, so the detail in the brackets may vary.
  EXPECT_TRUE(missing.error().starts_with("We couldn't open that file (")) << missing.error();
}

}  // namespace
}  // namespace kavra::exporting
