/*
 * Turns loudness measured in 10 ms frames into pauses that can be cut. The frames are compared
 * with one threshold for the whole range, short loud runs inside a pause are filled in, and each
 * quiet run that is long enough is shortened by the padding at both ends. Bridging has to come
 * before the length test, or a click would split one pause into two that are each too short.
 * Options reach this code as JSON, and both accepted shapes go through the same reader by index.
 */
#include "analysis/silence.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/decode.hpp"
#include "captions/audio.hpp"

namespace kavra::analysis {

namespace {
constexpr size_t kFrame = 160;          // 10 ms at 16 kHz
constexpr double kFrameSec = 0.01;
constexpr float kEvenRangeDb = 8;       // below this spread pauses can't be told from speech
constexpr size_t kLongestBridge = 3;    // loud frames inside a pause that are ignored
constexpr double kShortestSilence = 0.05;

namespace jr = json_read;

// The field is assigned only after the read succeeds, so a failed read leaves its old value.
template <class T, class Read>
std::expected<void, std::string> read_field(const Json& v, T& field, Read read) {
  auto r = read(v);
  if (!r) return std::unexpected(r.error());
  field = *r;
  return {};
}

// The index follows the order of kKeys and of the struct's fields, so all three must change
// together. Anything past 2 lands on strength, which is why callers stay below 4.
std::expected<void, std::string> read_at(SilenceOptions& o, size_t index, const Json& v) {
  switch (index) {
    case 0:
      // Null is a valid value here and means the automatic threshold.
      if (v.is_null()) {
        o.thresholdDb.reset();
        return {};
      }
      return read_field(v, o.thresholdDb, [](const Json& j) -> std::expected<std::optional<float>, std::string> {
        auto f = jr::as_f32(j);
        if (!f) return std::unexpected(f.error());
        return std::optional<float>(*f);
      });
    case 1: return read_field(v, o.minSilence, jr::as_f64);
    case 2: return read_field(v, o.padding, jr::as_f64);
    default: return read_field(v, o.strength, jr::as_f32);
  }
}
}  // namespace

std::expected<SilenceOptions, std::string> read_silence_options(const Json& value) {
  static constexpr const char* kKeys[] = {"thresholdDb", "minSilence", "padding", "strength"};
  SilenceOptions o;
  if (value.is_array()) {
    if (value.size() > 4) return std::unexpected(jr::invalid_value(value, "struct SilenceOptions with 4 elements"));
    // A shorter list leaves the remaining fields at their defaults.
    for (size_t i = 0; i < value.size(); ++i)
      if (auto r = read_at(o, i, value[i]); !r) return std::unexpected(r.error());
    return o;
  }
  if (!value.is_object()) return std::unexpected(jr::invalid_type(value, "struct SilenceOptions"));
  for (size_t i = 0; i < 4; ++i) {
    auto it = value.find(kKeys[i]);
    // Missing keys keep their defaults, and unknown keys are never looked at.
    if (it == value.end()) continue;
    if (auto r = read_at(o, i, *it); !r) return std::unexpected(r.error());
  }
  return o;
}

std::vector<TimeRange> silences_from_loudness(std::span<const float> loudness, double in_point,
                                              const SilenceOptions& options) {
  const float floor = quantile(loudness, 0.1f);
  const float top = quantile(loudness, 0.95f);
  float threshold;
  if (options.thresholdDb) {
    threshold = *options.thresholdDb;
  } else {
    // With a floor of -60 dB, a top of -20 dB and strength 0.3, the threshold is -60 + 40 * 0.3 =
    // -48 dB. A threshold fixed by the caller skips the spread test.
    const float range = top - floor;
    if (range < kEvenRangeDb) return {};
    threshold = floor + range * std::min(0.9f, std::max(0.05f, options.strength));
  }

  const size_t n = loudness.size();
  std::vector<uint8_t> quiet(n);
  for (size_t i = 0; i < n; ++i) quiet[i] = loudness[i] < threshold;

  // Short blips of sound between quiet frames are part of the pause.
  for (size_t i = 0; i < n;) {
    if (quiet[i]) {
      ++i;
      continue;
    }
    size_t k = i;
    while (k < n && !quiet[k]) ++k;
    // Only loud runs with quiet on both sides are filled, so sound at the very start or end of the
    // range stays loud. Three frames (30 ms) are bridged, four are not.
    if (i > 0 && k < n && k - i <= kLongestBridge) std::fill(quiet.begin() + i, quiet.begin() + k, 1);
    i = k;
  }

  // Rounded up to whole frames: 0.455 s needs 46. Zero or a negative length accepts every quiet
  // run, and the cap keeps the cast within range.
  const double wanted = std::ceil(options.minSilence / kFrameSec);
  const size_t m = wanted > 0 ? static_cast<size_t>(std::min(wanted, 1e15)) : 0;
  std::vector<TimeRange> out;
  for (size_t i = 0; i < n;) {
    if (!quiet[i]) {
      ++i;
      continue;
    }
    size_t k = i;
    while (k < n && quiet[k]) ++k;
    if (k - i >= m) {
      // Quiet frames 100 to 159 with in_point 5 and padding 0.1 give 6.1 to 6.5 s.
      double start = static_cast<double>(i) * kFrameSec + in_point + options.padding;
      double end = static_cast<double>(k) * kFrameSec + in_point - options.padding;
      // Drops runs the padding has used up, including those whose end now lies before their start.
      if (end - start >= kShortestSilence) out.push_back({start, end});
    }
    i = k;
  }
  return out;
}

std::vector<TimeRange> find_silences(const std::vector<float>& samples, double in_point, const SilenceOptions& options) {
  auto loudness = captions::frame_loudness_db(samples, kFrame);
  return silences_from_loudness(loudness, in_point, options);
}

}  // namespace kavra::analysis
