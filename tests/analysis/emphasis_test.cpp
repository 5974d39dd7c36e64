#include "analysis/emphasis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "analysis_support.hpp"

namespace kavra::analysis {
namespace {

// A 200 Hz tone at `base`, raised to `peak` for 0.1 s around each time in `bursts`.
std::vector<float> tone(double seconds, float base, float peak, std::vector<double> bursts) {
  std::vector<float> out(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / 16000;
    float amp = base;
    for (double b : bursts)
      if (std::fabs(t - b) < 0.05) amp = peak;
    out[i] = amp * static_cast<float>(std::sin(2 * std::numbers::pi * 200 * t));
  }
  return out;
}

TEST(FindEmphasis, NeedsMoreThanEightyFrames) {
  for (double seconds : {0.79, 0.80}) EXPECT_TRUE(find_emphasis(tone(seconds, 0.01f, 0.5f, {0.4}), 0).empty());
}

TEST(FindEmphasis, FindsALoudMomentOnTheSourceTimeline) {
  auto got = find_emphasis(tone(6, 0.02f, 0.4f, {2.5}), 60);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NEAR(got[0].t, 62.5, 0.05);  // within the burst
  EXPECT_EQ(got[0].strength, 1.0f);  // a 26 dB rise
  EXPECT_TRUE(find_emphasis(tone(6, 0.02f, 0.02f, {}), 0).empty());
}

TEST(FindEmphasis, MapsScoresToStrengths) {
  const std::vector<std::pair<float, float>> cases{{6, 0.3f}, {12, 0.8f}, {18, 1}, {30, 1}, {7.5f, 0.425f}};
  for (auto [score, want] : cases) EXPECT_NEAR(emphasis_strength(score), want, 1e-6) << score;
}

TEST(FindEmphasis, KeepsTheStrongestMomentsApart) {
  auto frames = [](const std::vector<EmphasisCandidate>& list) {
    std::vector<size_t> out;
    for (auto& c : list) out.push_back(c.frame);
    return out;
  };
  EXPECT_EQ(frames(space_candidates({{100, 10}, {220, 10}})), (std::vector<size_t>{100}));
  EXPECT_EQ(frames(space_candidates({{300, 7}, {150, 12}})), (std::vector<size_t>{150, 300}));
  EXPECT_EQ(frames(space_candidates({{299, 7}, {150, 12}})), (std::vector<size_t>{150}));
  EXPECT_EQ(frames(space_candidates({{400, 9}, {250, 8}, {100, 9.5f}})), (std::vector<size_t>{100, 250, 400}));
}

TEST(FindEmphasis, ReadsThePitchOfAVoicedWindow) {
  auto voiced = tone(1, 0.3f, 0.3f, {});
  auto pitch = estimate_pitch(voiced, 16000, 160, 50);
  ASSERT_TRUE(pitch);
  EXPECT_NEAR(*pitch, 200, 1);
  EXPECT_FALSE(estimate_pitch(std::vector<float>(16000, 0.0f), 16000, 160, 50));
  EXPECT_FALSE(estimate_pitch(voiced, 16000, 160, 100));  // only 320 samples left in the window
}

TEST(DetectEmphasis, AnswersMomentsOfARealRecording) {
  test::TempHome home;
  auto file = media::testing::shared_media(
      "emphasis.wav", {"-f", "lavfi", "-i", "aevalsrc=(0.02+0.38*lt(abs(t-2.5)\\,0.05))*sin(2*PI*200*t):d=6:s=16000",
                       "-c:a", "pcm_s16le"});
  auto got = testing::call_analysis("detect_emphasis",
                                    Json{{"path", file.string()}, {"inPoint", 1}, {"outPoint", 6}});
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 1u) << got->dump();
  EXPECT_EQ((*got)[0].begin().key(), "t");
  EXPECT_NEAR((*got)[0]["t"].get<double>(), 2.5, 0.05);
}

}  // namespace
}  // namespace kavra::analysis
