#pragma once
// Tempo and beat times of a file's sound: an onset envelope from the spectral
// flux of 1024-point windows (hop 512 at 22050 Hz), worked out while FFmpeg
// decodes; a tempo from its autocorrelation, read between lags and checked
// against the beat's multiples; beats placed by dynamic programming on the
// local tempo. Cached per file and analysed length in
// "<cache>/beats/<key>-<length in ms or all>-v2.json". Blocking; any thread.
#include <complex>
#include <cstddef>
#include <span>
#include <expected>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/fft.hpp"
#include "util/json.hpp"

namespace kavra::analysis {

inline constexpr double kFramesPerSecond = 22050.0 / 512;  // 43.06640625

struct Beats {
  double bpm = 0;
  std::vector<double> beats;
};
Json beats_to_json(const Beats& b);
// An object {bpm, beats} (either order, other keys ignored) or a list [bpm, beats].
std::optional<Beats> beats_from_json(const Json& v);

// The cache file's name for a key and an analysed length (none: the whole file).
std::string beats_cache_name(const std::string& key, std::optional<double> duration_sec);

// Onset envelope of 22050 Hz samples, built as they come: one value per
// frame of 1024 samples every 512 (the rise of log magnitudes), local mean
// removed, scaled to a root mean square of 1 by `finish`; the same for the
// low band, which keeps the beat.
class OnsetEnvelope {
 public:
  OnsetEnvelope();
  void feed(std::span<const float> samples);
  std::vector<float> finish();
  // After `finish`: the same from the bins up to about 400 Hz only.
  const std::vector<float>& low() const { return low_; }

 private:
  void frame(const float* samples, size_t count);
  Fft fft_;
  std::vector<float> window_;
  std::vector<std::complex<float>> in_, out_;
  std::vector<float> previous_, pending_, onset_, low_onset_, low_;
};
std::vector<float> onset_envelope(const std::vector<float>& samples);

// Period in frames per beat (always positive): the strongest periodicity of
// the envelope from 55 to 200 beats a minute, and of a beat's multiples the
// beat itself.
double estimate_tempo(const std::vector<float>& env);
// The period at every frame: each stretch's own tempo, within half an octave
// of the whole file's `period`, so the beats follow a tempo change.
std::vector<double> local_periods(const std::vector<float>& env, double period);
// Beat frame numbers, ascending, with a period per frame or one for all.
std::vector<size_t> track_beats(const std::vector<float>& env, const std::vector<double>& periods);
std::vector<size_t> track_beats(const std::vector<float>& env, double period);
// Drops the beats more than half a period before the first onset above 1.0.
std::vector<size_t> drop_early_beats(std::vector<size_t> beats, const std::vector<float>& env, double period);
// The analysis of an envelope (the tempo from the low band's when given and
// heard): bpm 0 and no beats below 172 frames.
Beats beats_from_envelope(const std::vector<float>& env, const std::vector<float>& low = {});
// 2583.984375 ÷ period, rounded to one decimal.
double bpm_of_period(double period);

// Sentences: the missing-file sentence and those of decode_mono_f32.
std::expected<Beats, std::string> find_beats(const std::string& path, std::optional<double> duration_sec,
                                             const std::filesystem::path& cache_folder);

}  // namespace kavra::analysis
