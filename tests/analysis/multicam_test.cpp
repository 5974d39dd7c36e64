/*
 * Checks how a recording from several angles is cut by loudness. Raw loudness becomes smoothed,
 * scaled levels in 0.1 s steps, each step yields one angle or no choice, and a choice that holds
 * long enough becomes a switch. Hand-made levels drive the first tests; the command tests then use
 * two generated recordings whose voices take turns.
 */
#include "analysis/multicam.hpp"

#include <gtest/gtest.h>

#include "analysis_support.hpp"
#include "media/ffmpeg_tool.hpp"

namespace kavra::analysis {
namespace {

namespace fs = std::filesystem;
using testing::call_analysis;

TEST(PickAngle, ChoosesTheClearlyLoudestOrLetsFacesDecide) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> levels;
    std::vector<std::vector<FaceSample>> faces;
    std::optional<size_t> want;
  };
  // Step 10 stands for common time 1.0.
  auto at10 = [](float a, float b) {
    std::vector<float> x(11, 0.0f), y(11, 0.0f);
    x[10] = a;
    y[10] = b;
    return std::vector<std::vector<float>>{x, y};
  };
  // A single angle needs a level of 0.15. With two, the louder must be at least 1.25 times the
  // other: 1.0 against 0.81 is about 1.23 and stays open. An open step goes to the angle with the
  // greater face value less than 0.6 s away, so for time 1.0 a sample at 0.5001 counts and one at
  // 0.4 does not; a tie gives no choice.
  const std::vector<Case> cases{
      {"one angle, loud enough", {std::vector<float>(11, 0.15f)}, {}, 0},
      {"one angle, quiet", {std::vector<float>(11, 0.149f)}, {}, std::nullopt},
      {"lead of exactly 1.25", at10(1.0f, 0.8f), {}, 0},
      {"second ahead", at10(0.2f, 1.0f), {}, 1},
      {"close call, no faces", at10(1.0f, 0.81f), {}, std::nullopt},
      {"equal levels keep the lower index first", at10(1.0f, 1.0f), {{}, {{1.3, 0.2}}}, 1},
      {"close call, a face on the second", at10(1.0f, 0.9f), {{{1.5, 0.1}}, {{0.5001, 0.3}}}, 1},
      {"a face exactly 0.6 s away", at10(1.0f, 0.9f), {{}, {{0.4, 0.3}}}, std::nullopt},
      {"equal faces", at10(1.0f, 0.9f), {{{1.2, 0.3}}, {{0.8, 0.3}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    PickContext context{0, &c.levels, &c.faces};
    EXPECT_EQ(pick_angle_at(context, c.levels[0].size() == 11 ? 10 : 0), c.want) << c.name;
  }
}

// Angle 0 loud up to `turn` steps, angle 1 from there on.
std::vector<std::vector<float>> turn_at(size_t turn, size_t steps) {
  std::vector<float> a(steps, 0.0f), b(steps, 0.0f);
  // The conditional picks the vector to write to, so each step has exactly one loud angle; a turn
  // of 0 makes angle 1 loud throughout.
  for (size_t k = 0; k < steps; ++k) (k < turn ? a : b)[k] = 1;
  return {a, b};
}

TEST(CameraSwitches, HoldForFourTenthsAndStayOnePointSixApart) {
  // Seen first at 2.0: five steps later the gap is a hair under 0.4, so the sixth switches.
  auto got = switches_from_levels(turn_at(20, 40), {}, 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].angle, 1u);
  EXPECT_EQ(got[1].t, 2.5);
  // Seen first at 0.5: held long enough, but the first switch waits for 1.6 s after the start.
  auto early = switches_from_levels(turn_at(5, 40), {}, 0);
  ASSERT_EQ(early.size(), 2u);
  EXPECT_EQ(early[1].t, 1.6);
  // Silence throughout, or nothing to compare.
  auto silent = switches_from_levels({std::vector<float>(30, 0.0f), std::vector<float>(30, 0.0f)}, {}, 7);
  // Even with no choice at all the list has one entry: angle 0 at the start time.
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_EQ(silent[0].t, 7);
  EXPECT_EQ(silent[0].angle, 0u);
  EXPECT_EQ(switches_from_levels({}, {}, 3).size(), 1u);
  // The opening angle is the first choice, placed at the start.
  auto opening = switches_from_levels(turn_at(0, 10), {}, 2);
  ASSERT_EQ(opening.size(), 1u);
  EXPECT_EQ(opening[0].angle, 1u);
  EXPECT_EQ(opening[0].t, 2);
}

TEST(CameraSwitches, ACandidateInterruptedBySilenceNeverHolds) {
  std::vector<float> a(60, 0.0f), b(60, 0.0f);
  for (size_t k = 0; k < 20; ++k) a[k] = 1;
  // Angle 1 drops out at each step divisible by 3, so it is loud for at most two steps in a row,
  // such as 22 and 23. That is short of the hold, and each gap starts the count again.
  for (size_t k = 20; k < 60; ++k) b[k] = k % 3 == 0 ? 0.0f : 1.0f;
  EXPECT_EQ(switches_from_levels({a, b}, {}, 0).size(), 1u);
}

TEST(AngleLevels, SmoothOverSevenStepsAndScaleByTheNinetiethPercentile) {
  std::vector<float> raw(20, 0.0f);
  // Averaged over seven steps, the single 0.7 gives 0.1 wherever the window reaches step 10.
  raw[10] = 0.7f;
  auto levels = angle_levels({raw, std::vector<float>(25, 0.0f)});
  ASSERT_EQ(levels.size(), 2u);
  ASSERT_EQ(levels[0].size(), 20u);  // cut to the shortest
  // The smoothed peak, 0.1 on steps 7..13, is also the 0.9 quantile (index 17 of 20 sorted).
  EXPECT_FLOAT_EQ(levels[0][10], 1.0f);
  // The window of step 6 covers steps 3 to 9 and misses the spike.
  EXPECT_FLOAT_EQ(levels[0][6], 0.0f);
  // An angle silent throughout has a quantile of 0 and must still come out as 0, not as a division
  // by zero.
  EXPECT_FLOAT_EQ(levels[1][0], 0.0f);
}

// Two mics taking turns: angle A speaks (a tone) for 0–4 s and 8–12 s, B for 4–8 s.
fs::path mic(bool first) {
  std::string expr = first ? "0.5*sin(2*PI*300*t)*lt(mod(t\\,8)\\,4)" : "0.5*sin(2*PI*300*t)*gte(mod(t\\,8)\\,4)";
  return media::testing::shared_media(first ? "mic-a.wav" : "mic-b.wav",
                                      {"-f", "lavfi", "-i", "aevalsrc=" + expr + ":d=12:s=8000", "-c:a", "pcm_s16le"});
}

Json two_mics() {
  // The null offset must read as no shift, since the second voice is expected at 4 s, and the
  // extra key must do no harm.
  return Json::array({Json{{"path", mic(true).string()}, {"durationSec", 12}},
                      Json{{"path", mic(false).string()}, {"offset", nullptr}, {"durationSec", 12}, {"x", 1}}});
}

TEST(MulticamCommands, SwitchAtTheTurnsOfTwoMics) {
  test::TempHome home;
  auto got = call_analysis("multicam_switches", Json{{"angles", two_mics()}, {"start", 0}, {"end", 12}});
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 3u) << got->dump();
  EXPECT_EQ((*got)[0].dump(), R"({"t":0.0,"angle":0})");
  EXPECT_EQ((*got)[1]["angle"], 1);
  // The voice changes at 4 s and must then hold for 0.4 s; the limit of 4.7 leaves room for
  // smoothing over neighbouring steps.
  EXPECT_GE((*got)[1]["t"].get<double>(), 4.0);
  EXPECT_LE((*got)[1]["t"].get<double>(), 4.7);
  EXPECT_EQ((*got)[2]["angle"], 0);
  EXPECT_GE((*got)[2]["t"].get<double>(), 8.0);
  EXPECT_LE((*got)[2]["t"].get<double>(), 8.7);

  auto levels = call_analysis("multicam_levels", Json{{"angles", two_mics()}, {"start", 1}, {"end", 3.05}});
  ASSERT_TRUE(levels) << levels.error();
  ASSERT_EQ(levels->size(), 2u);
  // 2.05 s make 20.5 steps of 0.1 s, and the part step counts as a whole one.
  EXPECT_EQ((*levels)[0].size(), 21u);
  EXPECT_NEAR((*levels)[0][5].get<double>(), 1.0, 1e-3);
  EXPECT_EQ((*levels)[1][5], 0.0);
}

TEST(MulticamCommands, AnswerEmptyRangesAndRefuseBadOnes) {
  test::TempHome home;
  auto empty = call_analysis("multicam_levels", Json{{"angles", two_mics()}, {"start", 5}, {"end", 5}});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->dump(), "[[],[]]");
  EXPECT_EQ(call_analysis("multicam_levels", Json{{"angles", Json::array()}, {"start", 0}, {"end", 9}})->dump(), "[]");
  EXPECT_EQ(call_analysis("multicam_switches", Json{{"angles", Json::array()}, {"start", 4}, {"end", 9}})->dump(),
            R"([{"t":4.0,"angle":0}])");
  auto missing = Json::array({Json{{"path", "/nonexistent/cam.mp4"}, {"durationSec", 3}}});
  // This range ends before it starts, yet the missing file is reported instead of an empty answer.
  EXPECT_EQ(call_analysis("multicam_levels", Json{{"angles", missing}, {"start", 3}, {"end", 1}}).error(),
            media::kMissingFile);
  EXPECT_EQ(call_analysis("multicam_switches", Json{{"angles", missing}, {"start", 0}, {"end", 1}}).error(),
            media::kMissingFile);
  // Caller numbers must not decide the memory.
  for (const char* name : {"multicam_levels", "multicam_switches"})
    EXPECT_EQ(call_analysis(name, Json{{"angles", two_mics()}, {"start", 0}, {"end", 1e12}}).error(), kRangeTooLong);
  auto no_duration = Json::array({Json{{"path", "/a.mp4"}}});
  EXPECT_FALSE(call_analysis("multicam_levels", Json{{"angles", no_duration}, {"start", 0}, {"end", 1}}));
  EXPECT_FALSE(call_analysis("multicam_switches",
                             Json{{"angles", two_mics()}, {"start", 0}, {"end", 1}, {"faces", Json::array({1})}}));
}

}  // namespace
}  // namespace kavra::analysis
