#pragma once
// How far each recording of a multicam episode is shifted against the first:
// a coarse pass correlates loudness envelopes (50 a second, from the cached
// waveform peaks) over the whole length, then a fine pass correlates up to
// 20 s of real 16 kHz audio around that guess with phase weighting.
// Progress goes out as "multicam://progress". Blocking; any thread.
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "analysis/multicam.hpp"

namespace kavra::analysis {

inline constexpr const char* kPickAngles = "Pick 2 to 4 camera angles.";

struct AngleOffset {
  double offset = 0;       // angle media time = reference media time + offset
  double confidence = 10;  // best coarse match over the best rival more than 1 s away
};

// (offset in seconds, confidence) of envelope B against envelope A.
std::pair<double, double> coarse_offset(const std::vector<float>& a, const std::vector<float>& b);
// Circular correlation of zero-padded A and B (lag k ≥ 0 at k, k < 0 at N + k);
// exponent > 0 weights by phase. Lengths together at most 2^20.
std::vector<float> cross_correlate(const std::vector<float>& a, const std::vector<float>& b, float exponent);
// Log-energy envelope at 50 a second from peaks, detrended over ±0.5 s.
std::vector<float> loudness_envelope(const std::vector<uint8_t>& peaks, double pps);
// Index of the largest c[0..limit] (ties: the later) with its parabolic
// sub-sample correction (−0.5..0.5; 0 at either end).
std::pair<size_t, double> refined_peak(const std::vector<float>& c, size_t limit);

// Sentences: kPickAngles, those of waveform_peaks and of the window decoder.
std::expected<std::vector<AngleOffset>, std::string> align_angles(const std::filesystem::path& folder,
                                                                  const std::vector<AngleIn>& angles);

void emit_multicam_progress(double fraction);

}  // namespace kavra::analysis
