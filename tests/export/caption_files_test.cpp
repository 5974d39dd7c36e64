// The caption files of an export: default face, the user's caption font, the
// work folder with `text.ass`, and which fonts folder the "ass" filter reads.
#include <gtest/gtest.h>

#include <set>

#include "../support/temp_home.hpp"
#include "app/paths.hpp"
#include "export/caption_files.hpp"
#include "export/font_info.hpp"
#include "util/atomic_write.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;

// Set before main runs, from wherever the program finds its resources; the tests copy fonts out of
// this folder and don't write to it.
const fs::path kShipped = paths::resource_dir() / "fonts";

// One caption from 0 to 2 s. Without a font the style leaves the choice to the default face; a
// "user:" prefix names a file among the user's own fonts.
ExportRequest captioned(std::optional<std::string> font = std::nullopt) {
  ExportRequest r;
  r.captions.push_back({"hello", 0, 2, {}, {}, {}});
  CaptionStyle style;
  style.font = std::move(font);
  r.captionStyle = style;
  return r;
}

// An unreadable file becomes empty text, so a search for a style line fails the test with a plain
// mismatch.
std::string read(const std::string& path) { return read_file(path).value_or(""); }

// A set, because directory_iterator gives entries in no fixed order. It throws if the folder
// doesn't exist, so an empty result also proves that the folder is there.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class CaptionFilesTest : public testing::Test {
 protected:
  // A shipped fonts folder of our own: the two Manrope faces the check needs.
  fs::path own_shipped() {
    // A private copy lets a test add things to the shipped folder without touching the real one.
    // Call it once per test: copy_file fails when the target already exists.
    fs::path folder = home_.root() / "shipped";
    fs::create_directories(folder);
    for (const char* f : {"Manrope-ExtraBold.ttf", "Manrope-Bold.ttf"}) fs::copy_file(kShipped / f, folder / f);
    return folder;
  }
  // The bytes are Anton's whatever the name, so a test can tell the font's family from its file
  // name.
  void add_user_font(const std::string& name) {
    fs::create_directories(home_.data() / "fonts");
    fs::copy_file(kShipped / "Anton-Regular.ttf", home_.data() / "fonts" / name);
  }
  // Two layers of result: the outer one fails with an error, the inner one is empty when there is
  // nothing to draw. Both come back as an empty optional, but only the error is recorded as a
  // failure. The work folder is noted at once, so it is removed even if the test stops early.
  std::optional<PreparedCaptions> prepare(const ExportRequest& r, const FontPlaces& places) {
    auto p = prepare_caption_files(r, "kavra-captions-test-", places);
    EXPECT_TRUE(p) << (p ? "" : p.error());
    if (p && *p) cleanup_.push_back((*p)->work_dir);
    return p ? *p : std::nullopt;
  }
  // The error_code form of remove_all reports a failed removal without throwing, which a
  // destructor must not do.
  ~CaptionFilesTest() override {
    std::error_code ec;
    for (auto& d : cleanup_) fs::remove_all(d, ec);
  }
  test::TempHome home_;
  std::vector<fs::path> cleanup_;
};

TEST_F(CaptionFilesTest, ShippedFontsServeEveryFaceAScriptCanName) {
  ASSERT_TRUE(FontPlaces::installed().shipped_present()) << kShipped;
  // Families are read from inside the font files, since that is the name a script uses. A file
  // that can't be read or parsed is skipped and shows up below as a missing family.
  std::set<std::string> families;
  for (auto& e : fs::directory_iterator(kShipped))
    if (auto bytes = read_file(e.path()))
      if (auto info = parse_font_info(*bytes)) families.insert(info->family);
  std::vector<std::string> wanted{"Manrope", "Manrope ExtraBold", "Manrope SemiBold", "Fraunces", "Noto Sans Devanagari"};
  for (const char* key : {"montserrat", "montserrat-black", "poppins", "poppins-xb", "bebas", "anton", "archivo-black",
                          "bangers", "luckiest-guy", "permanent-marker"})
    wanted.push_back(find_font_key(key)->family);
  for (auto& family : wanted) EXPECT_TRUE(families.contains(family)) << family;
}

// Text of spaces alone counts as nothing to draw, which is a success with an empty value. The
// prefix is used by this test alone, so folders of other tests can't upset the search.
TEST_F(CaptionFilesTest, NothingToDrawMakesNoFolder) {
  ExportRequest r;
  r.captions.push_back({"   ", 0, 2, {}, {}, {}});
  auto p = prepare_caption_files(r, "kavra-captions-none-", FontPlaces::installed());
  ASSERT_TRUE(p);
  EXPECT_FALSE(*p);
  for (auto& e : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("kavra-captions-none-"));
}

TEST_F(CaptionFilesTest, ShippedFontsAreUsedInPlace) {
  const FontPlaces places{own_shipped(), {}};
  // One shipped key, then three user ids that can't be served: one climbs out of the folder, one
  // names a subfolder and one doesn't exist. Each falls back to the shipped folder itself, with no
  // error and no copied fonts.
  for (const char* font : {"bebas", "user:../escape.ttf", "user:a/b.ttf", "user:missing.ttf"}) {
    auto p = prepare(captioned(std::string(font)), places);
    ASSERT_TRUE(p) << font;
    EXPECT_EQ(p->files.fonts_dir, places.shipped.string()) << font;
    EXPECT_EQ(p->files.script, (p->work_dir / "text.ass").string());
    EXPECT_TRUE(fs::path(p->work_dir).filename().string().starts_with("kavra-captions-test-"));
    EXPECT_NE(read(p->files.script).find("Style: Plain,Manrope,48"), std::string::npos);
  }
}

TEST_F(CaptionFilesTest, UserFontIsCopiedBesideTheShippedFonts) {
  add_user_font("Mine.ttf");
  const FontPlaces places{own_shipped(), {}};
  auto p = prepare(captioned("user:Mine.ttf"), places);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->files.fonts_dir, (p->work_dir / "fonts").string());
  EXPECT_EQ(names_in(p->files.fonts_dir), (std::set<std::string>{"Manrope-Bold.ttf", "Manrope-ExtraBold.ttf", "Mine.ttf"}));
  // The script names the family found inside Mine.ttf, not the file's name.
  EXPECT_NE(read(p->files.script).find("\\fnAnton\\b0"), std::string::npos);

  // A folder inside the shipped fonts can't be copied: the step fails and leaves nothing.
  fs::create_directory(places.shipped / "extra");
  // Called directly because prepare() would record the expected error as a failure. The separate
  // prefix lets the loop below spot a leftover work folder.
  auto failed = prepare_caption_files(captioned("user:Mine.ttf"), "kavra-captions-fail-", places);
  ASSERT_FALSE(failed);
  for (auto& e : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("kavra-captions-fail-"));
}

TEST_F(CaptionFilesTest, UserFontIdIsLookedUpNeverJoinedIntoAPath) {
  add_user_font("Mine.ttf");
  // A readable font one folder above the user fonts: a path join would reach it.
  fs::copy_file(kShipped / "Anton-Regular.ttf", home_.data() / "x.ttf");
  const FontPlaces places{own_shipped(), {}};
  // Joined to the fonts folder this would become the x.ttf copied above. "./Mine.ttf" would even
  // reach a permitted file, yet it is refused because it isn't spelled exactly like an entry.
  EXPECT_FALSE(resolve_user_font(captioned("user:../x.ttf"), places));
  EXPECT_FALSE(resolve_user_font(captioned("user:./Mine.ttf"), places));
  auto mine = resolve_user_font(captioned("user:Mine.ttf"), places);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->file, home_.data() / "fonts" / "Mine.ttf");
}

TEST_F(CaptionFilesTest, WithoutShippedFontsTheDefaultFaceIsCopied) {
  add_user_font("Mine.ttf");
  const fs::path arial = home_.root() / "Arial-Bold.ttf";
  // The content holds no family name, so "Arial" can't have been read from these bytes.
  ASSERT_TRUE(atomic_write(arial, "not really a font"));
  ExportRequest r = captioned("user:Mine.ttf");  // dropped without the shipped fonts
  r.fontPath = arial.string();
  // Neither the shipped folder nor the one system candidate exists, which leaves r.fontPath as the
  // only source of a face.
  const FontPlaces none{home_.root() / "no-fonts", {home_.root() / "missing.ttf"}};
  EXPECT_EQ(resolve_default_font(r, none).family, "Arial");
  EXPECT_FALSE(resolve_user_font(r, none));
  auto p = prepare(r, none);
  ASSERT_TRUE(p);
  EXPECT_EQ(names_in(p->files.fonts_dir), (std::set<std::string>{"Arial-Bold.ttf"}));
  EXPECT_NE(read(p->files.script).find("Style: Plain,Arial,48"), std::string::npos);

  // With no font file left to find, a family name is still chosen, but there is nothing to copy
  // and the fonts folder stays empty.
  r.fontPath.reset();
  EXPECT_EQ(resolve_default_font(r, none).family, "DejaVu Sans");
  auto bare = prepare(r, none);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(names_in(bare->files.fonts_dir).empty());
  // This machine's fallback: the system's DejaVu Sans.
  EXPECT_EQ(resolve_default_font(r, {home_.root() / "no-fonts", FontPlaces::installed().system}).family, "DejaVu Sans");
}

}  // namespace
}  // namespace kavra::exporting
