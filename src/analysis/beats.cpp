#include "analysis/beats.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <span>

#include "analysis/cache.hpp"
#include "analysis/decode.hpp"
#include "analysis/fft.hpp"
#include "media/cache_key.hpp"
#include "media/ffmpeg_tool.hpp"

namespace kavra::analysis {

namespace {
constexpr uint32_t kRate = 22050;
constexpr size_t kFftSize = 1024;
constexpr size_t kHop = 512;
constexpr float kCompression = 100;
// Bins up to about 400 Hz: kick drums, the body of snares, bass notes.
constexpr size_t kLowBins = 18;
constexpr size_t kMeanHalf = 8;
constexpr size_t kMinFrames = 172;
// Tempi from 55 to 200 beats a minute, in frames per beat.
constexpr double kShortestPeriod = 60 * kFramesPerSecond / 200;
constexpr double kLongestPeriod = 60 * kFramesPerSecond / 55;
constexpr int kMultiples = 4;
constexpr size_t kLongestLag = static_cast<size_t>(kMultiples * kLongestPeriod) + 2;
constexpr double kPeriodStep = 0.02;
// A shorter period at least this strong is the beat (its multiple only echoes it).
constexpr double kShorterShare = 0.85;
// Local tempo: windows of about 8 s every 2 s.
constexpr size_t kLocalWindow = 344;
constexpr size_t kLocalHop = 86;
constexpr double kPenalty = 100;
constexpr float kStrongOnset = 1.0f;
constexpr double kBeatsPerMinuteFactor = 60 * kFramesPerSecond;  // 2583.984375
}  // namespace

Json beats_to_json(const Beats& b) {
  Json out = Json::object();
  out["bpm"] = b.bpm;
  out["beats"] = b.beats;
  return out;
}

std::optional<Beats> beats_from_json(const Json& v) {
  const Json *bpm = nullptr, *beats = nullptr;
  if (v.is_object()) {
    auto a = v.find("bpm"), b = v.find("beats");
    if (a == v.end() || b == v.end()) return std::nullopt;
    bpm = &*a;
    beats = &*b;
  } else if (v.is_array() && v.size() == 2) {
    bpm = &v[0];
    beats = &v[1];
  } else {
    return std::nullopt;
  }
  if (!bpm->is_number() || !beats->is_array()) return std::nullopt;
  Beats out;
  out.bpm = bpm->get<double>();
  for (const Json& t : *beats) {
    if (!t.is_number()) return std::nullopt;
    out.beats.push_back(t.get<double>());
  }
  return out;
}

std::string beats_cache_name(const std::string& key, std::optional<double> duration_sec) {
  if (!duration_sec) return key + "-all-v2.json";
  // The length decoded, in whole milliseconds: an earlier partial analysis is
  // never served for a longer one.
  double ms = std::round(std::max(*duration_sec, 0.01) * 1000);
  ms = std::min(ms, 1e15);
  return key + "-" + std::to_string(static_cast<long long>(ms)) + "-v2.json";
}

OnsetEnvelope::OnsetEnvelope() : fft_(kFftSize, false), window_(kFftSize), in_(kFftSize), out_(kFftSize),
                                   previous_(kFftSize / 2, 0.0f) {
  for (size_t i = 0; i < kFftSize; ++i)
    window_[i] = 0.5f - 0.5f * std::cos(2 * std::numbers::pi_v<float> * static_cast<float>(i) / kFftSize);
}

void OnsetEnvelope::frame(const float* samples, size_t count) {
  for (size_t i = 0; i < kFftSize; ++i) in_[i] = {i < count ? samples[i] * window_[i] : 0.0f, 0.0f};
  fft_.run(in_.data(), out_.data());
  float flux = 0, low = 0;
  for (size_t bin = 1; bin < kFftSize / 2; ++bin) {
    const float re = out_[bin].real(), im = out_[bin].imag();
    const float m = std::log(1 + kCompression * std::sqrt(re * re + im * im));
    const float rise = std::max(m - previous_[bin], 0.0f);
    flux += rise;
    if (bin <= kLowBins) low += rise;
    previous_[bin] = m;
  }
  // The first frame only fills the previous values.
  onset_.push_back(onset_.empty() ? 0 : flux);
  low_onset_.push_back(low_onset_.empty() ? 0 : low);
}

void OnsetEnvelope::feed(std::span<const float> samples) {
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  size_t at = 0;
  for (; at + kFftSize <= pending_.size(); at += kHop) frame(pending_.data() + at, kFftSize);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

namespace {
// Each value less the mean of the 17 frames around it (never below 0), then
// scaled to a root mean square of 1.
std::vector<float> envelope_of(const std::vector<float>& onset) {
  const size_t frames = onset.size();
  std::vector<double> prefix(frames + 1, 0);
  for (size_t i = 0; i < frames; ++i) prefix[i + 1] = prefix[i] + onset[i];
  std::vector<float> env(frames);
  double squares = 0;
  for (size_t m = 0; m < frames; ++m) {
    size_t lo = m > kMeanHalf ? m - kMeanHalf : 0, hi = std::min(m + kMeanHalf, frames - 1);
    float mean = static_cast<float>((prefix[hi + 1] - prefix[lo]) / static_cast<double>(hi - lo + 1));
    env[m] = std::max(onset[m] - mean, 0.0f);
    squares += static_cast<double>(env[m]) * env[m];
  }
  const double ms = frames ? squares / static_cast<double>(frames) : 0;
  if (ms > 0) {
    const float scale = static_cast<float>(std::sqrt(ms));
    for (float& e : env) e /= scale;
  }
  return env;
}
}  // namespace

std::vector<float> OnsetEnvelope::finish() {
  // Fewer samples than one window: one zero-padded frame.
  if (onset_.empty()) frame(pending_.data(), pending_.size());
  std::vector<float> env = envelope_of(onset_);
  low_ = envelope_of(low_onset_);
  onset_.clear();
  low_onset_.clear();
  pending_.clear();
  return env;
}

std::vector<float> onset_envelope(const std::vector<float>& samples) {
  OnsetEnvelope envelope;
  envelope.feed(samples);
  return envelope.finish();
}

namespace {

// The envelope's autocorrelation per overlapping frame, for lags 0 to
// `last`, after smoothing the envelope a little: a period that falls between
// two frames (21.5) splits its onsets between two lags, and the smoothing
// joins them again, so it is not outweighed by its double, which falls on one.
std::vector<double> smoothed_autocorrelation(std::span<const float> env, size_t last) {
  const size_t n = env.size();
  double mean = 0;
  for (float e : env) mean += e;
  mean = n ? mean / static_cast<double>(n) : 0;
  static constexpr double kKernel[] = {0.06, 0.24, 0.4, 0.24, 0.06};
  std::vector<double> c(n, 0.0);
  for (size_t i = 0; i < n; ++i)
    for (int k = -2; k <= 2; ++k) {
      const long j = static_cast<long>(i) + k;
      if (j >= 0 && j < static_cast<long>(n)) c[i] += kKernel[k + 2] * (env[static_cast<size_t>(j)] - mean);
    }
  std::vector<double> acf(last + 1, 0.0);
  for (size_t lag = 0; lag <= last && lag < n; ++lag) {
    double sum = 0;
    for (size_t i = 0; i + lag < n; ++i) sum += c[i] * c[i + lag];
    acf[lag] = sum / static_cast<double>(n - lag);
  }
  return acf;
}

double at_lag(const std::vector<double>& acf, double lag) {
  const size_t lo = static_cast<size_t>(lag);
  if (lo + 1 >= acf.size()) return acf.empty() ? 0 : acf.back();
  const double part = lag - static_cast<double>(lo);
  return acf[lo] * (1 - part) + acf[lo + 1] * part;
}

// How periodic the envelope is at period p: the autocorrelation at its first
// four multiples, interpolated between lags.
double period_strength(const std::vector<double>& acf, double p) {
  double sum = 0;
  for (int k = 1; k <= kMultiples; ++k) sum += at_lag(acf, k * p);
  return sum / kMultiples;
}

// The strongest period between `lo` and `hi` frames, searched on a fine grid
// and refined on a parabola through its neighbours; then, when the half (or a
// third) of it is nearly as strong and still in range, that shorter period:
// every multiple of the beat is as periodic as the beat itself, while the
// half of the beat is not.
double strongest_period(const std::vector<double>& acf, double lo, double hi, double shortest) {
  double best = lo, best_value = -std::numeric_limits<double>::infinity();
  for (double p = lo; p <= hi; p += kPeriodStep) {
    const double v = period_strength(acf, p);
    if (v > best_value) {
      best_value = v;
      best = p;
    }
  }
  for (int divisor : {3, 2}) {
    const double shorter = best / divisor;
    if (shorter < shortest) continue;
    if (period_strength(acf, shorter) >= kShorterShare * best_value) {
      best = shorter;
      best_value = period_strength(acf, shorter);
      break;
    }
  }
  const double u = period_strength(acf, best - kPeriodStep), v = period_strength(acf, best + kPeriodStep);
  const double w = u - 2 * best_value + v;
  if (w < 0) best += std::clamp(0.5 * (u - v) / w, -1.0, 1.0) * kPeriodStep;
  return best;
}

}  // namespace

namespace {

// The strongest period of each window of about 8 s, every 2 s, searched
// between `lo` and `hi`, with the windows' middle frames.
struct WindowPeriods {
  std::vector<double> centres, periods;
};
WindowPeriods window_periods(const std::vector<float>& env, double lo, double hi) {
  WindowPeriods out;
  for (size_t from = 0; from + kLocalWindow <= env.size(); from += kLocalHop) {
    const auto acf = smoothed_autocorrelation(std::span<const float>(env).subspan(from, kLocalWindow), kLongestLag);
    out.centres.push_back(static_cast<double>(from) + kLocalWindow / 2.0);
    out.periods.push_back(strongest_period(acf, lo, hi, lo));
  }
  return out;
}

}  // namespace

double estimate_tempo(const std::vector<float>& env) {
  // A long sound is judged window by window, and the tempo most windows keep
  // wins: over a tempo change the whole sound's periodicity peaks at a
  // common multiple of the two tempi, which is neither.
  if (env.size() >= 2 * kLocalWindow) {
    auto periods = window_periods(env, kShortestPeriod, kLongestPeriod).periods;
    std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2),
                     periods.end());
    return periods[periods.size() / 2];
  }
  const auto acf = smoothed_autocorrelation(env, kLongestLag);
  return strongest_period(acf, kShortestPeriod, kLongestPeriod, kShortestPeriod);
}

std::vector<double> local_periods(const std::vector<float>& env, double period) {
  const size_t n = env.size();
  std::vector<double> out(n, period);
  if (n < 2 * kLocalWindow) return out;
  // Each window's own tempo, within half an octave of the whole file's, so
  // the beat level never flips to its half or double.
  const double lo = std::max(kShortestPeriod, period / std::numbers::sqrt2),
               hi = std::min(kLongestPeriod, period * std::numbers::sqrt2);
  auto [centres, periods] = window_periods(env, lo, hi);
  // A median of three steadies single windows that straddle a change.
  std::vector<double> steady = periods;
  for (size_t i = 1; i + 1 < periods.size(); ++i) {
    double a = periods[i - 1], b = periods[i], c = periods[i + 1];
    steady[i] = std::max(std::min(a, b), std::min(std::max(a, b), c));
  }
  size_t w = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
    while (w + 1 < centres.size() && centres[w + 1] <= x) ++w;
    if (x <= centres.front()) out[i] = steady.front();
    else if (w + 1 >= centres.size()) out[i] = steady.back();
    else {
      const double part = (x - centres[w]) / (centres[w + 1] - centres[w]);
      out[i] = steady[w] * (1 - part) + steady[w + 1] * part;
    }
  }
  return out;
}

std::vector<size_t> track_beats(const std::vector<float>& env, const std::vector<double>& periods) {
  const size_t n = env.size();
  if (n == 0 || periods.size() != n) return {};
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::vector<double> score(n);
  std::vector<size_t> link(n, kNone);
  for (size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i), period = periods[i];
    score[i] = env[i];
    if (i == 0 || x - period / 2 < 1) continue;
    const size_t lo = static_cast<size_t>(std::floor(std::max(x - 2 * period, 0.0)));
    // A predecessor lies strictly before the frame whatever the period.
    const size_t hi = std::min({static_cast<size_t>(std::floor(x - period / 2)), n - 1, i - 1});
    double best = -std::numeric_limits<double>::infinity();
    size_t best_k = kNone;
    for (size_t k = lo; k <= hi; ++k) {
      double stray = std::log(static_cast<double>(i - k) / period);
      double value = score[k] - kPenalty * stray * stray;
      if (value > best) {
        best = value;
        best_k = k;
      }
    }
    if (best_k != kNone && best > 0) {
      score[i] = env[i] + best;
      link[i] = best_k;
    }
  }
  const double c = std::ceil(periods.back());
  const size_t span = c > 0 ? static_cast<size_t>(std::min(c, static_cast<double>(n))) : 0;
  size_t last = n - span;
  if (span == 0) last = 0;
  for (size_t i = n - span; i < n; ++i)
    if (score[i] >= score[last]) last = i;
  std::vector<size_t> beats;
  for (size_t b = last; b != kNone; b = link[b]) beats.push_back(b);
  std::reverse(beats.begin(), beats.end());
  return drop_early_beats(std::move(beats), env, periods.front());
}

std::vector<size_t> track_beats(const std::vector<float>& env, double period) {
  return track_beats(env, std::vector<double>(env.size(), period));
}

std::vector<size_t> drop_early_beats(std::vector<size_t> beats, const std::vector<float>& env, double period) {
  size_t first_strong = 0;
  for (size_t i = 0; i < env.size(); ++i)
    if (env[i] > kStrongOnset) {
      first_strong = i;
      break;
    }
  const size_t half = static_cast<size_t>(std::floor(std::max(period, 0.0))) / 2;
  std::erase_if(beats, [&](size_t b) { return b + half < first_strong; });
  return beats;
}

double bpm_of_period(double period) { return std::round(kBeatsPerMinuteFactor / period * 10) / 10; }

Beats beats_from_envelope(const std::vector<float>& env, const std::vector<float>& low) {
  if (env.size() < kMinFrames) return {};
  // The tempo comes from the low band when it has onsets: the kick and the
  // snare keep the beat there, while hi-hats on every eighth, which the whole
  // band hears about as loud, would double it.
  const bool low_heard = low.size() == env.size() && std::any_of(low.begin(), low.end(), [](float v) { return v > 0; });
  const std::vector<float>& pulse = low_heard ? low : env;
  const double period = estimate_tempo(pulse);
  Beats out;
  out.bpm = bpm_of_period(period);
  // A frame's onset is strongest when the sound has reached the middle of its
  // window, one hop after the frame's start.
  for (size_t f : track_beats(env, local_periods(pulse, period)))
    out.beats.push_back(static_cast<double>(f + 1) / kFramesPerSecond);
  return out;
}

std::expected<Beats, std::string> find_beats(const std::string& path, std::optional<double> duration_sec,
                                             const std::filesystem::path& cache_folder) {
  static constexpr std::string_view kTask = "beats";
  auto key = media::media_cache_key(path);
  if (!key) return std::unexpected(media::kMissingFile);
  const auto cache_file = cache_folder / beats_cache_name(*key, duration_sec);
  if (auto value = read_cache_entry(cache_file))
    if (auto cached = beats_from_json(*value)) {
      emit_analysis_progress(kTask, 1);
      return *cached;
    }
  // The flux is worked out while FFmpeg decodes, one window at a time, so
  // the analysis costs little more than the decode.
  OnsetEnvelope envelope;
  auto sound = decode_mono_f32({.path = path, .start = 0, .length = duration_sec, .rate = kRate, .scale = 0.95,
                                .task = std::string(kTask), .keep_samples = false,
                                .on_samples = [&](std::span<const float> s) { envelope.feed(s); }});
  if (!sound) return std::unexpected(sound.error());
  const std::vector<float> env = envelope.finish();
  Beats out = beats_from_envelope(env, envelope.low());
  // Only a run that read to the end is kept for good.
  if (sound->complete) write_cache_entry(cache_file, beats_to_json(out));
  emit_analysis_progress(kTask, 1);
  return out;
}

}  // namespace kavra::analysis
