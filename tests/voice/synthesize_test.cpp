// The `synthesize` command through the dispatcher with a stand-in voice pack in
// the data folder, the engine slot's lock, and the tempo pass.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "media/probe.hpp"
#include "support/temp_home.hpp"
#include "voice/engine_slot.hpp"
#include "voice/voice_fixtures.hpp"
#include "voice/wav.hpp"

namespace kavra::voice {
namespace {

using testing::voice_call;

class VoiceSynthesize : public ::testing::Test {
 protected:
  void SetUp() override {
    // The slot outlives a single test, and the last test of this fixture leaves it broken on
    // purpose. Resetting it before and after keeps that state from reaching other tests.
    reset_voice_engine_for_tests();
    folder_ = testing::lay_standin_pack(*voice_models_dir());
  }
  void TearDown() override { reset_voice_engine_for_tests(); }
  static Json args(const std::string& text, const std::string& voice, double speed = 1) {
    return {{"text", text}, {"voiceId", voice}, {"speed", speed}};
  }
  // Constructed with the fixture, before SetUp runs, so the models folder that SetUp asks for
  // already lies in the temporary home.
  test::TempHome home_;
  std::filesystem::path folder_;
};

TEST_F(VoiceSynthesize, WritesA24kMonoWavWithProgress) {
  testing::VoiceProgressLog log;
  auto said = voice_call("synthesize", args("Hi. Bye.", "af_heart", 0.85));
  ASSERT_TRUE(said) << said.error();
  std::filesystem::path path = said->get<std::string>();
  EXPECT_EQ(path.parent_path(), *voice_cache_dir());
  EXPECT_TRUE(path.filename().string().starts_with("voiceover-")) << path;
  EXPECT_EQ(path.extension(), ".wav");

  std::string header;
  auto samples = testing::read_wav_samples(path, &header);
  ASSERT_EQ(samples.size(), 11u * 240u);
  // 0.009 × 0.85 = 0.00765. The file holds 16-bit samples, whose step is about 0.00003, so the
  // tolerance allows roughly three steps of rounding.
  EXPECT_NEAR(samples[0], 0.009f * 0.85f, 1e-4);
  // FFprobe reads it as what it is: 24 kHz sound of 0.11 s.
  auto info = media::probe_file(path);
  ASSERT_TRUE(info) << info.error();
  EXPECT_TRUE(info->hasAudio);
  EXPECT_NEAR(info->durationSec, 0.11, 0.001);
  // The length 6 is needed because the literal contains zero bytes and would otherwise end at the
  // first one. The rate is little-endian: C0 5D is 0x5DC0 = 24000.
  EXPECT_EQ(header.substr(22, 6), std::string("\x01\x00\xC0\x5D\x00\x00", 6));  // mono, 24000 Hz

  auto events = log.of("synthesize", "af_heart");
  // Progress is sent per chunk, and both sentences fit in one, so the only event is already the
  // last.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["percent"], 100.0);
  EXPECT_EQ(events[0]["stage"], "speaking");
}

TEST_F(VoiceSynthesize, AnswersEachFailureWithItsSentence) {
  // A style row takes 256 floats, so 255 is the longest file that still can't fill one.
  testing::write_floats(folder_ / "bf_emma.bin", std::vector<float>(255, 0.1f));
  // The blank text is paired with an unknown voice to pin the order of the checks: the text is
  // looked at before the voice. The case without a speed is refused while the arguments are read,
  // before any speech is made.
  struct Case {
    Json args;
    std::string sentence;
  } cases[] = {
      {args("Hi.", "af_nobody"), "We don't know the voice \"af_nobody\"."},
      {args("  ", "af_nobody"), "There's nothing to say. Type a few words first."},
      {args("Hi.", "bf_emma"), "We couldn't read that voice (the file is too short). Try downloading the voices again."},
      {Json{{"text", "Hi."}, {"voiceId", "af_heart"}}, "invalid args `speed` for command `synthesize`: command synthesize missing required key speed"},
  };
  for (const auto& c : cases) {
    auto said = voice_call("synthesize", c.args);
    ASSERT_FALSE(said) << c.args.dump();
    EXPECT_EQ(said.error(), c.sentence);
  }
}

// Neither call may be answered as busy, and the shared voice means the file name can't depend on
// the voice alone.
TEST_F(VoiceSynthesize, TwoAtOnceGetTwoFiles) {
  ipc::CommandResult a, b;
  std::thread one([&] { a = voice_call("synthesize", args("Hi.", "hf_alpha")); });
  std::thread two([&] { b = voice_call("synthesize", args("Bye.", "hf_alpha")); });
  one.join();
  two.join();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(std::filesystem::exists(a->get<std::string>()));
  EXPECT_TRUE(std::filesystem::exists(b->get<std::string>()));
}

TEST_F(VoiceSynthesize, AHolderThatDiesBreaksTheEngineUntilRestart) {
  try {
    // The lease lives inside the try block, so it is destroyed while the exception unwinds the
    // stack. That is what must mark the slot as broken.
    auto lease = lease_voice_engine(*voice_models_dir());
    ASSERT_TRUE(lease) << lease.error();
    throw std::runtime_error("cut short");
  } catch (const std::runtime_error&) {
  }
  // The pack is complete and the voice is known, so the refusal can only come from the slot.
  auto said = voice_call("synthesize", args("Hi.", "hf_alpha"));
  ASSERT_FALSE(said);
  EXPECT_EQ(said.error(), "The voice engine is busy. Try again.");
}

TEST(VoiceTempo, FitsASecondIntoFourFifths) {
  std::vector<float> tone(24'000);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 24'000.0));
  test::TempDir dir;
  // A tempo of 1.25 shortens the line to 24,000 / 1.25 = 19,200 samples. The path is only for a
  // working file: the result comes back in memory, and the file must be gone afterwards.
  auto fitted = fit_line_to_slot(tone, 1.25, dir / "line.wav");
  ASSERT_TRUE(fitted) << fitted.error();
  EXPECT_NEAR(static_cast<double>(fitted->size()), 19'200.0, 24'000.0 / 30.0);  // 0.8 s, within a frame
  EXPECT_FALSE(std::filesystem::exists(dir / "line.wav"));
  // The tone keeps its loudness (RMS of a 0.5 sine: 0.354).
  double sum = 0;
  // The first and last 0.1 s are left out, so that edge effects of the tempo pass don't count.
  // That is 4,800 samples in all, the number taken off the divisor below.
  for (size_t i = 2'400; i < fitted->size() - 2'400; ++i) sum += (*fitted)[i] * (*fitted)[i];
  EXPECT_NEAR(std::sqrt(sum / static_cast<double>(fitted->size() - 4'800)), 0.354, 0.03);

  auto refused = fit_line_to_slot(tone, -3, dir / "bad.wav");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("We couldn't fit a line into its time (")) << refused.error();
}

}  // namespace
}  // namespace kavra::voice
