#include <gtest/gtest.h>

#include "ai/onnx_session.hpp"
#include "media/media_fixtures.hpp"
#include "reframe/analyze.hpp"
#include "reframe/reframe_fixtures.hpp"
#include "reframe/track_faces.hpp"

namespace kavra::reframe {
namespace {

using namespace testing;

std::vector<float> repeat(std::initializer_list<std::pair<float, int>> runs) {
  std::vector<float> out;
  for (auto [p, n] : runs) out.insert(out.end(), n, p);
  return out;
}

TEST(SpeechSpans, OpenCloseAndDropShortOnes) {
  const double S = 0.032;
  struct Case {
    const char* what;
    std::vector<float> p;
    std::vector<SpeechSpan> spans;
  } cases[] = {
      {"10 quiet windows (0.32 s) close where the quiet began", repeat({{0.6f, 10}, {0.1f, 10}}), {{0, 0.32}}},
      {"a 0.288 s pause stays inside", repeat({{0.6f, 10}, {0.1f, 9}, {0.6f, 10}}), {{0, 29 * S}}},
      {"a 0.224 s burst is dropped", repeat({{0.1f, 3}, {0.6f, 7}, {0.1f, 20}}), {}},
      {"0.35–0.5 neither opens nor closes", repeat({{0.45f, 10}, {0.6f, 10}, {0.4f, 20}}), {{10 * S, 40 * S}}},
  };
  for (auto& c : cases) {
    auto got = speech_spans(c.p, 0, S);
    ASSERT_EQ(got.size(), c.spans.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].start, c.spans[i].start, 1e-9) << c.what;
      EXPECT_NEAR(got[i].end, c.spans[i].end, 1e-9) << c.what;
    }
  }
  EXPECT_NEAR(speech_spans(repeat({{0.9f, 10}}), 5, S)[0].start, 5, 1e-12) << "windows start at the range start";
}

TEST(EnergyVoiceFinder, FollowsItsNoiseFloor) {
  EnergyVoiceFinder f;
  EXPECT_EQ(f.speech_probability(std::vector<float>(512, 0.0f)).value(), 0.0f);
  EXPECT_FLOAT_EQ(f.floor(), 0.0001f);
  float rms4 = 4 * f.floor();
  EXPECT_NEAR(f.speech_probability(std::vector<float>(512, rms4)).value(), 1 / 1.001 - 0.5, 1e-5);
  EXPECT_EQ(f.speech_probability(std::vector<float>(512, 8 * f.floor())).value(), 1.0f);
  EXPECT_EQ(EnergyVoiceFinder().speech_probability({}).value(), 0.0f);
}

TEST(VoicePass, RealVoiceFinderHearsSpeechAndNotSilence) {
  REFRAME_NEEDS(silero_model(), "the voice finder model (run scripts/setup)");
  REFRAME_NEEDS(jfk_speech(), "the speech sample (run scripts/setup)");
  auto silence = media::testing::shared_media("silence.wav", {"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono:d=3"});
  for (auto [file, speech] : {std::pair{jfk_speech(), true}, {silence, false}}) {
    auto session = ai::session_builder(silero_model(), false);
    ASSERT_TRUE(session) << session.error();
    SileroVoiceFinder finder(std::move(*session));
    std::atomic<uint64_t> counter{0};
    auto spans = read_speech_samples(file, 0, 11, finder, nullptr, counter);
    ASSERT_TRUE(spans) << spans.error();
    EXPECT_EQ(counter.load(), 1'000'000u);
    if (!speech) {
      EXPECT_TRUE(spans->empty());
      continue;
    }
    ASSERT_FALSE(spans->empty());
    double total = 0;
    for (auto& s : *spans) total += s.end - s.start;
    EXPECT_GT(total, 5.0);
    EXPECT_LT(spans->back().end, 11.1);
  }
}

TEST(VoicePass, StopsOnCancelAndRefusesABrokenPack) {
  REFRAME_NEEDS(jfk_speech(), "the speech sample (run scripts/setup)");
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  std::atomic<uint64_t> counter{0};
  EnergyVoiceFinder energy;
  EXPECT_EQ(read_speech_samples(jfk_speech(), 0, 11, energy, cancel, counter).error(), kStopped);
  auto session = ai::session_builder(standin_model("voice-broken"), false);
  ASSERT_TRUE(session) << session.error();
  SileroVoiceFinder broken(std::move(*session));
  EXPECT_EQ(read_speech_samples(jfk_speech(), 0, 11, broken, nullptr, counter).error(), kVoiceFinderBroke);
}

}  // namespace
}  // namespace kavra::reframe
