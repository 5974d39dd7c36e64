/*
 * Tests beat detection from the bottom up: the onset envelope, the tempo, the period around each
 * frame and the tracked beats, then the cached form and the whole command. The lower steps work on
 * made-up envelopes with known answers and measure periods in frames, while the command answers in
 * beats per minute and seconds. Command tests run on generated clicks under a temporary home, so
 * their cache starts empty.
 */
#include "analysis/beats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "analysis_support.hpp"
#include "media/cache_key.hpp"
#include "media/ffmpeg_tool.hpp"

namespace kavra::analysis {
namespace {

namespace fs = std::filesystem;
using testing::call_analysis;

TEST(BeatTracking, NeedsAboutFourSecondsForATempo) {
  // This is 173 * 512 samples, just enough for 172 envelope values. Removing one sample below
  // leaves 171, which puts the two cases on either side of the limit.
  std::vector<float> noise(88576);
  uint32_t state = 1;
  // A small generator with a fixed start, so every run gets the same noise. Unsigned arithmetic
  // wraps at 32 bits by definition, and the top 24 bits divided by 2^24 less 0.5 lie from -0.5 up
  // to just under 0.5.
  for (float& s : noise) s = static_cast<float>((state = state * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
  auto full = onset_envelope(noise);
  EXPECT_EQ(full.size(), 172u);
  EXPECT_GT(beats_from_envelope(full).bpm, 0);
  noise.pop_back();
  auto short_one = onset_envelope(noise);
  EXPECT_EQ(short_one.size(), 171u);
  auto none = beats_from_envelope(short_one);
  // Too short an envelope is answered with a tempo of 0 and no beats, not with an error.
  EXPECT_EQ(none.bpm, 0);
  EXPECT_TRUE(none.beats.empty());
}

TEST(BeatTracking, TurnsPeriodsAndFramesIntoMusicalUnits) {
  // At 22050 / 512, about 43.07 frames a second, 60 * 43.07 / 21.5 is 120.18, which is rounded to
  // one decimal.
  EXPECT_EQ(bpm_of_period(21.5), 120.2);
  EXPECT_EQ(bpm_of_period(12), 215.3);
  EXPECT_NEAR(43 / kFramesPerSecond, 0.998457, 2e-6);
}

TEST(BeatTracking, DropsBeatsMoreThanHalfAPeriodBeforeTheFirstStrongOnset) {
  // The first value above 1.0 counts, at frame 100, not the stronger one at 150. Half of the
  // period of 20 is 10, so the limit is frame 90: 90 itself stays and 89 goes.
  std::vector<float> env(200, 0.5f);
  env[100] = 1.5f;
  env[150] = 3.0f;
  EXPECT_EQ(drop_early_beats({70, 89, 90, 110}, env, 20), (std::vector<size_t>{90, 110}));
  env[100] = env[150] = 1.0f;  // never above 1.0: nothing is dropped
  EXPECT_EQ(drop_early_beats({70, 89, 90, 110}, env, 20), (std::vector<size_t>{70, 89, 90, 110}));
}

TEST(BeatTracking, TheLastOfEqualScoresEndsTheBeats) {
  // All scores are equal in silence, so the last frame, 99, is chosen, and no earlier beat is
  // joined to it.
  EXPECT_EQ(track_beats(std::vector<float>(100, 0.0f), 20), (std::vector<size_t>{99}));
}

TEST(BeatTracking, FindsPeriodsThatFallBetweenFramesNotTheirDouble) {
  // Onsets every 21.5 frames land alternately 21 and 22 frames apart; only
  // their double, 43, falls on whole frames.
  for (double period : {21.5, 14.5, 33.25}) {
    std::vector<float> pulses(3000, 0.0f);
    for (double f = 5; f < static_cast<double>(pulses.size()); f += period)
      pulses[static_cast<size_t>(std::lround(f))] = 3;
    // Two percent of 21.5 is 0.43 frames, so neither neighbour, 21 or 22, nor the double, 43,
    // would pass.
    EXPECT_NEAR(estimate_tempo(pulses), period, period * 0.02) << period;
  }
  // A ramp has no beat: any period in range will do, and beats still ascend.
  std::vector<float> ramp(600);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) * 0.001f;
  double p = estimate_tempo(ramp);
  // These limits in frames are roughly 202 and 55 beats a minute.
  EXPECT_GE(p, 12.8);
  EXPECT_LE(p, 47);
  auto beats = track_beats(ramp, p);
  for (size_t i = 1; i < beats.size(); ++i) EXPECT_GT(beats[i], beats[i - 1]);
}

TEST(BeatTracking, FollowsATempoChange) {
  // 20 s at a period of 26 frames, then 20 s at 19.5.
  std::vector<float> env(1720, 0.0f);
  std::vector<size_t> truth;
  for (double f = 10; f < 860; f += 26) truth.push_back(static_cast<size_t>(std::lround(f)));
  // Continues from the last beat of the first part, at frame 842, so the next falls at 861.5 and
  // the change of tempo leaves no odd gap.
  for (double f = truth.back() + 19.5; f < 1715; f += 19.5) truth.push_back(static_cast<size_t>(std::lround(f)));
  for (size_t f : truth) env[f] = 4;
  const double period = estimate_tempo(env);
  // The overall period is the starting point for the local ones. Frames 300 and 1500 are read
  // because both lie well away from the change near 860.
  auto periods = local_periods(env, period);
  EXPECT_NEAR(periods[300], 26, 0.6);
  EXPECT_NEAR(periods[1500], 19.5, 0.6);
  auto beats = track_beats(env, periods);
  // A beat counts when it is within one frame of a true one. One is added on either side instead
  // of subtracted, since taking 1 from an unsigned 0 would wrap.
  size_t hits = 0;
  for (size_t b : beats)
    hits += std::any_of(truth.begin(), truth.end(), [&](size_t t) { return b + 1 >= t && b <= t + 1; });
  EXPECT_GE(hits, truth.size() * 95 / 100);
  // Limits the extra beats, as a tracker that marked every frame would otherwise score full hits.
  EXPECT_LE(beats.size(), truth.size() + 2);
}

TEST(BeatCache, ReadsBothShapesAndNamesTheLength) {
  // Unknown keys such as "x" are ignored. The other accepted shape is a two-element array with the
  // tempo first and the beats second, and an array of three is refused.
  auto object = beats_from_json(Json::parse(R"({"beats": [0.5, 1], "bpm": 120, "x": 1})"));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->bpm, 120);
  EXPECT_EQ(object->beats, (std::vector<double>{0.5, 1}));
  EXPECT_TRUE(beats_from_json(Json::parse(R"([90.5, [1]])")));
  EXPECT_FALSE(beats_from_json(Json::parse(R"({"bpm": 120})")));
  EXPECT_FALSE(beats_from_json(Json::parse(R"([1, 2, 3])")));
  EXPECT_EQ(beats_to_json({120.2, {0.5}}).dump(), R"({"bpm":120.2,"beats":[0.5]})");
  EXPECT_EQ(beats_cache_name("k", std::nullopt), "k-all-v2.json");
  // The length is named in whole milliseconds, so 12.3456 s rounds to 12346. A negative length
  // becomes the 0.01 s minimum, hence 10.
  EXPECT_EQ(beats_cache_name("k", 12.3456), "k-12346-v2.json");
  EXPECT_EQ(beats_cache_name("k", -1), "k-10-v2.json");
}

// 20 s of sharp clicks: a 1 kHz tone dying away within a few milliseconds,
// so each onset sits in one analysis frame.
fs::path clicks(int bpm) {
  // The comma is escaped because a bare one would end the filter. At 120 beats a minute the
  // expression restarts every 0.5 s, and with it the tone and its decay.
  const std::string m = "mod(t\\," + std::to_string(60.0 / bpm) + ")";
  return media::testing::shared_media(
      "sharp-clicks" + std::to_string(bpm) + ".wav",
      {"-f", "lavfi", "-i", "aevalsrc=0.8*sin(2*PI*1000*" + m + ")*exp(-" + m + "*400):d=20:s=22050", "-c:a",
       "pcm_s16le"});
}

TEST(DetectBeats, FindsTheTempoAndTheBeatsOfSharpClicks) {
  test::TempHome home;
  for (int bpm : {75, 140, 170}) {
    auto got = call_analysis("detect_beats", Json{{"path", clicks(bpm).string()}, {"durationSec", 20}});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->begin().key(), "bpm");
    EXPECT_NEAR((*got)["bpm"].get<double>(), bpm, bpm * 0.02) << bpm;
    // Nearly every click has a beat within 70 ms, and there is no other beat.
    const double period = 60.0 / bpm;
    size_t on_click = 0;
    for (const Json& b : (*got)["beats"]) {
      // The remainder is the time since the last click, so a beat just before a click needs the
      // other side: with a period of 0.8 s, a beat at 0.78 s is 0.02 s away, not 0.78.
      const double t = b.get<double>(), off = std::fmod(t, period);
      on_click += std::min(off, period - off) <= 0.07;
    }
    // At 75 beats a minute this is 20 / 0.8 = 25 clicks, of which 22 must be found.
    const size_t clicks_heard = static_cast<size_t>(20 / period);
    EXPECT_GE(on_click, clicks_heard * 9 / 10) << bpm << ": " << got->dump();
    EXPECT_LE((*got)["beats"].size(), clicks_heard + 1) << bpm;
    EXPECT_EQ(on_click, (*got)["beats"].size()) << bpm;
  }
}

TEST(DetectBeats, CachesEachLengthSeparatelyAndOnlyCleanRuns) {
  test::TempHome home;
  auto file = clicks(120);
  testing::AnalysisEventLog log("analysis://progress");
  auto whole = call_analysis("detect_beats", Json{{"path", file.string()}});
  ASSERT_TRUE(whole) << whole.error();
  auto seen = log.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.size(), 1u);  // without a length there is no share to tell until the end
  EXPECT_EQ(seen.back()["percent"], 100.0);
  const auto key = *media::media_cache_key(file);
  EXPECT_TRUE(fs::exists(home.cache() / "beats" / (key + "-all-v2.json")));
  {
    // With FFmpeg out of reach, a result can only come from the cache. A null length must find the
    // same entry as a missing one, and a hit still sends its single 100 percent.
    media::testing::NoFfmpeg gone;
    testing::AnalysisEventLog hit("analysis://progress");
    auto again = call_analysis("detect_beats", Json{{"path", file.string()}, {"durationSec", nullptr}});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *whole);
    ASSERT_EQ(hit.seen().size(), 1u);
    EXPECT_EQ(hit.seen()[0]["percent"], 100.0);
    // A partial length is its own analysis, never the whole file's.
    EXPECT_EQ(call_analysis("detect_beats", Json{{"path", file.string()}, {"durationSec", 5}}).error(),
              media::kMissingFfmpeg);
  }
  {
    testing::FakeFfmpeg failing("head -c 400000 /dev/zero; exit 1");
    auto partial = call_analysis("detect_beats", Json{{"path", file.string()}, {"durationSec", 5}});
    ASSERT_TRUE(partial) << partial.error();
    EXPECT_FALSE(fs::exists(home.cache() / "beats" / (key + "-5000-v2.json")));
  }
  EXPECT_EQ(call_analysis("detect_beats", Json{{"path", "/nonexistent/m.wav"}}).error(), media::kMissingFile);
}

}  // namespace
}  // namespace kavra::analysis
