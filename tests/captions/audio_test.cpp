/*
 * Checks how speech is read from media through FFmpeg as mono 16 kHz float samples. A range and an
 * optional denoise model folder become a command line; decode_audio starts it, read_samples pulls
 * samples until an empty result marks the end, and finish_decoder stops the process and clears the
 * handle. The denoise model is looked up from the speech model's path, and a simpler filter stands
 * in when it is absent. Tests on real speech skip themselves when their sample is missing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "captions/audio.hpp"
#include "captions/fixtures.hpp"
#include "media/ffmpeg_tool.hpp"
#include "setup_models/fake_model_server.hpp"
#include "support/shared_files.hpp"
#include "support/temp_home.hpp"
#include "util/atomic_write.hpp"

namespace kavra::captions {
namespace {

using namespace testing;

// Gives the value following the first occurrence of the flag. The loop stops one short of the end,
// so a flag in last place counts as having no value.
std::string after(const std::vector<std::string>& argv, const std::string& flag) {
  for (size_t i = 0; i + 1 < argv.size(); ++i)
    if (argv[i] == flag) return argv[i + 1];
  return "<none>";
}

TEST(SpeechAudio, BuildsTheFfmpegArguments) {
  auto c = speech_decode_command("/m/a.mp4", -2.5, 10, "/data/models/audio");
  EXPECT_EQ(after(c.argv, "-ss"), "0.000");
  EXPECT_EQ(after(c.argv, "-t"), "12.500");
  // The model is named without a folder, so the command works only when run from cwd. A second of
  // silence is added ahead of the filters and atrim cuts the result back to the -t length, so the
  // padding does not lengthen the output.
  EXPECT_EQ(after(c.argv, "-af"), "apad=pad_dur=1,highpass=f=80,arnndn=m=sh.rnnn,atrim=end=12.500");
  EXPECT_EQ(c.cwd, "/data/models/audio");
  EXPECT_EQ(c.argv.back(), "pipe:1");
  // These ten arguments fix the sample format that read_samples relies on: one channel, 16000
  // samples a second, 32-bit little-endian floats.
  EXPECT_EQ(std::vector<std::string>(c.argv.end() - 10, c.argv.end()),
            (std::vector<std::string>{"-vn", "-sn", "-dn", "-ac", "1", "-ar", "16000", "-f", "f32le", "pipe:1"}));

  // An empty folder means no model: afftdn takes the place of arnndn, no working folder is needed,
  // and -t is 3 - 1.25 = 1.750.
  c = speech_decode_command("/m/a.mp4", 1.25, 3, "");
  EXPECT_EQ(after(c.argv, "-af"), "highpass=f=80,afftdn=nr=12:nf=-30");
  EXPECT_EQ(after(c.argv, "-ss"), "1.250");
  EXPECT_EQ(after(c.argv, "-t"), "1.750");
  EXPECT_TRUE(c.cwd.empty());
  // No range: no "-t".
  EXPECT_EQ(after(speech_decode_command("/m/a.mp4", 5, 5, "").argv, "-t"), "<none>");
}

// The model is expected in an "audio" folder next to the speech model's own folder. m.bin is never
// created here, so only its path matters.
TEST(SpeechAudio, FindsTheDenoiseModelBesideTheSpeechModels) {
  auto root = scratch_dir() / "rnnoise-find";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "whisper");
  std::filesystem::create_directories(root / "audio" / "sh.rnnn");  // a folder counts as absent
  EXPECT_TRUE(rnnoise_folder_for(root / "whisper" / "m.bin").empty());
  std::filesystem::remove(root / "audio" / "sh.rnnn");
  { std::ofstream(root / "audio" / "sh.rnnn") << "model"; }
  EXPECT_EQ(rnnoise_folder_for(root / "whisper" / "m.bin"), root / "audio");
  // A bare file name has no folder to start from.
  EXPECT_TRUE(rnnoise_folder_for("m.bin").empty());
}

TEST(SpeechAudio, DecodesARangeOfRealSpeech) {
  if (!std::filesystem::exists(jfk_wav())) GTEST_SKIP() << "speech sample missing";
  auto decoder = decode_audio(jfk_wav().string(), 2, 5, {});
  ASSERT_TRUE(decoder) << decoder.error();
  auto first = read_samples(**decoder, 16000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 16000u);
  // Asks for more than is left: 3 s hold 48000 samples and 16000 are gone, so about 32000 come
  // back. The tolerance of 400 samples is 25 ms.
  auto rest = read_samples(**decoder, 16000 * 10);
  ASSERT_TRUE(rest);
  EXPECT_NEAR(static_cast<double>(rest->size()), 32000, 400);
  float peak = 0;
  for (float s : *rest) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.05f);
  // Reading past the end is a success with no samples, not an error.
  EXPECT_TRUE(read_samples(**decoder, 100)->empty());
  finish_decoder(*decoder);
  EXPECT_FALSE(*decoder);
}

// The voice clean-up model is fetched only against the catalogue's digest;
// once in place, speech is read through FFmpeg's RNNoise filter with it.
TEST(SpeechAudio, TheRealVoiceModelIsFetchedByItsDigestAndCleansSpeech) {
  auto model = kavra::test::shared_model("sh.rnnn");
  if (!model) GTEST_SKIP() << kavra::test::shared_missing("sh.rnnn");
  if (!std::filesystem::exists(jfk_wav())) GTEST_SKIP() << "speech sample missing";
  auto bytes = read_file(*model);
  ASSERT_TRUE(bytes);
  kavra::testing::FakeModelServer server;
  // The mirror address is followed by the original host and path, so the fake server has to hold
  // the file under exactly this path.
  server.put("/m/github.com/GregorR/rnnoise-models/raw/master/somnolent-hogwash-2018-09-01/sh.rnnn", {*bytes});
  kavra::test::ScopedEnv env;
  env.set("KAVRA_MODEL_MIRROR", server.url("/m"));
  kavra::test::TempDir root;
  const auto whisper = root / "models" / "whisper";
  std::filesystem::create_directories(whisper);

  ASSERT_TRUE(setup_models::ensure_voice_model(root / "models" / "audio"));
  EXPECT_EQ(read_file(root / "models" / "audio" / "sh.rnnn"), bytes);
  // Checked before decoding, because without the model the fallback filter would also give audible
  // speech and the checks below would prove nothing about it.
  ASSERT_EQ(rnnoise_folder_for(whisper / "m.bin"), root / "models" / "audio");

  auto decoder = decode_audio(jfk_wav().string(), 2, 5, whisper / "m.bin");
  ASSERT_TRUE(decoder) << decoder.error();
  auto samples = read_samples(**decoder, 16000 * 10);
  ASSERT_TRUE(samples);
  EXPECT_NEAR(static_cast<double>(samples->size()), 48000, 400);
  float peak = 0;
  for (float s : *samples) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.05f) << "the speech survives the clean-up";
  finish_decoder(*decoder);
}

// The range holds 420 x 16000 = 6,720,000 samples and only 1600 are read, so finish_decoder must
// return promptly with nearly everything unread.
TEST(SpeechAudio, FinishingEarlyStopsALongDecode) {
  auto decoder = decode_audio(long_jfk_audio().string(), 0, 420, {});
  ASSERT_TRUE(decoder) << decoder.error();
  ASSERT_EQ(read_samples(**decoder, 1600)->size(), 1600u);
  auto started = std::chrono::steady_clock::now();
  finish_decoder(*decoder);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The command drops video, so this file leaves nothing to decode. That shows up as an empty read,
// while both the start and the read succeed.
TEST(SpeechAudio, MediaWithoutSoundGivesNoSamples) {
  auto silent = scratch_dir() / "video-only.mp4";
  ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32:r=5:d=1", "-c:v", "libx264", "-preset", "ultrafast",
          silent.string()});
  auto decoder = decode_audio(silent.string(), 0, 1, {});
  ASSERT_TRUE(decoder) << decoder.error();
  auto samples = read_samples(**decoder, 16000);
  ASSERT_TRUE(samples);
  EXPECT_TRUE(samples->empty());
}

TEST(SpeechAudio, MissingFileFolderOrFfmpegGiveTheirSentences) {
  EXPECT_EQ(decode_audio((scratch_dir() / "nope.mp4").string(), 0, 1, {}).error(), media::kMissingFile);
  EXPECT_EQ(decode_audio(scratch_dir().string(), 0, 1, {}).error(), media::kMissingFile);
  EXPECT_EQ(decode_audio("", 0, 1, {}).error(), media::kMissingFile);

  // The file has to exist, or the missing file error would come before the search for FFmpeg.
  auto file = scratch_dir() / "any.wav";
  { std::ofstream(file) << "x"; }
  // Kept as a copy, since setenv may invalidate the pointer getenv returned.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (scratch_dir() / "empty-path").c_str(), 1);
  auto r = decode_audio(file.string(), 0, 1, {});
  // Restored before the assertions, because a failing ASSERT leaves the test at once and later
  // tests need FFmpeg.
  setenv("PATH", path.c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), media::kMissingFfmpeg);
}

// 1000 samples in frames of 480 make three frames, the last one partial. Loudness is 10·log10(mean
// square + 1e-10), so silence gives -100 dB instead of minus infinity, and full scale gives 0.
TEST(SpeechAudio, FrameLoudness) {
  auto db = frame_loudness_db(std::vector<float>(1000, 0.0f), 480);
  ASSERT_EQ(db.size(), 3u);
  for (float v : db) EXPECT_NEAR(v, -100.0f, 1e-3);
  std::vector<float> full(160, 1.0f);
  EXPECT_NEAR(frame_loudness_db(full, 160)[0], 0.0f, 1e-4);
  std::vector<float> last(490, 0.0f);
  last.back() = 1.0f;  // the last frame holds 10 samples
  // The partial frame divides by its own 10 samples: a mean square of 0.1 is about -10 dB, where
  // dividing by 480 would give about -27.
  EXPECT_NEAR(frame_loudness_db(last, 480)[1], 10 * std::log10(0.1 + 1e-10), 1e-4);
  EXPECT_TRUE(frame_loudness_db({}, 480).empty());
}

}  // namespace
}  // namespace kavra::captions
