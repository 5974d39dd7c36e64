/*
 * Checks how quiet stretches are found in a row of 10 ms loudness frames. The threshold is either
 * fixed or placed between the floor and top of the range by strength; frames below it form runs,
 * short loud blips between runs are bridged, and long enough runs are narrowed by padding and
 * moved onto the source timeline. Further tests cover reading the options and the whole command on
 * generated sound.
 */
#include "analysis/silence.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis_support.hpp"

namespace kavra::analysis {
namespace {

using testing::call_analysis;

// Loudness frames built from runs of (frames, dB).
std::vector<float> runs(std::initializer_list<std::pair<size_t, float>> parts) {
  std::vector<float> out;
  for (auto [n, db] : parts) out.insert(out.end(), n, db);
  return out;
}

SilenceOptions padded(double padding) {
  SilenceOptions o;
  o.padding = padding;
  return o;
}

TEST(FindSilences, PlacesAQuietRunOnTheSourceTimeline) {
  auto loud = runs({{100, 0}, {60, -60}, {40, 0}});
  auto got = silences_from_loudness(loud, 10, {});
  ASSERT_EQ(got.size(), 1u);
  // Frames 100 to 160 are 1.0 to 1.6 s; the default padding of 0.1 s trims this to 1.1 and 1.5,
  // and the range start of 10 is added.
  EXPECT_NEAR(got[0].start, 11.1, 1e-9);
  EXPECT_NEAR(got[0].end, 11.5, 1e-9);
}

TEST(FindSilences, KeepsRunsOfAtLeastTheMinimumAndWideEnoughAfterPadding) {
  struct Case {
    size_t quiet;
    double padding;
    size_t want;
  };
  // 45 frames just meet the 0.45 s minimum. Padding comes off both ends: 0.25 leaves nothing of
  // 0.45 s, 0.23 leaves 0.04 s of 0.5, which is too narrow, and 0.2 leaves 0.1 s, which is kept.
  for (auto c : std::vector<Case>{{45, 0, 1}, {44, 0, 0}, {45, 0.25, 0}, {50, 0.2, 1}, {50, 0.23, 0}}) {
    auto got = silences_from_loudness(runs({{200, 0}, {c.quiet, -60}, {200, 0}}), 0, padded(c.padding));
    EXPECT_EQ(got.size(), c.want) << c.quiet << " frames, padding " << c.padding;
    if (c.quiet == 50 && !got.empty()) {
      EXPECT_NEAR(got[0].end - got[0].start, 0.1, 1e-9);
    }
  }
}

TEST(FindSilences, BridgesBlipsOfUpToThreeFrames) {
  for (size_t blip : {1u, 2u, 3u, 4u}) {
    // Each quiet part of 50 frames is long enough alone, so an unbridged blip gives two silences,
    // not none.
    auto got = silences_from_loudness(runs({{200, 0}, {50, -60}, {blip, 0}, {50, -60}, {200, 0}}), 0, padded(0));
    EXPECT_EQ(got.size(), blip <= 3 ? 1u : 2u) << blip;
  }
  // A loud run at either end of the range is never bridged.
  auto edges = silences_from_loudness(runs({{2, 0}, {100, -60}, {200, 0}, {100, -60}, {2, 0}}), 0, padded(0));
  ASSERT_EQ(edges.size(), 2u);
  // Two loud frames are short enough to bridge, but have quiet on one side only, so the silence
  // starts after them.
  EXPECT_NEAR(edges[0].start, 0.02, 1e-9);
}

TEST(FindSilences, NeedsEightDecibelsOfSpreadUnlessTheThresholdIsFixed) {
  // The spread from -27 to -20 is 7 dB, one short. A fixed threshold of -25 skips that check, and
  // the 60 frames at -27 lie below it.
  auto even = runs({{200, -20}, {60, -27}, {200, -20}});
  EXPECT_TRUE(silences_from_loudness(even, 0, {}).empty());
  SilenceOptions fixed;
  fixed.thresholdDb = -25;
  EXPECT_EQ(silences_from_loudness(even, 0, fixed).size(), 1u);
}

TEST(FindSilences, LimitsTheStrength) {
  // floor −60, top 0: strength 0.9 puts the threshold at −6, 0.05 at −57.
  auto loud = runs({{100, 0}, {100, -60}, {50, 0}, {50, -58}, {50, 0}, {50, -7}, {100, 0}});
  auto with = [&](float strength) {
    SilenceOptions o;
    o.strength = strength;
    o.padding = 0;
    return silences_from_loudness(loud, 0, o).size();
  };
  // 2 is lowered to 0.9, so the dip at -7 lies under -6 and all three count. 0.85 gives -60 + 0.85
  // × 60 = -9, which leaves that dip out.
  EXPECT_EQ(with(2), 3u);
  EXPECT_EQ(with(0.85f), 2u);
  EXPECT_EQ(with(0), 2u);  // 0.05: −58 is quiet
  EXPECT_EQ(with(0.04f), with(0.05f));
}

TEST(SilenceOptions, ReadsObjectsAndListsAndRefusesTheRest) {
  auto defaults = read_silence_options(Json::object());
  ASSERT_TRUE(defaults);
  EXPECT_FALSE(defaults->thresholdDb);
  EXPECT_EQ(defaults->minSilence, 0.45);
  EXPECT_EQ(defaults->padding, 0.1);
  EXPECT_EQ(defaults->strength, 0.3f);

  // List entries are read by position, threshold first and minimum second; the rest keep their
  // defaults.
  auto listed = read_silence_options(Json::parse("[-30, 0.2]"));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->thresholdDb, -30.0f);
  EXPECT_EQ(listed->minSilence, 0.2);
  EXPECT_EQ(listed->padding, 0.1);

  auto keyed = read_silence_options(Json::parse(R"({"thresholdDb": null, "padding": 0, "other": 1})"));
  ASSERT_TRUE(keyed);
  EXPECT_FALSE(keyed->thresholdDb);
  EXPECT_EQ(keyed->padding, 0);

  // Five entries are too many, and null, though accepted for the threshold, is refused for
  // strength.
  for (const char* bad : {"[1,2,3,4,5]", "null", "\"x\"", R"({"minSilence": "a"})", R"({"strength": null})"})
    EXPECT_FALSE(read_silence_options(Json::parse(bad))) << bad;
}

// 5 s at 16 kHz: tone, gap, tone, gap, tone, one second each.
std::filesystem::path bursts() {
  return media::testing::shared_media(
      "bursts.wav", {"-f", "lavfi", "-i", "aevalsrc=if(lt(mod(t\\,2)\\,1)\\,0.5*sin(2*PI*440*t)\\,0):d=5:s=16000",
                     "-c:a", "pcm_s16le"});
}

TEST(DetectSilences, FindsTheGapsOfRealSoundToTheFrame) {
  test::TempHome home;
  testing::AnalysisEventLog log("analysis://progress");
  // With padding 0 the reported edges are those of the sound itself, so they can be held to one
  // frame, 0.01 s.
  auto got = call_analysis("detect_silences", Json{{"path", bursts().string()},
                                                   {"inPoint", 0},
                                                   {"outPoint", 5},
                                                   {"options", Json{{"padding", 0}}}});
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 2u) << got->dump();
  EXPECT_EQ((*got)[0].begin().key(), "start");
  EXPECT_NEAR((*got)[0]["start"].get<double>(), 1.0, 0.01);
  EXPECT_NEAR((*got)[0]["end"].get<double>(), 2.0, 0.01);
  EXPECT_NEAR((*got)[1]["start"].get<double>(), 3.0, 0.01);
  EXPECT_NEAR((*got)[1]["end"].get<double>(), 4.0, 0.01);
  auto seen = log.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().dump(), R"({"task":"silences","percent":100.0})");

  auto tone = media::testing::shared_media("tone3.wav", {"-f", "lavfi", "-i", "sine=f=440:d=3", "-c:a", "pcm_s16le"});
  auto even = call_analysis("detect_silences",
                            Json{{"path", tone.string()}, {"inPoint", 0}, {"outPoint", 3}, {"options", Json::object()}});
  ASSERT_TRUE(even) << even.error();
  EXPECT_EQ(*even, Json::array());

  // Options may be empty but not absent, and the error must name the field.
  auto bad = call_analysis("detect_silences", Json{{"path", tone.string()}, {"inPoint", 0}, {"outPoint", 3}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("options"), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace kavra::analysis
