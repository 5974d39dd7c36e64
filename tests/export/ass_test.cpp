// The ASS script of burned-in captions and overlays, checked as text.
#include <gtest/gtest.h>

#include <sstream>

#include "export/ass.hpp"

namespace kavra::exporting {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Splitting on real newlines is enough, because a line break inside a caption is written as a
// backslash and an N and stays within its Dialogue line. The order of the script is kept, which
// the overlay test depends on.
std::vector<std::string> dialogue_lines(const std::string& script) {
  std::vector<std::string> out;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Dialogue:")) out.push_back(line);
  return out;
}

// Leaves the word list empty, so the script has to divide the caption's time among the words by
// itself.
Caption caption(const std::string& text, double start, double end) {
  Caption c;
  c.text = text;
  c.start = start;
  c.end = end;
  return c;
}

// Portrait at standard quality gives the 1080 by 1920 canvas on which the positions and sizes
// expected below are based.
ExportRequest with_captions(std::vector<Caption> captions, std::optional<CaptionStyle> style = std::nullopt) {
  ExportRequest r;
  r.aspect = Aspect::Portrait9x16;
  r.quality = Quality::Standard;
  r.captions = std::move(captions);
  r.captionStyle = std::move(style);
  return r;
}

TEST(AssHelpers, Colours) {
  // The kind is the ASS colour number: 1 for the fill, 3 for the outline, 4 for the shadow. ASS
  // stores blue, green, red, so FFB547 turns into 47B5FF. Its alpha runs the other way, with 00
  // opaque, so an alpha of 80 becomes FF - 80 = 7F. Surrounding spaces and a missing hash are
  // accepted; a colour name or a wrong number of digits falls back to opaque white.
  struct Case {
    int kind;
    const char* in;
    const char* out;
  } cases[] = {
      {1, "#FFB547", "\\1c&H47B5FF&\\1a&H00&"},
      {3, "  112233", "\\3c&H332211&\\3a&H00&"},
      {4, "#11223380", "\\4c&H332211&\\4a&H7F&"},
      {1, "red", "\\1c&HFFFFFF&\\1a&H00&"},
      {1, "#12345", "\\1c&HFFFFFF&\\1a&H00&"},
  };
  for (auto& c : cases) EXPECT_EQ(ass_color(c.kind, c.in), c.out) << c.in;
}

TEST(AssHelpers, UserTextStaysInert) {
  // Braces would open an override block, so they are escaped. A zero-width space after the
  // backslash stops it from joining the next letter into a command. A Windows line ending counts
  // as one break, not two.
  EXPECT_EQ(ass_escape("a{\\b}c\r\nd\ne"), "a\\{\\\u200Bb\\}c\\Nd\\Ne");
  // 3725.456 seconds is 1 hour, 2 minutes and 5.456 seconds, rounded to hundredths. On the next
  // line, a time before zero is held at zero.
  EXPECT_EQ(ass_time(3725.456), "1:02:05.46");
  EXPECT_EQ(ass_time(-2), "0:00:00.00");
  // Devanagari runs switch faces; a following Latin word switches back, the space stays in the run.
  EXPECT_EQ(ass_script_runs("hi नमस्ते ok", "\\fnB", std::string("\\fnD")), "hi {\\fnD}नमस्ते {\\fnB}ok");
  // A run that reaches the end of the text still switches back, so whatever is appended next
  // starts in the base face. Without a fallback face, as in the case after this, the text is
  // escaped and no switch is written.
  EXPECT_EQ(ass_script_runs("नमस्ते", "\\fnB", std::string("\\fnD")), "{\\fnD}नमस्ते{\\fnB}");
  EXPECT_EQ(ass_script_runs("नमस्ते {x}", "\\fnB", std::nullopt), "नमस्ते \\{x\\}");
}

TEST(AssScript, NothingToDrawGivesNoScript) {
  // Three things that can't be drawn: a caption of blanks, a caption with no length, and an
  // overlay that ends before it starts. With nothing left, the result is empty and not a script
  // holding just a header.
  ExportRequest r = with_captions({caption("  ", 0, 2), caption("late", 3, 3)});
  TextOverlay o;
  o.text = "title";
  o.start = 5;
  o.end = 4;
  r.textOverlays.push_back(o);
  EXPECT_FALSE(write_caption_script(r, "Manrope", std::nullopt));
}

TEST(AssScript, HeaderAndDefaultStyleWithoutCaptionStyle) {
  auto s = write_caption_script(with_captions({caption("one two three", 0, 3)}), "Dejavu, Sans", std::nullopt);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->starts_with("[Script Info]\nScriptType: v4.00+\nPlayResX: 1080\nPlayResY: 1920\n"));
  // Commas separate the fields of a Style line, so the one in the family name is replaced by a
  // space; left in, it would shift the fields after it. The side margins are 65, which is 64.8
  // rounded, the same inset the left-aligned overlay uses.
  EXPECT_TRUE(has(*s, "Style: Plain,Dejavu  Sans,48,&H00FFFFFF,&H00FFFFFF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,0,0,5,65,65,0,1\n"));
  auto lines = dialogue_lines(*s);
  ASSERT_EQ(lines.size(), 3u);  // untimed words: one piece per third
  EXPECT_TRUE(lines[0].starts_with("Dialogue: 1,0:00:00.00,0:00:01.00,Plain,,0,0,0,,{\\an2\\pos(540.0,1574.4)"
                                   "\\fnDejavu  Sans\\b800\\fs103.7\\3c&H000000&\\3a&H00&\\bord3.5\\shad0}"))
      << lines[0];
  // No highlight without a style: all words in the text colour, no pop.
  EXPECT_FALSE(has(*s, "\\fscx70"));
}

TEST(AssScript, ThreeUntimedWordsHighlightInTurn) {
  CaptionStyle style;
  style.highlightColor = "#FFFF00";
  auto s = write_caption_script(with_captions({caption("one two three", 0, 3)}, style), "Manrope", std::nullopt);
  auto lines = dialogue_lines(*s);
  ASSERT_EQ(lines.size(), 3u);
  // Three words over three seconds get one second each, and line i highlights word i. The word
  // starts at 70 percent, grows to 112 by 120 ms and settles at 100 by 220 ms. The scale is reset
  // after the word so that its neighbours keep their size.
  for (size_t i = 0; i < 3; ++i) {
    const std::string word = i == 0 ? "one" : i == 1 ? "two" : "three";
    EXPECT_TRUE(has(lines[i], "\\1c&H00FFFF&\\1a&H00&\\fscx70\\fscy70\\t(0,120,\\fscx112\\fscy112)\\t(120,220,"
                              "\\fscx100\\fscy100)}" + word + "{\\fscx100\\fscy100}"))
        << lines[i];
  }
  // Manrope at weight 800 with the Devanagari fallback for scripts it lacks.
  EXPECT_TRUE(has(lines[0], "\\fnManrope ExtraBold\\b800\\fs103.7"));
}

TEST(AssScript, TimedWordsWithAGapAndRevealedWords) {
  Caption c = caption("hello there", 0, 2);
  // The words leave half a second uncovered between them, giving three pieces: 0 to 0.5, 0.5 to 1,
  // and 1 to 2.
  c.words = {{"hello", 0, 0.5, false}, {"there", 1.0, 2.0, true}};
  c.speaker = "Ana";
  CaptionStyle style;
  style.highlightColor = "#00FF00";
  style.revealWords = true;
  auto s = write_caption_script(with_captions({c}, style), "Manrope", std::nullopt);
  auto lines = dialogue_lines(*s);
  ASSERT_EQ(lines.size(), 3u);
  // The gap piece has no active word: only the speaker line shows.
  EXPECT_TRUE(lines[1].starts_with("Dialogue: 1,0:00:00.50,0:00:01.00,"));
  // The speaker's name sits on its own line above the words.
  EXPECT_TRUE(has(lines[1], "}Ana\\N{"));
  EXPECT_FALSE(has(lines[1], "hello"));
  // Words after the active one are hidden; the active, emphasised word pops in the highlight colour.
  EXPECT_FALSE(has(lines[0], "there"));
  // Words already spoken stay visible and go back to the text colour.
  EXPECT_TRUE(has(lines[2], "{\\1c&HFFFFFF&\\1a&H00&}hello {\\1c&H00FF00&\\1a&H00&\\fscx70"));
}

TEST(AssScript, CloseBoundariesCollapse) {
  Caption c = caption("a b", 0, 1);
  // The 5 ms between the two words is too short for a piece of its own. The boundaries merge at
  // 0.50, leaving two lines instead of three and no flicker between the words.
  c.words = {{"a", 0, 0.5, false}, {"b", 0.505, 1, false}};
  auto lines = dialogue_lines(*write_caption_script(with_captions({c}, CaptionStyle{}), "Manrope", std::nullopt));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("Dialogue: 1,0:00:00.50,0:00:01.00,"));
}

TEST(AssScript, FontChoice) {
  // Keys are matched by exact letter case, and just when the base family is Manrope; otherwise the
  // base family is used with its bold weight. The size changes with the face, so each font has its
  // own expected value. The last column says whether Devanagari text has to switch to the fallback
  // face.
  struct Case {
    const char* name;
    const char* family;
    std::optional<std::string> font;
    std::optional<FontInfo> user;
    const char* face;
    bool devanagari_fallback;
  } cases[] = {
      {"key row", "Manrope", "poppins-xb", std::nullopt, "\\fnPoppins ExtraBold\\b0\\fs135.3", false},
      {"key row without Devanagari", "Manrope", "bebas", std::nullopt, "\\fnBebas Neue\\b0\\fs99.8", true},
      {"user font", "Manrope", "user:x.ttf", FontInfo{"Inter", 1.2, false}, "\\fnInter\\b0\\fs92.2", true},
      {"key in other letter case", "Manrope", "Bebas", std::nullopt, "\\fnManrope ExtraBold\\b800", true},
      {"other base family ignores keys", "DejaVu Sans", "bebas", std::nullopt, "\\fnDejaVu Sans\\b800\\fs103.7", false},
  };
  for (auto& c : cases) {
    CaptionStyle style;
    style.font = c.font;
    auto s = write_caption_script(with_captions({caption("hi", 0, 1)}, style), c.family, c.user);
    ASSERT_TRUE(s) << c.name;
    EXPECT_TRUE(has(*s, c.face)) << c.name << "\n" << *s;
    EXPECT_EQ(has(*s, "Noto Sans Devanagari"), false) << c.name;  // no Devanagari text: no switch written
    // The same style with Devanagari text, because the switch is written when the text needs it
    // and the chosen face can't draw it.
    auto d = write_caption_script(with_captions({caption("नमस्ते", 0, 1)}, style), c.family, c.user);
    EXPECT_EQ(has(*d, "{\\fnNoto Sans Devanagari\\b700\\fs"), c.devanagari_fallback) << c.name;
  }
}

TEST(AssScript, BoxBackgroundUsesTheBoxStyle) {
  CaptionStyle style;
  style.background = CaptionBackground::Pill;
  style.glow = "#FF00FF";
  auto lines = dialogue_lines(*write_caption_script(with_captions({caption("x", 0, 1)}, style), "Manrope", std::nullopt));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(has(lines[0], ",Box,,0,0,0,,"));
  // The shadow colour is set twice, first to the box colour and then to the glow. In ASS the later
  // tag wins, so the glow must stay after the box colours.
  EXPECT_TRUE(has(lines[0], "\\3c&H0F0B0B&\\3a&H47&\\4c&H0F0B0B&\\4a&H47&\\bord23.0\\shad0\\4c&HFF00FF&\\4a&H00&\\blur11.6"));
}

TEST(AssScript, OverlaysComeFirstOnLayerZero) {
  ExportRequest r = with_captions({caption("cap", 0, 1)});
  TextOverlay o;
  o.text = "Title {1}";
  o.start = 0;
  o.end = 2;
  o.align = TextAlign::Left;
  r.textOverlays.push_back(o);
  auto lines = dialogue_lines(*write_caption_script(r, "Manrope", std::nullopt));
  // The shadow is a separate copy of the text, 5.2 pixels lower (965.2 against 960.0, the middle
  // of the 1920 canvas). On one layer, later lines are drawn over earlier ones where they overlap,
  // so the shadow has to come first. Captions are on layer 1, above both.
  ASSERT_EQ(lines.size(), 3u);  // the drop shadow, the text, the caption
  EXPECT_TRUE(lines[0].starts_with("Dialogue: 0,0:00:00.00,0:00:02.00,Plain,,65,65,0,,{\\an4\\pos(64.8,965.2)"));
  EXPECT_TRUE(lines[1].starts_with("Dialogue: 0,0:00:00.00,0:00:02.00,Plain,,65,65,0,,{\\an4\\pos(64.8,960.0)"));
  EXPECT_TRUE(lines[1].ends_with("Title \\{1\\}"));
  EXPECT_TRUE(lines[2].starts_with("Dialogue: 1,"));
}

}  // namespace
}  // namespace kavra::exporting
