#pragma once
// Pauses in a clip range: 10 ms loudness frames below a threshold that sits
// between the range's quiet floor and loud top (or one the caller fixes).
// Pure functions; any thread.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace kavra::analysis {

struct SilenceOptions {
  std::optional<float> thresholdDb;  // none: automatic
  double minSilence = 0.45;          // seconds
  double padding = 0.1;              // seconds of sound kept on each side
  float strength = 0.3f;             // 0 = at the floor, 1 = at the top (limited to 0.05..0.9)
};

// An object with optional keys, or a list of up to four values in field order.
std::expected<SilenceOptions, std::string> read_silence_options(const Json& value);

struct TimeRange {
  double start = 0;
  double end = 0;
};

// 16 kHz samples of a range that starts at `in_point` → silences in time order.
std::vector<TimeRange> find_silences(const std::vector<float>& samples, double in_point, const SilenceOptions& options);

// The same from loudness frames already measured (one per 10 ms).
std::vector<TimeRange> silences_from_loudness(std::span<const float> loudness, double in_point,
                                              const SilenceOptions& options);

}  // namespace kavra::analysis
