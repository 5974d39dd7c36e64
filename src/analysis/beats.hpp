#pragma once
// Tempo and beat times of a file's sound: an onset envelope from the spectral
// flux of 1024-point windows (hop 512 at 22050 Hz), a tempo from its
// autocorrelation weighted towards 120 BPM, and beats placed by dynamic
// programming. Cached per file and analysed length in
// "<cache>/beats/<key>-<length in ms or all>.json". Blocking; any thread.
#include <cstddef>
#include <expected>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Onset envelope of 22050 Hz samples: one value per frame, local mean removed,
// scaled to a root mean square of 1. `on_frame(l, frames)` is told every 2000 frames.
std::vector<float> onset_envelope(const std::vector<float>& samples,
                                  const std::function<void(size_t, size_t)>& on_frame = {});
// Period in frames per beat (always positive).
double estimate_tempo(const std::vector<float>& env);
// Beat frame numbers, ascending.
std::vector<size_t> track_beats(const std::vector<float>& env, double period);
// Drops the beats more than half a period before the first onset above 1.0.
std::vector<size_t> drop_early_beats(std::vector<size_t> beats, const std::vector<float>& env, double period);
// The analysis of an envelope: bpm 0 and no beats below 172 frames.
Beats beats_from_envelope(const std::vector<float>& env);
// 2583.984375 ÷ period, rounded to one decimal.
double bpm_of_period(double period);

// Sentences: the missing-file sentence and those of decode_mono_f32.
std::expected<Beats, std::string> find_beats(const std::string& path, std::optional<double> duration_sec,
                                             const std::filesystem::path& cache_folder);

}  // namespace kavra::analysis
