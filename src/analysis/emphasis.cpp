/*
 * Finds loudness peaks in speech and returns them as timed moments. find_emphasis smooths
 * per-frame levels and measures how far a peak stands above a moving baseline of syllable levels.
 * A peak whose pitch, from estimate_pitch, is well above the range's median gains a bonus.
 * Survivors are thinned by space_candidates, and emphasis_strength maps their scores. No state is
 * kept between calls.
 */
#include "analysis/emphasis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/decode.hpp"
#include "captions/audio.hpp"

namespace kavra::analysis {

namespace {
// A frame is 160 samples, 10 ms at 16 kHz, so the frame counts below are hundredths of a second;
// the 0.01 in find_emphasis depends on this pair.
constexpr unsigned kRate = 16000;
constexpr size_t kFrame = 160;
constexpr size_t kMinFrames = 80;
constexpr size_t kSmoothHalf = 2;
constexpr size_t kBaselineBlock = 10;
constexpr size_t kBaselineHalf = 500;
constexpr size_t kSyllableHalf = 10;
constexpr size_t kSyllablesNeeded = 3;
constexpr float kAboveFloorDb = 10;
constexpr size_t kPitchStep = 25;
constexpr float kMinRise = 4.2f;
constexpr size_t kPeakHalf = 40;
constexpr float kPitchBonus = 3;
constexpr float kMinScore = 6;
constexpr size_t kMinSpacing = 150;
}  // namespace

std::optional<float> estimate_pitch(std::span<const float> samples, unsigned rate, size_t frame_length, size_t frame) {
  const size_t n = samples.size();
  const size_t window = static_cast<size_t>(std::floor(rate * 0.04));
  const size_t centre = frame * frame_length;
  const size_t start = centre > window / 2 ? centre - window / 2 : 0;
  const size_t end = std::min(start + window, n);
  if (start >= end) return std::nullopt;
  const size_t length = end - start;
  const size_t max_lag = rate / 70, min_lag = rate / 400;
  // Even the longest lag must compare more than half the window: at 16 kHz that lag is 228, so a
  // window cut to 456 samples or fewer gives no pitch.
  if (length <= 2 * max_lag) return std::nullopt;
  float energy = 0;
  for (size_t i = start; i < end; ++i) energy += samples[i] * samples[i];
  if (energy <= 1e-6f || max_lag < min_lag) return std::nullopt;
  float best = 0;
  size_t best_lag = 0;
  for (size_t lag = min_lag; lag <= max_lag; ++lag) {
    float sum = 0;
    for (size_t i = 0; i + lag < length; ++i) sum += samples[start + i] * samples[start + i + lag];
    // The sum loses a term per lag while energy covers the whole window, so longer lags score
    // lower: a steady 200 Hz tone at 16 kHz gives about 0.875 at lag 80 but 0.75 at lag 160,
    // keeping the period ahead of its multiples.
    float r = sum / energy;
    if (r > best) {
      best = r;
      best_lag = lag;
    }
  }
  if (!(best > 0.5f) || best_lag == 0) return std::nullopt;
  return static_cast<float>(rate) / static_cast<float>(best_lag);
}

std::vector<EmphasisCandidate> space_candidates(std::vector<EmphasisCandidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const EmphasisCandidate& a, const EmphasisCandidate& b) { return a.score > b.score; });
  std::vector<EmphasisCandidate> accepted;
  // Candidates are tested against accepted ones alone, so one close to a stronger but rejected
  // neighbour can still stay.
  for (const auto& c : candidates) {
    bool clear = std::all_of(accepted.begin(), accepted.end(), [&](const EmphasisCandidate& a) {
      size_t d = a.frame > c.frame ? a.frame - c.frame : c.frame - a.frame;
      return d >= kMinSpacing;
    });
    if (clear) accepted.push_back(c);
  }
  std::sort(accepted.begin(), accepted.end(),
            [](const EmphasisCandidate& a, const EmphasisCandidate& b) { return a.frame < b.frame; });
  return accepted;
}

// A score of 6 gives 0.3, 12 gives 0.8, and 14.4 or more gives 1.
float emphasis_strength(float score) { return std::min(1.0f, std::max(0.3f, (score - 6) / 12 + 0.3f)); }

std::vector<EmphasisMoment> find_emphasis(const std::vector<float>& samples, double in_point) {
  const std::vector<float> loud = captions::frame_loudness_db(samples, kFrame);
  const size_t n = loud.size();
  if (n < kMinFrames) return {};

  std::vector<float> sm(n);
  for (size_t h = 0; h < n; ++h) {
    size_t lo = h > kSmoothHalf ? h - kSmoothHalf : 0, hi = std::min(h + kSmoothHalf, n - 1);
    float sum = 0;
    for (size_t k = lo; k <= hi; ++k) sum += loud[k];
    sm[h] = sum / static_cast<float>(hi - lo + 1);
  }

  // The baseline is the speaker's own voice: the median level of the
  // syllables (the loudest frame of its 0.2 s, above the speech level) within
  // 5 s. Pauses are left out, or every phrase start would rise above them.
  const float floor = quantile(sm, 0.1f);
  const float speech = floor + kAboveFloorDb;
  std::vector<size_t> syllables;
  for (size_t g = 0; g < n; ++g) {
    if (!(sm[g] > speech)) continue;
    // Strict before and not after, so a run of equal levels counts once, at its first frame.
    bool top = true;
    for (size_t k = g > kSyllableHalf ? g - kSyllableHalf : 0; k <= std::min(g + kSyllableHalf, n - 1) && top; ++k)
      top = k < g ? sm[g] > sm[k] : sm[g] >= sm[k];
    if (top) syllables.push_back(g);
  }
  // Where fewer than three syllables are near, the baseline stays infinite, the rise is minus
  // infinity and no candidate can form.
  std::vector<float> baseline(n, std::numeric_limits<float>::infinity());
  std::vector<float> levels;
  size_t first = 0;
  for (size_t b = 0; b < n; b += kBaselineBlock) {
    const size_t lo = b > kBaselineHalf ? b - kBaselineHalf : 0, hi = b + kBaselineHalf;
    while (first < syllables.size() && syllables[first] < lo) ++first;
    levels.clear();
    for (size_t i = first; i < syllables.size() && syllables[i] <= hi; ++i) levels.push_back(sm[syllables[i]]);
    if (levels.size() < kSyllablesNeeded) continue;
    std::fill(baseline.begin() + b, baseline.begin() + std::min(b + kBaselineBlock, n), quantile(levels, 0.5f));
  }

  std::vector<float> pitches;
  for (size_t h = 0; h < n; h += kPitchStep)
    if (sm[h] > floor + kAboveFloorDb)
      if (auto p = estimate_pitch(samples, kRate, kFrame, h)) pitches.push_back(*p);
  std::optional<float> reference;
  if (pitches.size() >= 4) reference = 1.2f * quantile(pitches, 0.5f);

  std::vector<EmphasisCandidate> candidates;
  // Starting and ending 40 frames inside the range keeps the peak test's indices in bounds without
  // clamping.
  for (size_t g = kPeakHalf; g + kPeakHalf < n; ++g) {
    const float level = sm[g], rise = level - baseline[g];
    if (rise < kMinRise || level < floor + kAboveFloorDb) continue;
    bool peak = true;
    for (size_t k = g - kPeakHalf; k <= g + kPeakHalf && peak; ++k) peak = level >= sm[k];
    if (!peak) continue;
    float score = rise;
    if (reference)
      if (auto p = estimate_pitch(samples, kRate, kFrame, g); p && *p > *reference) score += kPitchBonus;
    // A rise from 4.2 up to 6 dB needs the pitch bonus: 4.5 alone fails, but with the bonus scores
    // 7.5.
    if (score >= kMinScore) candidates.push_back({g, score});
  }

  std::vector<EmphasisMoment> out;
  for (const auto& c : space_candidates(std::move(candidates)))
    out.push_back({static_cast<double>(c.frame) * 0.01 + in_point, emphasis_strength(c.score)});
  return out;
}

}  // namespace kavra::analysis
