#pragma once
// Emphatic moments in a clip range: places where the smoothed loudness rises
// well above the speaker's usual level (the median of the syllables within
// 5 s, pauses left out), with a bonus when the voice also rises in pitch;
// kept at least 1.5 s apart. Pure; any thread.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace kavra::analysis {

struct EmphasisMoment {
  double t = 0;
  float strength = 0;  // 0.3..1
};

// 16 kHz samples of a range starting at `in_point` → moments in time order.
std::vector<EmphasisMoment> find_emphasis(const std::vector<float>& samples, double in_point);

// The pitch (Hz) of a 40 ms window centred on the start of 10 ms frame `frame`,
// or none when the window is unvoiced.
std::optional<float> estimate_pitch(std::span<const float> samples, unsigned rate, size_t frame_length, size_t frame);

struct EmphasisCandidate {
  size_t frame = 0;
  float score = 0;
};
// The strongest candidates at least 150 frames from every stronger one
// (equal scores: the earlier first), in frame order.
std::vector<EmphasisCandidate> space_candidates(std::vector<EmphasisCandidate> candidates);
// A score in dB (at least 6) → strength 0.3..1.
float emphasis_strength(float score);

}  // namespace kavra::analysis
