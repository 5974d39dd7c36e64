#include "analysis/emphasis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// Talk without words: phrases of 5 to 9 syllables (0.18 s of a 150 Hz voice
// with its harmonics, 0.07 s apart, each a little louder or softer), 0.6 s
// pauses between phrases. The syllables numbered in `raised` are 10 dB
// louder; `raised_at` receives their middles.
std::vector<float> talk(double seconds, const std::vector<int>& raised = {}, std::vector<double>* raised_at = nullptr) {
  std::vector<float> out(static_cast<size_t>(seconds * 16000), 0.0f);
  uint32_t state = 7;
  auto next = [&] { return static_cast<double>((state = state * 1664525u + 1013904223u) >> 8) / 16777216.0; };
  double t = 0.5;
  int count = 0;
  while (t < seconds - 3) {
    const int syllables = 5 + static_cast<int>(next() * 5);
    for (int k = 0; k < syllables; ++k, t += 0.25, ++count) {
      double gain = 0.1 * std::pow(10.0, (next() - 0.5) * 4 / 20);  // ±2 dB
      if (std::find(raised.begin(), raised.end(), count) != raised.end()) {
        gain *= 3.1623;
        if (raised_at) raised_at->push_back(t + 0.09);
      }
      const size_t from = static_cast<size_t>(t * 16000), n = static_cast<size_t>(0.18 * 16000);
      for (size_t i = 0; i < n && from + i < out.size(); ++i) {
        const double x = static_cast<double>(i) / 16000, shape = std::sin(std::numbers::pi * i / n);
        double v = 0;
        for (int h = 1; h <= 4; ++h) v += std::sin(2 * std::numbers::pi * 150 * h * x) / h;
        out[from + i] = static_cast<float>(gain * shape * v);
      }
    }
    t += 0.6;
  }
  return out;
}

TEST(FindEmphasis, APhraseAfterAPauseIsNoEmphasis) {
  // Measured against the pauses, every phrase start rose; measured against
  // the voice itself, even talk has nothing to stress.
  EXPECT_TRUE(find_emphasis(talk(60), 0).empty());
}

TEST(FindEmphasis, FindsRaisedWordsOnTheSourceTimeline) {
  std::vector<double> raised;
  auto got = find_emphasis(talk(45, {20, 60, 100}, &raised), 60);
  ASSERT_EQ(raised.size(), 3u);
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(got[i].t, 60 + raised[i], 0.2);
    EXPECT_GT(got[i].strength, 0.3f);  // about 10 dB: well inside the range, not at its top
    EXPECT_LT(got[i].strength, 1.0f);
  }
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
  // Syllables four a second in phrases of 1.5 s, one of them 10 dB louder at 4.6 s.
  auto file = media::testing::shared_media(
      "emphasis-talk.wav",
      {"-f", "lavfi", "-i",
       "aevalsrc=0.05*(1+2.1623*lt(abs(t-4.6)\\,0.1))*gt(sin(2*PI*4*t)\\,0.3)*lt(mod(t\\,2)\\,1.5)"
       "*sin(2*PI*180*t):d=10:s=16000",
       "-c:a", "pcm_s16le"});
  auto got = testing::call_analysis("detect_emphasis",
                                    Json{{"path", file.string()}, {"inPoint", 1}, {"outPoint", 10}});
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 1u) << got->dump();
  EXPECT_EQ((*got)[0].begin().key(), "t");
  EXPECT_NEAR((*got)[0]["t"].get<double>(), 4.6, 0.15);
}

}  // namespace
}  // namespace kavra::analysis
