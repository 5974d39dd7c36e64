/*
 * Turns each angle's cached waveform peaks into loudness per tenth of a second and picks the
 * camera from it. choose_switches runs the whole chain: angle_step_energy gives mean power per
 * step, angle_levels smooths it and scales each angle to its own loud passages, and
 * switches_from_levels walks the steps and asks pick_angle_at for each one. The angle's index ties
 * everything together, so angles, levels and faces must be in the same order. The two readers turn
 * JSON into these inputs and stop at the first bad value with an error text.
 */
#include "analysis/multicam.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/decode.hpp"
#include "media/waveform.hpp"

namespace kavra::analysis {

namespace {
namespace jr = json_read;

constexpr double kStepsPerSecond = 10;
constexpr size_t kSmoothHalf = 3;
// Levels are relative to an angle's own 0.9 quantile, so this is 15% of its loud passages, not an
// absolute loudness.
constexpr float kQuiet = 0.15f;
constexpr float kClearLead = 1.25f;
constexpr double kFaceReach = 0.6;
constexpr double kHold = 0.4;
constexpr double kSpacing = 1.6;
// Up-front room for one hour of steps; longer ranges grow as they fill.
constexpr size_t kReservedSteps = 36000;

// An optional field that is absent or null reads as 0. A required one must be present, and its
// null goes on to as_f64 like any other value.
std::expected<double, std::string> number_field(const Json& object, const char* key, bool required) {
  auto it = object.find(key);
  if (it == object.end() || (!required && it->is_null())) {
    if (required) return std::unexpected(jr::missing_field(key));
    return 0.0;
  }
  return jr::as_f64(*it);
}
}  // namespace

std::expected<std::vector<AngleIn>, std::string> read_angles(const Json& value) {
  if (!value.is_array()) return std::unexpected(jr::invalid_type(value, "a sequence"));
  std::vector<AngleIn> out;
  for (const Json& item : value) {
    if (!item.is_object()) return std::unexpected(jr::invalid_type(item, "struct AngleIn"));
    AngleIn a;
    auto path = item.find("path");
    if (path == item.end()) return std::unexpected(jr::missing_field("path"));
    auto text = jr::as_string(*path);
    if (!text) return std::unexpected(text.error());
    a.path = *text;
    auto offset = number_field(item, "offset", false);
    if (!offset) return std::unexpected(offset.error());
    a.offset = *offset;
    auto duration = number_field(item, "durationSec", true);
    if (!duration) return std::unexpected(duration.error());
    a.durationSec = *duration;
    out.push_back(std::move(a));
  }
  return out;
}

std::expected<std::vector<std::vector<FaceSample>>, std::string> read_faces(const Json& value) {
  if (!value.is_array()) return std::unexpected(jr::invalid_type(value, "a sequence"));
  std::vector<std::vector<FaceSample>> out;
  for (const Json& angle : value) {
    if (!angle.is_array()) return std::unexpected(jr::invalid_type(angle, "a sequence"));
    std::vector<FaceSample> samples;
    for (const Json& pair : angle) {
      // Each sample is a [time, value] pair; the size is checked first because both elements are
      // then read by index.
      if (!pair.is_array() || pair.size() != 2) return std::unexpected(jr::invalid_type(pair, "a tuple of size 2"));
      auto t = jr::as_f64(pair[0]);
      if (!t) return std::unexpected(t.error());
      auto v = jr::as_f64(pair[1]);
      if (!v) return std::unexpected(v.error());
      samples.push_back({*t, *v});
    }
    out.push_back(std::move(samples));
  }
  return out;
}

// The negated test also catches NaN, which compares false with everything. The cap, 864001 steps,
// is applied before the cast because a double too large for size_t has no defined conversion. It
// is one step above the 24-hour limit, so an overlong range still counts as longer than the limit.
size_t step_count(double start, double end) {
  double steps = std::ceil((end - start) * kStepsPerSecond);
  if (!(steps > 0)) return 0;
  return static_cast<size_t>(std::min(steps, kLongestMulticamRange * kStepsPerSecond + 1));
}

// Every angle gets exactly step_count values, whatever its file covers, so index i means the same
// common time in all the lists. The first angle whose peaks can't be had fails the whole call.
std::expected<std::vector<std::vector<float>>, std::string> angle_step_energy(const std::filesystem::path& folder,
                                                                              const std::vector<AngleIn>& angles,
                                                                              double start, double end) {
  const size_t steps = step_count(start, end);
  std::vector<std::vector<float>> out;
  for (const AngleIn& angle : angles) {
    auto wave = media::waveform_peaks(folder, angle.path, angle.durationSec);
    if (!wave) return std::unexpected(wave.error());
    const auto& peaks = wave->peaks;
    const double pps = wave->peaks_per_sec;
    const double count = static_cast<double>(peaks.size());
    std::vector<float> energy;
    energy.reserve(std::min(steps, kReservedSteps));
    for (size_t i = 0; i < steps; ++i) {
      const double t = static_cast<double>(i) / kStepsPerSecond + start + angle.offset;
      // The step's span is widened to whole peaks. At 25 peaks a second, t = 1.0 gives 25 to 28,
      // so peaks 25, 26 and 27 are averaged, and the next step counts peak 27 again. Both ends are
      // clamped while still doubles, before the cast to an index.
      double lo = std::max(std::floor(t * pps), 0.0);
      double hi = std::max(std::ceil((t + 1 / kStepsPerSecond) * pps), 0.0);
      lo = std::min(lo, count);
      hi = std::clamp(hi, lo, count);
      float sum = 0;
      const size_t a = static_cast<size_t>(lo), b = static_cast<size_t>(hi);
      for (size_t k = a; k < b; ++k) {
        float p = static_cast<float>(peaks[k]) / 255.0f;
        sum += p * p;
      }
      // A step before the file's start or past its end has no peaks and counts as silence, which
      // also avoids dividing by zero.
      energy.push_back(b > a ? sum / static_cast<float>(b - a) : 0.0f);
    }
    out.push_back(std::move(energy));
  }
  return out;
}

// All curves are cut to the shortest one, so the result can be indexed by one step count.
std::vector<std::vector<float>> angle_levels(const std::vector<std::vector<float>>& raw) {
  size_t n = raw.empty() ? 0 : raw.front().size();
  for (const auto& r : raw) n = std::min(n, r.size());
  std::vector<std::vector<float>> out;
  for (const auto& r : raw) {
    std::vector<float> curve(n);
    if (n > 0) {
      // Running totals make each average one subtraction, whatever the window's width.
      std::vector<double> prefix(n + 1, 0);
      for (size_t k = 0; k < n; ++k) prefix[k + 1] = prefix[k] + r[k];
      for (size_t k = 0; k < n; ++k) {
        // The window shrinks at the ends instead of padding with zeros: step 0 averages steps 0 to
        // 3 and divides by 4.
        size_t lo = k > kSmoothHalf ? k - kSmoothHalf : 0, hi = std::min(k + kSmoothHalf, n - 1);
        curve[k] = static_cast<float>((prefix[hi + 1] - prefix[lo]) / static_cast<double>(hi - lo + 1));
      }
      // The floor keeps a silent angle at 0 instead of dividing 0 by 0.
      const float divisor = std::max(quantile(curve, 0.9f), 0.000001f);
      for (float& v : curve) v /= divisor;
    }
    out.push_back(std::move(curve));
  }
  return out;
}

// Only the two loudest angles compete, so a third one's face is never looked at. Levels 1.0 and
// 0.7 pick the first outright, as 1.25 × 0.7 is 0.875; levels 1.0 and 0.9 need 1.125 and go to the
// faces. Equal face scores give no pick, which callers treat as no reason to move.
std::optional<size_t> pick_angle_at(const PickContext& context, size_t step) {
  const auto& levels = *context.levels;
  if (levels.empty()) return std::nullopt;
  std::vector<size_t> order(levels.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto level = [&](size_t angle) { return step < levels[angle].size() ? levels[angle][step] : 0.0f; };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // Total order, highest first, so a stray NaN never breaks the sort.
    float x = level(a), y = level(b);
    return std::isnan(y) ? !std::isnan(x) : (!std::isnan(x) && x > y);
  });
  const size_t top = order[0];
  const size_t second = order.size() > 1 ? order[1] : top;
  if (level(top) < kQuiet) return std::nullopt;
  if (top == second || level(top) >= kClearLead * level(second)) return top;

  // Face times are compared on the common clock, without the angle's offset.
  const double t = static_cast<double>(step) / kStepsPerSecond + context.start;
  auto face_score = [&](size_t angle) {
    double best = 0;
    if (context.faces && angle < context.faces->size())
      for (const FaceSample& f : (*context.faces)[angle])
        if (std::fabs(f.t - t) < kFaceReach) best = std::max(best, f.value);
    return best;
  };
  const double a = face_score(top), b = face_score(second);
  if (a > b) return top;
  if (b > a) return second;
  return std::nullopt;
}

std::vector<CameraSwitch> switches_from_levels(const std::vector<std::vector<float>>& levels,
                                               const std::vector<std::vector<FaceSample>>& faces, double start) {
  size_t m = levels.empty() ? 0 : levels.front().size();
  for (const auto& l : levels) m = std::min(m, l.size());
  // With nothing to compare, the list still holds one entry, so it is never empty.
  if (levels.empty() || m == 0) return {{start, 0}};
  PickContext context{start, &levels, &faces};
  size_t current = 0;
  // The opening camera is the first clear pick anywhere in the range, so a quiet start opens on
  // whoever speaks first. With no clear pick at all it stays angle 0.
  for (size_t k = 0; k < m; ++k)
    if (auto pick = pick_angle_at(context, k)) {
      current = *pick;
      break;
    }
  std::vector<CameraSwitch> out{{start, current}};
  double last_switch = start;
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t pending = kNone;
  double first_seen = 0;
  for (size_t k = 1; k < m; ++k) {
    auto choice = pick_angle_at(context, k);
    // An unclear step or a return to the current angle drops the candidate, so its hold time
    // starts again from nothing.
    if (!choice || *choice == current) {
      pending = kNone;
      continue;
    }
    const double t = static_cast<double>(k) / kStepsPerSecond + start;
    if (pending != *choice) {
      pending = *choice;
      first_seen = t;
    }
    // The candidate is kept while it waits for the spacing. With start 0, an angle picked on every
    // step from 1.0 s is switched to at 1.6 s, and the switch carries that time, not the time it
    // was first seen.
    if (t - first_seen >= kHold && t - last_switch >= kSpacing) {
      out.push_back({t, *choice});
      current = *choice;
      last_switch = t;
      pending = kNone;
    }
  }
  return out;
}

std::expected<std::vector<CameraSwitch>, std::string> choose_switches(
    const std::filesystem::path& folder, const std::vector<AngleIn>& angles, double start, double end,
    const std::vector<std::vector<FaceSample>>& faces) {
  auto raw = angle_step_energy(folder, angles, start, end);
  if (!raw) return std::unexpected(raw.error());
  return switches_from_levels(angle_levels(*raw), faces, start);
}

}  // namespace kavra::analysis
