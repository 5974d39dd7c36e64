/*
 * Drives the speech engine through loading, transcription, language detection and cancelling,
 * using a real speech sample and a tiny generated model. Because that model has random weights,
 * the tests check the shape of results, such as times, order and error sentences, and not the
 * words. The fixture loads a new engine for each test and gives it a shared cancel flag; the load
 * failures are tested without it, as they never get an engine.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "captions/audio.hpp"
#include "captions/engine.hpp"
#include "captions/fixtures.hpp"
#include "captions/vocabulary.hpp"
#include "perf/effective.hpp"

namespace kavra::captions {
namespace {

using namespace testing;

std::vector<float> jfk_samples() {
  // Asks for 11 s, or 176000 samples at 16 kHz; the limit of 20 s when reading leaves room, so the
  // sample isn't cut short.
  auto decoder = decode_audio(jfk_wav().string(), 0, 11, {});
  // EXPECT is used because ASSERT can't appear in a function that returns a value.
  EXPECT_TRUE(decoder) << decoder.error();
  return *read_samples(**decoder, 16000 * 20);
}

class SpeechEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing sample skips and a missing model fails. Either way SetUp returns here and the test
    // body doesn't run, so no test meets an empty engine.
    KAVRA_REQUIRE_SPEECH_FIXTURES();
    use_one_engine_thread();
    auto loaded = load_whisper_context(tiny_model());
    ASSERT_TRUE(loaded) << loaded.error();
    engine = std::move(*loaded);
  }
  std::unique_ptr<SpeechEngine> engine;
  // Shared, so a callback inside a run can set the same flag the engine is watching.
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(SpeechEngineTest, TranscribesSpeechIntoTimedTokensWithProgressAndLiveLines) {
  std::vector<int> progress;
  std::vector<std::tuple<std::string, double, double>> lines;
  auto tokens = engine->transcribe_with_fallback(
      jfk_samples(), CaptionLanguage::of(CaptionLanguage::Kind::English), false,
      [&](int p) { progress.push_back(p); },
      [&](const std::string& t, double s, double e) { lines.emplace_back(t, s, e); }, cancel);
  ASSERT_TRUE(tokens) << tokens.error();
  ASSERT_FALSE(tokens->empty());
  for (const auto& t : *tokens) {
    EXPECT_FALSE(t.bytes.empty());
    EXPECT_GE(t.start, 0.0);
    EXPECT_LE(t.end, 11.0);  // never past the last sample
  }
  EXPECT_FALSE(progress.empty());
  ASSERT_FALSE(lines.empty());
  EXPECT_LE(std::get<1>(lines[0]), std::get<2>(lines[0]));
  EXPECT_LE(std::get<2>(lines.back()), 11.0);
  // The tests expect the run to be on the processor, and both the performance report and the
  // engine itself must say so.
  EXPECT_EQ(perf::captions_engine(), "processor");
  EXPECT_FALSE(engine->on_graphics_card());
}

TEST_F(SpeechEngineTest, StopsWhenTheCancelFlagIsSet) {
  auto samples = jfk_samples();
  // Set before the call, so the run has to end with the stop message even though it has valid
  // samples.
  cancel->store(true);
  auto before = engine->transcribe_with_fallback(samples, CaptionLanguage::auto_(), false, nullptr, nullptr, cancel);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), "Captions stopped.");
  // Set from inside the run: the library stops between its steps.
  cancel->store(false);
  // The first progress report sets the flag, so this also needs the engine to report progress
  // before it finishes.
  auto during = engine->transcribe_with_fallback(
      samples, CaptionLanguage::of(CaptionLanguage::Kind::English), false, [&](int) { cancel->store(true); }, nullptr,
      cancel);
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error(), "Captions stopped.");
  // Uses a new flag because the callback above left the shared one set, and the stop message could
  // then hide the error for empty input.
  auto empty = engine->transcribe_with_fallback({}, CaptionLanguage::auto_(), false, nullptr, nullptr,
                                                std::make_shared<std::atomic<bool>>(false));
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().starts_with("The speech engine stopped unexpectedly ("));
}

TEST_F(SpeechEngineTest, DetectsLanguagesHighestFirst) {
  auto found = engine->detect_language(jfk_samples());
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 5u);
  for (size_t i = 1; i < found->size(); ++i) EXPECT_GE((*found)[i - 1].second, (*found)[i].second);
  // Every detected code must be one parse_language accepts, or a detection could name a language
  // the captions can't be set to.
  for (const auto& [code, p] : *found) EXPECT_TRUE(parse_language(code)) << code;
}

TEST_F(SpeechEngineTest, VocabularyWithAPromptStillRuns) {
  // The vocabulary is process-wide. It is combined here with Hinglish, which has a prompt of its
  // own, and cleared before the result is checked so that a failure doesn't leave it set for later
  // tests.
  set_caption_vocabulary("Rozovav, Kavra");
  auto tokens = engine->transcribe_with_fallback(jfk_samples(), CaptionLanguage::of(CaptionLanguage::Kind::Hinglish),
                                                 true, nullptr, nullptr, cancel);
  set_caption_vocabulary("");
  EXPECT_TRUE(tokens) << tokens.error();
}

TEST(SpeechEngineLoad, ABadModelFileGivesASentenceNotACrash) {
  KAVRA_REQUIRE_SPEECH_FIXTURES();
  auto folder = scratch_dir() / "damaged";
  std::filesystem::create_directories(folder);
  // A catalogue model whose bytes changed: caught by its digest before loading.
  auto damaged = folder / kTinyModelFile;
  std::filesystem::copy_file(tiny_model(), damaged, std::filesystem::copy_options::overwrite_existing);
  {
    // The inner block closes the file, so the changed bytes are on disk before loading. Writing at
    // offset 4 leaves the leading magic number and the file size as they were, so only the digest
    // shows the damage.
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    f.write("\x7f\x7f\x7f\x7f", 4);  // a vocabulary size past all reason
  }
  auto loaded = load_whisper_context(damaged);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(),
            "We couldn't load the captions AI pack (the file is damaged: its checksum is wrong). Try downloading it "
            "again.");
  // A file that is no model at all: the library's own reason.
  auto junk = folder / "ggml-not-a-model.bin";
  { std::ofstream(junk) << "not a model"; }
  // This name isn't in the catalogue, so there is no digest to compare and the file reaches the
  // library, which rejects its first bytes.
  loaded = load_whisper_context(junk);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("We couldn't load the captions AI pack (")) << loaded.error();
  EXPECT_NE(loaded.error().find("bad magic"), std::string::npos) << loaded.error();
  EXPECT_FALSE(load_whisper_context(folder / "missing.bin"));
}

}  // namespace
}  // namespace kavra::captions
