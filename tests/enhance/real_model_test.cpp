// The voice clean-up with the real RNNoise model, measured on speech whose
// answer is known: espeak-ng speech under pink noise, after two seconds of
// the noise alone.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "enhance/voice_clean.hpp"
#include "media/media_fixtures.hpp"
#include "setup_models/voice_model.hpp"
#include "support/shared_files.hpp"
#include "support/temp_home.hpp"
#include "util/subprocess.hpp"

namespace kavra::enhance {
namespace {

namespace fs = std::filesystem;

// In seconds, and tied to the adelay of 2000 milliseconds in the mix below: changing one without
// the other would measure speech as noise.
constexpr double kNoiseOnly = 2.0;

// Mean square level in dB of a stretch of a file, mixed to mono.
double level_db(const fs::path& file, double from, double to) {
  // Both times stand before -i, so they are positions in the input file. The output is raw 32-bit
  // floats, four bytes a sample.
  auto run = run_subprocess({.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-ss", std::to_string(from), "-to",
                                      std::to_string(to), "-i", file.string(), "-ac", "1", "-ar", "16000", "-f",
                                      "f32le", "pipe:1"}});
  // NAN makes the comparisons in the test false, so a failed or empty decode fails the test
  // instead of passing as silence.
  if (!run || !run->ok() || run->out.size() < 4) return NAN;
  size_t n = run->out.size() / 4;
  const float* s = reinterpret_cast<const float*>(run->out.data());
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += double(s[i]) * s[i];
  // Full scale is 0 dB, and a steady sample value of 0.1 has a mean square of 0.01, or -20 dB. The
  // small constant keeps digital silence at -120 dB instead of minus infinity.
  return 10 * std::log10(sum / double(n) + 1e-12);
}

struct Loudness {
  double integrated = NAN;  // LUFS
  double true_peak = NAN;   // dBTP
};

// Integrated loudness and true peak by FFmpeg's EBU R128 meter.
Loudness measure_loudness(const fs::path& file) {
  // The meter prints its summary to stderr at the normal log level, so unlike level_db this run
  // must not lower the log level.
  auto run = run_subprocess({.argv = {"ffmpeg", "-hide_banner", "-nostats", "-i", file.string(), "-af",
                                      "ebur128=peak=true", "-f", "null", "-"}});
  if (!run) return {};
  std::string err = run->err;
  // Searching from the end finds the closing summary, and the patterns below are applied from
  // there on, clear of earlier per-frame readings.
  size_t summary = err.rfind("Integrated loudness:");
  if (summary == std::string::npos) return {};
  std::string tail = err.substr(summary);
  Loudness out;
  std::smatch m;
  if (std::regex_search(tail, m, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)"))) out.integrated = std::stod(m[1]);
  if (std::regex_search(tail, m, std::regex(R"(True peak:\s+Peak:\s+(-?[0-9.]+|-inf) dBFS)")))
    out.true_peak = m[1] == "-inf" ? -INFINITY : std::stod(m[1]);
  return out;
}

TEST(VoiceCleanRealModel, StrongTakesTheNoiseDownAndSetsSocialLoudness) {
  auto model = test::shared_model("sh.rnnn");
  if (!model) GTEST_SKIP() << test::shared_missing("sh.rnnn");
  if (!run_subprocess({.argv = {"espeak-ng", "--version"}})) GTEST_SKIP() << "espeak-ng is missing: run scripts/setup";
  test::TempDir dir;
  const std::string text =
      "Welcome back to the show. Today we talk about cleaning up the sound of a podcast, so every voice is clear "
      "and easy to follow.";
  auto spoken = run_subprocess({.argv = {"espeak-ng", "-v", "en-us", "-w", (dir / "speech.wav").string(), text}});
  ASSERT_TRUE(spoken && spoken->ok());
  const fs::path noisy = dir / "noisy.wav";
  // normalize=0 adds speech and noise at their own levels; amix would otherwise scale the inputs
  // down. The speech is padded to 12 seconds to match the noise.
  media::testing::make_media(
      noisy, {"-i", (dir / "speech.wav").string(), "-f", "lavfi", "-i", "anoisesrc=d=12:c=pink:a=0.08:r=22050",
              "-filter_complex", "[0:a]adelay=2000,apad=whole_dur=12[s];[s][1:a]amix=inputs=2:normalize=0", "-ar",
              "48000", "-ac", "1"});
  const double end = 9.0;  // inside the speech

  fs::create_directories(dir / "models");
  fs::copy_file(*model, dir / "models" / "sh.rnnn");
  // Turned off so the result depends on the copied model alone, and turned on again before the
  // first assertion, which could leave the test early.
  setup_models::set_voice_model_download_for_tests(false);
  auto done = enhance_audio_job(noisy, 0, 12, {VoiceStrength::Strong, std::nullopt, false}, dir / "models",
                                dir / "enhanced", nullptr);
  setup_models::set_voice_model_download_for_tests(true);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->usedVoiceModel);

  // Noise level minus speech level, so a gain applied to the whole file cancels out. Noise at -30
  // dB and speech at -20 dB give -10, and the cleaned file must then reach -16 or lower. The
  // margins keep both windows, 0.2 to 1.8 and 2.5 to 9 seconds, clear of the point where speech
  // begins.
  const double before = level_db(noisy, 0.2, kNoiseOnly - 0.2) - level_db(noisy, kNoiseOnly + 0.5, end);
  const double after = level_db(done->outputPath, 0.2, kNoiseOnly - 0.2) - level_db(done->outputPath, kNoiseOnly + 0.5, end);
  EXPECT_LE(after, before - 6) << "noise relative to speech: " << before << " dB before, " << after << " dB after";
  const double input = measure_loudness(noisy).integrated;
  const Loudness out = measure_loudness(done->outputPath);
  const double lufs = out.integrated;
  EXPECT_NEAR(lufs, -14, 1.5) << "integrated loudness " << lufs << " LUFS";
  EXPECT_LE(out.true_peak, -1.5) << "true peak " << out.true_peak << " dBTP";
  EXPECT_GT(lufs, input + 2) << "louder than the recording (" << input << " LUFS)";
}

}  // namespace
}  // namespace kavra::enhance
