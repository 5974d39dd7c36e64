/*
 * Lines up two to four recordings by their sound, taking the first as the reference. align_angles
 * turns waveform peaks into loudness envelopes, and coarse_offset slides each later envelope along
 * the first for a rough shift. That shift picks a short stretch both recordings cover, which is
 * decoded and correlated again, and refined_peak reads the shift to a fraction of a sample. A
 * positive lag means the second input has the sound later, and this sign carries through to the
 * returned offsets.
 */
#include "analysis/align.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "analysis/decode.hpp"
#include "analysis/fft.hpp"
#include "ipc/events.hpp"
#include "media/waveform.hpp"

namespace kavra::analysis {

namespace {
// Envelope values per second. The next three constants count such values (0.5 s, 1 s and 5 s), so
// they must change along with it.
constexpr double kEnvelopeRate = 50;
constexpr size_t kDetrendHalf = 25;
constexpr size_t kRivalDistance = 50;
constexpr size_t kLongestOverlapNeeded = 250;
constexpr uint32_t kWindowRate = 16000;
constexpr double kLongestWindow = 20;
constexpr double kShortestWindow = 2;
// Seconds kept clear of both ends of the overlap, and also how far the fine pass may move the
// coarse guess either way.
constexpr double kMargin = 0.5;
constexpr float kPhaseWeight = 0.8f;

long long round_half_away(double x) { return static_cast<long long>(std::round(x)); }

std::expected<std::vector<float>, std::string> read_angle_window(const AngleIn& angle, double start, double length) {
  DecodeRequest request{.path = angle.path,
                        .start = start,
                        .length = (start + length) - start,
                        .rate = kWindowRate,
                        .scale = 0,
                        .task = "",
                        .read_words = ""};
  auto sound = decode_mono_f32(request);
  if (!sound) return std::unexpected(sound.error());
  return std::move(sound->samples);
}
}  // namespace

void emit_multicam_progress(double fraction) {
  try {
    events::emit("multicam://progress", Json{{"percent", static_cast<int>(progress_percent(fraction))}});
  } catch (...) {
    // Progress is a courtesy; the alignment goes on.
  }
}

std::vector<float> cross_correlate(const std::vector<float>& a, const std::vector<float>& b, float exponent) {
  // Room for both lengths together keeps negative lags, which wrap to the end, from running into
  // the positive ones.
  const size_t n = next_power_of_two(a.size() + b.size());
  std::vector<std::complex<float>> fa(n), fb(n);
  for (size_t i = 0; i < a.size(); ++i) fa[i] = a[i];
  for (size_t i = 0; i < b.size(); ++i) fb[i] = b[i];
  Fft forward(n, false);
  forward.run(fa.data(), fa.data());
  forward.run(fb.data(), fb.data());
  for (size_t i = 0; i < n; ++i) {
    std::complex<float> x = std::conj(fa[i]) * fb[i];
    // At 0.8 a bin keeps only the 0.2 power of its magnitude, so loud frequencies don't drown the
    // timing held in the phase. The small term avoids dividing by zero in silent bins.
    if (exponent > 0) x /= std::pow(std::abs(x) + 1e-12f, exponent);
    fa[i] = x;
  }
  Fft inverse(n, true);
  inverse.run(fa.data(), fa.data());
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = fa[i].real() / static_cast<float>(n);
  return out;
}

std::vector<float> loudness_envelope(const std::vector<uint8_t>& peaks, double pps) {
  if (peaks.empty() || !(pps > 0)) return {};
  const double d = static_cast<double>(peaks.size()) / pps;
  const size_t length = std::max<size_t>(static_cast<size_t>(std::floor(d * kEnvelopeRate)), 1);
  const size_t last = peaks.size() - 1;
  std::vector<float> env(length);
  for (size_t k = 0; k < length; ++k) {
    // Position among the peaks, usually between two: at 80 peaks a second, k = 1 gives 1.6, so 40
    // % of peak 1 and 60 % of peak 2.
    const double x = static_cast<double>(k) * pps / kEnvelopeRate;
    const size_t e = std::min(static_cast<size_t>(std::floor(x)), last);
    const size_t h = std::min(e + 1, last);
    const double pe = peaks[e] / 255.0, ph = peaks[h] / 255.0;
    const double v = pe + (ph - pe) * (x - static_cast<double>(e));
    // The added constant keeps the logarithm finite in silence, where it bottoms out near -9.2.
    env[k] = static_cast<float>(std::log(v * v + 0.0001));
  }
  std::vector<double> prefix(length + 1, 0);
  for (size_t k = 0; k < length; ++k) prefix[k + 1] = prefix[k] + env[k];
  std::vector<float> out(length);
  for (size_t k = 0; k < length; ++k) {
    // The window shrinks at the ends, and the mean divides by the values really in it.
    const size_t lo = k > kDetrendHalf ? k - kDetrendHalf : 0, hi = std::min(k + kDetrendHalf, length - 1);
    out[k] = env[k] - static_cast<float>((prefix[hi + 1] - prefix[lo]) / static_cast<double>(hi - lo + 1));
  }
  return out;
}

std::pair<double, double> coarse_offset(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.empty() || b.empty()) return {0, 1};
  const auto c = cross_correlate(a, b, 0);
  const long long la = static_cast<long long>(a.size()), lb = static_cast<long long>(b.size());
  const long long n = static_cast<long long>(c.size());
  // Half the shorter envelope, at most 5 s, must overlap; a few values at the edges could
  // otherwise match by chance. With la = 1000 and lb = 600, m is 250 and k runs from -750 to 350.
  const long long m = std::clamp<long long>(std::min(la, lb) / 2, 1, kLongestOverlapNeeded);
  auto at = [&](long long k) { return c[static_cast<size_t>(k >= 0 ? k : n + k)]; };
  auto qualifies = [&](long long k) { return std::min(lb - k, la) - std::max(-k, 0LL) >= m; };
  std::optional<long long> best;
  for (long long k = -(la - 1); k <= lb - 1; ++k)
    if (qualifies(k) && (!best || at(k) >= at(*best))) best = k;
  if (!best) return {0, 1};
  float rival = std::numeric_limits<float>::lowest();
  for (long long k = -(la - 1); k <= lb - 1; ++k)
    if (qualifies(k) && std::llabs(k - *best) > static_cast<long long>(kRivalDistance)) rival = std::max(rival, at(k));
  // With no positive rival a ratio would mean nothing, so the match counts as clear, with the same
  // 10 the reference gets.
  const double confidence = rival > 0 ? static_cast<double>(at(*best)) / rival : 10.0;
  return {static_cast<double>(*best) / kEnvelopeRate, confidence};
}

std::pair<size_t, double> refined_peak(const std::vector<float>& c, size_t limit) {
  if (c.empty()) return {0, 0};
  limit = std::min(limit, c.size() - 1);
  size_t best = 0;
  for (size_t i = 0; i <= limit; ++i)
    if (c[i] >= c[best]) best = i;
  double delta = 0;
  // A peak on either edge has no neighbour inside the range, so it stays whole.
  if (best > 0 && best < limit) {
    const double u = c[best - 1], a = c[best], v = c[best + 1];
    const double den = u - 2 * a + v;
    // Vertex of the parabola through the three values: 1, 3, 2 gives -0.5 / -3, about 0.17 towards
    // the larger neighbour. A nearly flat top is left alone.
    if (std::fabs(den) > 1e-12) delta = std::clamp((u - v) * 0.5 / den, -0.5, 0.5);
  }
  return {best, delta};
}

std::expected<std::vector<AngleOffset>, std::string> align_angles(const std::filesystem::path& folder,
                                                                  const std::vector<AngleIn>& angles) {
  const size_t n = angles.size();
  if (n < 2 || n > 4) return std::unexpected(kPickAngles);
  std::vector<std::vector<float>> envelopes;
  std::vector<double> durations;
  for (size_t i = 0; i < n; ++i) {
    auto wave = media::waveform_peaks(folder, angles[i].path, angles[i].durationSec);
    if (!wave) return std::unexpected(wave.error());
    // Without a peak rate the duration is 0 and the envelope empty, so the angle ends with shift 0
    // and confidence 1.
    durations.push_back(wave->peaks_per_sec > 0 ? static_cast<double>(wave->peaks.size()) / wave->peaks_per_sec : 0);
    envelopes.push_back(loudness_envelope(wave->peaks, wave->peaks_per_sec));
    emit_multicam_progress(static_cast<double>(i + 1) / static_cast<double>(n) * 0.6);
  }

  // Running energy of the reference's envelope, to start the fine window where it is loudest.
  const auto& ref = envelopes[0];
  // The extra leading zero makes the energy between two times a single subtraction.
  std::vector<double> energy(ref.size() + 1, 0);
  for (size_t k = 0; k < ref.size(); ++k) energy[k + 1] = energy[k] + static_cast<double>(ref[k]) * ref[k];
  auto energy_at = [&](double seconds) {
    double index = std::trunc(seconds * kEnvelopeRate);
    index = std::clamp(index, 0.0, static_cast<double>(ref.size()));
    return energy[static_cast<size_t>(index)];
  };

  const double others = static_cast<double>(std::max<size_t>(n - 1, 1));
  std::vector<AngleOffset> out{{0, 10}};
  for (size_t j = 1; j < n; ++j) {
    auto [g, confidence] = coarse_offset(ref, envelopes[j]);
    emit_multicam_progress((static_cast<double>(j) - 0.5) / others * 0.4 + 0.6);
    const double d0 = durations[0], rest = durations[j] - g;
    const double h = (std::isnan(rest) ? d0 : std::min(d0, rest)) - kMargin;
    // Reference time at which both recordings are running: with g = -3 the angle starts 3 s in, so
    // the search begins at 3.5.
    const double first = std::max(-g, 0.0) + kMargin;
    const double w = std::min(h - first, kLongestWindow);
    // Written as a negation so that a NaN length also falls back to the coarse shift.
    if (!(w >= kShortestWindow)) {
      out.push_back({g, confidence});
      emit_multicam_progress(static_cast<double>(j) / others * 0.4 + 0.6);
      continue;
    }
    double best_k = first, best_energy = -std::numeric_limits<double>::infinity();
    // The tiny allowance keeps the last half-second step from being lost to rounding.
    for (double k = first; k <= h - w + 0.000000001; k += 0.5) {
      double e = energy_at(k + w) - energy_at(k);
      if (e > best_energy) {
        best_energy = e;
        best_k = k;
      }
    }
    // Both starts are put on whole samples, so the lag found later converts to seconds without a
    // leftover fraction.
    const double s = static_cast<double>(round_half_away(best_k * kWindowRate)) / kWindowRate;
    const long long a = round_half_away((g + s - kMargin) * kWindowRate);
    const double a_sec = static_cast<double>(a) / kWindowRate;
    auto reference = read_angle_window(angles[0], s, w);
    if (!reference) return std::unexpected(reference.error());
    // Starts 0.5 s before the guess and runs 1 s longer, so lags 0 to 16000 cover corrections from
    // -0.5 to +0.5 s. At most 20 s and 21 s are read, 656000 samples, within the correlation's
    // 2^20 limit.
    auto other = read_angle_window(angles[j], a_sec, w + 1);
    if (!other) return std::unexpected(other.error());
    const auto c = cross_correlate(*reference, *other, kPhaseWeight);
    auto [peak, delta] = refined_peak(c, kWindowRate);
    // With g = 3 and s = 10 the other window starts at 12.5; a peak at 8160 adds 0.51, giving
    // 3.01. A peak at 8000 would confirm the guess.
    const double offset = a_sec + (static_cast<double>(peak) + delta) / kWindowRate - s;
    out.push_back({offset, confidence});
    emit_multicam_progress(static_cast<double>(j) / others * 0.4 + 0.6);
  }
  return out;
}

}  // namespace kavra::analysis
