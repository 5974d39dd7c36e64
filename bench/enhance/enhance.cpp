// The voice clean-up against the same two FFmpeg passes run bare (same chain,
// same arguments), on 10 minutes of speech under noise, in one run. Goal:
// enhance_audio_job within 1.1 x the bare passes.
#include <cstdio>

#include "../bench_support.hpp"
#include "enhance/voice_clean.hpp"
#include "export/loudness.hpp"
#include "media/ffmpeg_tool.hpp"
#include "setup_models/voice_model.hpp"

namespace {

using bench::Clock;
using bench::fs::path;
using kavra::enhance::EnhanceOptions;
using kavra::enhance::VoiceStrength;

constexpr double kLength = 600;
constexpr const char* kLoudness = "loudnorm=I=-14:TP=-1.5:LRA=11";

// Speech (espeak-ng when it is there, else a tone that comes and goes) under pink noise, looped to 10 minutes.
path make_speech(const path& home) {
  path voice = home / "voice.wav";
  kavra::SubprocessOptions say;
  say.argv = {"espeak-ng", "-v", "en-us", "-w", voice.string(),
              "Welcome back to the show. Today we talk about cleaning up the sound of a podcast, so every voice is "
              "clear and easy to follow."};
  auto spoken = kavra::run_subprocess(std::move(say));
  if (!spoken || !spoken->ok())
    bench::make(voice, {"-f", "lavfi", "-i", "sine=f=200:d=8,volume='if(lt(mod(t,2),1.2),0.5,0)':eval=frame"});
  path out = home / "speech-10min.wav";
  bench::make(out, {"-stream_loop", "-1", "-i", voice.string(), "-f", "lavfi", "-i",
                    "anoisesrc=c=pink:a=0.05:r=48000:d=600", "-filter_complex",
                    "[0:a]aresample=48000[s];[s][1:a]amix=inputs=2:normalize=0:duration=shortest", "-t", "600",
                    "-ac", "1"});
  return out;
}

std::vector<std::string> base_args(const path& media) {
  return {"ffmpeg", "-hide_banner", "-nostats", "-progress", "pipe:1", "-ss", "0.000", "-t", "600.000", "-i",
          kavra::media::media_path_arg(media), "-vn"};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const path home = bench::bench_home("kavra-bench-enhance-");
  const path models = home / "models";
  const path cache = home / "enhanced";
  bench::fs::create_directories(models);
  const path shared = path(std::getenv("KAVRA_SHARED_DIR") ? std::getenv("KAVRA_SHARED_DIR") : KAVRA_SOURCE_DIR "/../shared");
  std::error_code ec;
  bench::fs::copy_file(shared / "models" / "sh.rnnn", models / "sh.rnnn", ec);
  const bool with_model = !ec;
  kavra::setup_models::set_voice_model_download_for_tests(false);
  const path media = make_speech(home);

  const EnhanceOptions options{VoiceStrength::Normal, std::nullopt, false};
  std::optional<std::string> model;
  if (with_model) model = "sh.rnnn";
  const std::string chain = kavra::enhance::clean_voice_filters(options, kLength, model);

  // The bare passes' arguments: the measuring pass, then the cleaning pass
  // with the loudness the measurement gives (found once, before timing).
  std::vector<std::string> measure = base_args(media);
  measure.insert(measure.end(), {"-af", chain + "," + kLoudness + ":print_format=json", "-f", "null", "-"});
  kavra::SubprocessOptions probe;
  probe.argv = measure;
  probe.cwd = models.string();
  auto measured = kavra::run_subprocess(std::move(probe));
  std::string loudness = measured ? kavra::exporting::loudnorm_second_pass(kLoudness, measured->err).value_or(kLoudness)
                                  : std::string(kLoudness);
  std::vector<std::string> clean = base_args(media);
  clean.insert(clean.end(), {"-y", "-af", chain + "," + loudness, "-ar", "48000", "-ac", "2", "-c:a", "pcm_s16le",
                             (home / "bare.wav").string()});

  std::vector<double> bare, ours;
  for (int i = 0; i < rounds; ++i) {
    bench::fs::current_path(models);
    auto start = Clock::now();
    bench::bare_run(measure);
    bench::bare_run(clean);
    bare.push_back(bench::seconds_since(start));

    bench::fs::remove_all(cache, ec);
    start = Clock::now();
    auto done = kavra::enhance::enhance_audio_job(media, 0, kLength, options, models, cache, nullptr);
    ours.push_back(bench::seconds_since(start));
    if (!done) {
      std::fprintf(stderr, "enhance_audio_job failed: %s\n", done.error().c_str());
      return 1;
    }
  }
  const double b = bench::median(bare), o = bench::median(ours);
  std::printf("voice clean-up of 10 min of speech (%s), median of %d:\n", with_model ? "RNNoise" : "basic cleaner", rounds);
  std::printf("  bare two FFmpeg passes  %7.2f s\n", b);
  std::printf("  enhance_audio_job       %7.2f s  (%.2f x, goal <= 1.10 x)\n", o, o / b);
  bench::fs::remove_all(home, ec);
  return 0;
}
