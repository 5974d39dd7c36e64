#pragma once
// Voice clean-up: one range of a media file's sound becomes a cleaned,
// loudness-normalised WAV (16-bit, 48 kHz, stereo) in the cache's "enhanced"
// folder, which the timeline then plays and exports instead of the clip's own
// sound.
//
//   auto done = enhance::enhance_audio_job(path, 2.0, 14.5, {.strength = VoiceStrength::Normal},
//                                          models / "audio", cache / "enhanced",
//                                          [](double percent, std::string_view stage) { ... });
//
// Two FFmpeg runs over the range: a measuring pass (the chain, then loudnorm's
// measurement) and a cleaning pass (the chain, then loudnorm with the measured
// values). Noise goes through RNNoise (`arnndn` with sh.rnnn) when the model
// is there, else through FFmpeg's FFT denoiser (`afftdn`).
//
// Contract:
// - Results are named by the file's media cache key, the options, the range
//   and the model's presence; a finished result is reused as it is.
// - One process-wide set of names being made: a second request for a name
//   waits for the first and answers its result, so two runs never share the
//   part file.
// - A failed run deletes its part file.
// - FFmpeg runs with the model folder as its working directory (the filter
//   names the model by its bare file name); every other path it gets is
//   absolute.
// - Blocks the calling thread; any thread, several at once.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavra::enhance {

enum class VoiceStrength { Light = 0, Normal = 1, Strong = 2 };

// The three switches of a microphone's voice.
struct VoiceOptions {
  bool clean = false;  // remove noise
  bool level = false;  // even out and compress the level
  bool echo = false;   // reduce room echo
};

struct EnhanceOptions {
  VoiceStrength strength = VoiceStrength::Normal;
  std::optional<VoiceOptions> voice;  // when given, the chain comes from its switches
  bool echo = false;                  // the room-echo stage (strength form only)
};

struct EnhanceResult {
  std::string outputPath;
  bool usedVoiceModel = false;  // the model was there for this request
};

// "Light", "Normal", "Strong" (exact case).
std::optional<VoiceStrength> strength_from_text(std::string_view text);

// The filter chain; `model` is the bare model file name, or none for the FFT denoiser.
std::string clean_voice_filters(const EnhanceOptions& options, double length,
                                const std::optional<std::string>& model);

// The loudness stage of the cleaning pass: the measured gain to -14 LUFS, a
// fast peak compressor so speech peaks fit under the true-peak ceiling, then
// loudnorm, which then only guards the ceiling. A single linear gain would
// break the ceiling on speech (peaks 17 dB above its loudness), and loudnorm's
// own dynamic mode lands 2 to 3 LU short. Without a measurement, loudnorm alone.
std::string loudness_stage(std::optional<double> measured_lufs);
inline constexpr const char* kSocialLoudness = "loudnorm=I=-14:TP=-1.5:LRA=11";

// 16 lower-case hex digits naming the result of these inputs.
std::string enhance_cache_name(std::string_view media_key, const EnhanceOptions& options, bool model_present,
                               double in_point, double out_point);

// Why a run failed.
struct CleanFailure {
  enum class Kind { StartFailed, NoiseRemoverCrashed, UnreadableSound, NoSoundInRange, FfmpegFailed };
  Kind kind = Kind::FfmpegFailed;
  std::string text;  // the start failure's text, or FFmpeg's detail line
};

// A death by signal is the noise remover crashing; then FFmpeg's own words.
CleanFailure classify_ffmpeg_failure(int exit_code, int term_signal, std::string_view stderr_text);
std::string enhance_error_text(const CleanFailure& failure);

using EnhanceProgress = std::function<void(double percent, std::string_view stage)>;

// Both passes into `part`. `base_args` are the arguments up to and with "-vn".
std::expected<void, CleanFailure> run_clean_voice(const std::vector<std::string>& base_args, const std::string& chain,
                                                  const std::filesystem::path& model_folder,
                                                  const std::filesystem::path& part, double length,
                                                  const EnhanceProgress& progress);

// The whole clean-up; fails with one user sentence. `model_folder` is
// models/audio (the model is fetched into it when missing), `cache_folder`
// the cache's "enhanced" folder.
std::expected<EnhanceResult, std::string> enhance_audio_job(const std::filesystem::path& media_path, double in_point,
                                                            double out_point, const EnhanceOptions& options,
                                                            const std::filesystem::path& model_folder,
                                                            const std::filesystem::path& cache_folder,
                                                            const EnhanceProgress& progress);

}  // namespace kavra::enhance
