#include <gtest/gtest.h>

#include "captions/audio.hpp"
#include "captions/engine.hpp"
#include "captions/fixtures.hpp"

namespace kavra::captions {
namespace {

using namespace testing;

std::vector<float> jfk_samples() {
  auto decoder = decode_audio(jfk_wav().string(), 0, 11, {});
  EXPECT_TRUE(decoder) << decoder.error();
  auto samples = read_samples(**decoder, 16000 * 20);
  EXPECT_TRUE(samples);
  return *samples;
}

TEST(SpeechEngine, TranscribesTheSpeechSampleIntoTimedTokens) {
  KAVRA_REQUIRE_SPEECH_FIXTURES();
  auto t0 = std::chrono::steady_clock::now();
  tiny_model();
  auto t1 = std::chrono::steady_clock::now();
  auto engine = load_whisper_context(tiny_model());
  auto t2 = std::chrono::steady_clock::now();
  std::cerr << "gen " << std::chrono::duration<double>(t1-t0).count() << " load " << std::chrono::duration<double>(t2-t1).count() << "\n";
  ASSERT_TRUE(engine) << engine.error();
  auto samples = jfk_samples();
  auto t3 = std::chrono::steady_clock::now();
  std::cerr << "decode " << std::chrono::duration<double>(t3-t2).count() << "\n";
  std::vector<int> progress;
  std::vector<std::string> lines;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto tokens = (*engine)->transcribe_with_fallback(
      samples, CaptionLanguage::of(CaptionLanguage::Kind::English), false, [&](int p) { progress.push_back(p); },
      [&](const std::string& t, double, double) { lines.push_back(t); }, cancel);
  std::cerr << "run " << std::chrono::duration<double>(std::chrono::steady_clock::now()-t3).count() << "\n";
  ASSERT_TRUE(tokens) << tokens.error();
  for (auto& t : *tokens) std::cerr << "[" << t.bytes << "] " << t.start << "-" << t.end << "\n";
  std::cerr << "progress " << progress.size() << " lines " << lines.size() << "\n";
}

}  // namespace
}  // namespace kavra::captions
