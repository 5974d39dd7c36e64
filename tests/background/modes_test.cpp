// The background render's vocabulary: colour texts, job ids, progress steps
// and cache tags.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "background/modes.hpp"
#include "support/job_events.hpp"
#include "support/temp_home.hpp"

namespace kavra::background {
namespace {

// The text is trimmed, leading # signs are dropped and letter case is ignored, so "  ##1a2B3c "
// gives 0x1a, 0x2b, 0x3c = 26, 43, 60. Exactly six hex digits must remain. "#+1a2b3" has six
// characters after the #, so it fails on the sign alone.
TEST(BackgroundModes, ParseHexColorTable) {
  struct Case { const char* text; std::optional<Rgb> rgb; };
  const Case cases[] = {
      {"  ##1a2B3c ", Rgb{26, 43, 60}},
      {"#FF4A2B", Rgb{255, 74, 43}},
      {"111116", Rgb{17, 17, 22}},
      {"#1a2b3", std::nullopt},
      {"#1a2b3g", std::nullopt},
      {"#1a2b3c4", std::nullopt},
      {"", std::nullopt},
      {"#+1a2b3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hex_color(c.text), c.rgb) << "'" << c.text << "'";
}

// JSON words are lower case and matched exactly, while the tag text is capitalised. A JSON number
// gives no mode.
TEST(BackgroundModes, ModesReadAndWriteTheirWords) {
  for (const char* word : {"blur", "remove", "replace", "studio"}) {
    auto m = parse_mode(word);
    ASSERT_TRUE(m) << word;
    EXPECT_EQ(mode_json(*m), word);
  }
  EXPECT_EQ(mode_tag_text(BackgroundMode::Studio), "Studio");
  EXPECT_FALSE(parse_mode("Blur"));
  EXPECT_FALSE(mode_from_json(Json(3)));
}

// A call is dropped when its whole percent is not above the last one sent: 1.1 after 1.2 would
// repeat 1, so five calls leave three events.
TEST(BackgroundModes, ProgressSendsOnlyRisingWholePercents) {
  test::JobEventLog log("background://");
  ProgressState state{"bg-progress-test"};
  for (double p : {0.4, 0.9, 1.2, 1.1, 2.0}) emit_background_progress(state, p, "Working…");
  // Collecting starts only once the last expected event, 2, has arrived.
  log.wait_for("bg-progress-test", [](auto&, const Json& p) { return p["percent"] == 2; }, std::chrono::seconds(5));
  std::vector<int> sent;
  for (const auto& p : log.all("background://progress", "bg-progress-test")) sent.push_back(p["percent"].get<int>());
  EXPECT_EQ(sent, (std::vector<int>{0, 1, 2}));
}

// The numbers are compared rather than the texts, so a step from 9 to 10 passes too. Other tests
// may already have taken ids, so only the difference is fixed.
TEST(BackgroundModes, JobIdsCountUpWithTheirPrefix) {
  auto a = next_background_job_id(), b = next_background_job_id();
  ASSERT_TRUE(a.starts_with("bg-"));
  EXPECT_EQ(std::stoull(b.substr(3)), std::stoull(a.substr(3)) + 1);
}

TEST(BackgroundModes, CacheTagsChangeWithEverySetting) {
  auto opts = [](const Json& j) { return *options_from_json(j); };
  // Everything but the options stays fixed here, so two differing tags can differ only through
  // them.
  auto tag = [&](const Json& j) { return cache_tag(1, 4, BackgroundMode::Blur, opts(j), std::nullopt); };
  EXPECT_NE(tag({{"strength", 0.6}}), tag({{"strength", 0.61}}));
  EXPECT_EQ(tag(Json::object()), cache_tag(1, 4, BackgroundMode::Blur, Options{}, std::nullopt)) << "{} is no options";
  EXPECT_EQ(tag({{"strength", nullptr}, {"other", 3}}), tag(Json::object())) << "null and unknown keys count as absent";
  // The same colour text under another key must not give the same tag.
  EXPECT_NE(tag({{"color", "#111116"}}), tag({{"gradient", {"#111116"}}}));
  EXPECT_NE(tag({{"imagePath", "a\"b"}}), tag({{"imagePath", "a\\\"b"}})) << "quotes are escaped";
  EXPECT_NE(cache_tag(1, std::nullopt, BackgroundMode::Blur, {}, std::nullopt), tag(Json::object()));
  EXPECT_NE(cache_tag(1, 4, BackgroundMode::Studio, {}, std::nullopt), tag(Json::object()));
  // Times are written with three decimals, and an absent second one becomes -1.000.
  EXPECT_EQ(cache_tag(1.5, std::nullopt, BackgroundMode::Remove, {}, std::nullopt).substr(0, 27),
            "bg:v1:1.500:-1.000:Remove:s");
  EXPECT_FALSE(options_from_json(Json{{"strength", "high"}}));
  EXPECT_FALSE(options_from_json(Json::array()));
}

TEST(BackgroundModes, AChangedPictureAtTheSamePathGivesANewTag) {
  test::TempDir dir;
  auto picture = (dir / "me.png").string();
  // The temporary stream closes at the end of the statement, so the bytes are on file before
  // picture_facts looks.
  std::ofstream(picture) << "one";
  Options o;
  o.imagePath = picture;
  auto first = cache_tag(0, 3, BackgroundMode::Replace, o, picture_facts(picture));
  // The pause lets the modification time move on; the size changes as well, from 3 bytes to 16.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(picture) << "a longer picture";
  auto second = cache_tag(0, 3, BackgroundMode::Replace, o, picture_facts(picture));
  EXPECT_NE(first, second);
  EXPECT_FALSE(picture_facts((dir / "none.png").string()));
}

}  // namespace
}  // namespace kavra::background
