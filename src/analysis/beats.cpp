#include "analysis/beats.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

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
constexpr size_t kMeanHalf = 8;
constexpr size_t kMinFrames = 172;
constexpr size_t kMinLag = 12;
constexpr size_t kMaxLag = 44;
constexpr double kPriorBpm = 120;
constexpr double kPriorWidth = 0.9;
constexpr double kPenalty = 100;
constexpr float kStrongOnset = 1.0f;
constexpr size_t kProgressFrames = 2000;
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
  if (!duration_sec) return key + "-all.json";
  // The length decoded, in whole milliseconds: an earlier partial analysis is
  // never served for a longer one.
  double ms = std::round(std::max(*duration_sec, 0.01) * 1000);
  ms = std::min(ms, 1e15);
  return key + "-" + std::to_string(static_cast<long long>(ms)) + ".json";
}

std::vector<float> onset_envelope(const std::vector<float>& samples, const std::function<void(size_t, size_t)>& on_frame) {
  const size_t n = samples.size();
  const size_t frames = (n > kFftSize ? (n - kFftSize) / kHop : 0) + 1;
  std::vector<float> window(kFftSize);
  for (size_t i = 0; i < kFftSize; ++i)
    window[i] = 0.5f - 0.5f * std::cos(2 * std::numbers::pi_v<float> * static_cast<float>(i) / kFftSize);

  Fft fft(kFftSize, false);
  std::vector<std::complex<float>> in(kFftSize), out(kFftSize);
  std::vector<float> previous(kFftSize / 2, 0.0f);
  std::vector<float> onset(frames, 0.0f);
  for (size_t l = 0; l < frames; ++l) {
    const size_t from = l * kHop, to = std::min(from + kFftSize, n);
    for (size_t i = 0; i < kFftSize; ++i) in[i] = {from + i < to ? samples[from + i] * window[i] : 0.0f, 0.0f};
    fft.run(in.data(), out.data());
    float flux = 0;
    for (size_t bin = 1; bin < kFftSize / 2; ++bin) {
      float m = std::log(1 + kCompression * std::abs(out[bin]));
      flux += std::max(m - previous[bin], 0.0f);
      previous[bin] = m;
    }
    onset[l] = l == 0 ? 0 : flux;  // the first frame only fills the previous values
    if (l % kProgressFrames == 0 && on_frame) on_frame(l, frames);
  }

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
  const double ms = squares / static_cast<double>(frames);
  if (ms > 0) {
    const float scale = static_cast<float>(std::sqrt(ms));
    for (float& e : env) e /= scale;
  }
  return env;
}

double estimate_tempo(const std::vector<float>& env) {
  const size_t n = env.size();
  double total = 0;
  for (float e : env) total += e;
  const float mean = n ? static_cast<float>(total / static_cast<double>(n)) : 0.0f;
  std::vector<float> c(n);
  for (size_t i = 0; i < n; ++i) c[i] = env[i] - mean;
  const size_t last = n <= kMaxLag ? (n ? n - 1 : 0) : kMaxLag;
  std::vector<float> acf(last + 1, 0.0f);
  for (size_t lag = 0; lag <= last && lag < n; ++lag) {
    double sum = 0;
    for (size_t i = 0; i + lag < n; ++i) sum += static_cast<double>(c[i]) * c[i + lag];
    acf[lag] = static_cast<float>(sum);
  }
  size_t best = kMinLag;
  float best_score = std::numeric_limits<float>::lowest();
  for (size_t lag = kMinLag; lag <= last; ++lag) {
    double octaves = std::log2(kBeatsPerMinuteFactor / static_cast<double>(lag) / kPriorBpm) / kPriorWidth;
    float weight = static_cast<float>(std::exp(-0.5 * octaves * octaves));
    float score = weight * acf[lag];
    if (score > best_score) {
      best_score = score;
      best = lag;
    }
  }
  if (best + 1 > last) return static_cast<double>(best);
  const float u = acf[best - 1], a = acf[best], v = acf[best + 1];
  const float w = u - 2 * a + v;
  // Refine only at a real peak: on a near-straight curve the parabola's vertex
  // lies anywhere, even at a period of zero or below.
  if (std::fabs(w) <= 1e-9f || w >= 0 || a < u || a < v) return static_cast<double>(best);
  const float delta = std::clamp((u - v) * 0.5f / w, -0.5f, 0.5f);
  return static_cast<double>(best) + static_cast<double>(delta);
}

std::vector<size_t> track_beats(const std::vector<float>& env, double period) {
  const size_t n = env.size();
  if (n == 0) return {};
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::vector<double> score(n);
  std::vector<size_t> link(n, kNone);
  for (size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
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
  const double c = std::ceil(period);
  const size_t span = c > 0 ? static_cast<size_t>(std::min(c, static_cast<double>(n))) : 0;
  size_t last = n - span;
  if (span == 0) last = 0;
  for (size_t i = n - span; i < n; ++i)
    if (score[i] >= score[last]) last = i;
  std::vector<size_t> beats;
  for (size_t b = last; b != kNone; b = link[b]) beats.push_back(b);
  std::reverse(beats.begin(), beats.end());

  return drop_early_beats(std::move(beats), env, period);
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

Beats beats_from_envelope(const std::vector<float>& env) {
  if (env.size() < kMinFrames) return {};
  const double period = estimate_tempo(env);
  Beats out;
  out.bpm = bpm_of_period(period);
  for (size_t f : track_beats(env, period)) out.beats.push_back(static_cast<double>(f) / kFramesPerSecond);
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
  auto sound = decode_mono_f32({.path = path, .start = 0, .length = duration_sec, .rate = kRate, .scale = 0.7,
                                .task = std::string(kTask)});
  if (!sound) return std::unexpected(sound.error());
  auto env = onset_envelope(sound->samples, [&](size_t l, size_t frames) {
    emit_analysis_progress(kTask, 0.7 + 0.3 * static_cast<double>(l) / static_cast<double>(frames));
  });
  Beats out = beats_from_envelope(env);
  // Only a run that read to the end is kept for good.
  if (sound->complete) write_cache_entry(cache_file, beats_to_json(out));
  emit_analysis_progress(kTask, 1);
  return out;
}

}  // namespace kavra::analysis
