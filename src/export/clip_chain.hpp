#pragma once
// One video clip as FFmpeg input arguments and the chains that end in
// "[v{index}]": exactly W x H at FPS, on the clip's own clock, starting
// `overlap` seconds before the clip's start (the part a transition shares with
// the clip before it), ready to be shifted to its start and composited.
#include <expected>
#include <string>
#include <vector>

#include "export/graph_parts.hpp"
#include "export/request.hpp"

namespace kavra::exporting {

struct RampSegment {
  double start = 0, end = 0, speed = 1;
};

// 24 equal segments of a span of length `x`, each with the harmonic mean of
// the speed curve (ramp speeds clamped to 0.1..10) sampled 16 times in it.
std::vector<RampSegment> ramp_segments(const std::vector<RampKey>& keys, double x);

// Appends the clip's input and chains. Adjustment clips never come here.
std::expected<void, std::string> clip_chain(const VideoClip& clip, size_t index, double overlap, const Frame& frame,
                                            GraphText& graph);

}  // namespace kavra::exporting
