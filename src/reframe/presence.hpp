#pragma once
// Face presence: for spans of one video, the share of four evenly spread
// frames in which the face finder sees a face of a useful size. A quick check
// for ranking candidate reels, far cheaper than a speaker analysis.
//
//   auto shares = face_presence(models, "/videos/talk.mp4", {{0, 4}, {4, 8}},
//                               [](double percent) { report(percent); });
//
// Threads: the caller's thread runs the face finder; the four frame grabs of
// a span run at once, one thread and one FFmpeg child each, and are joined
// before the finder looks at them. The loaded finder belongs to the call.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "reframe/onnx.hpp"

namespace kavra::reframe {

using TimeSpan = std::pair<double, double>;

// The middles of the four quarters of [a, b].
std::array<double, 4> presence_sample_times(double a, double b);
// The height of the 320-pixel-wide sample frame: even, at least 2.
uint32_t presence_frame_height(uint32_t width, uint32_t height);
// Whether a probed picture is one the check may grab: sides of at most 16384
// pixels and a sample frame at most four times as tall as it is wide, so a
// file that claims a huge or sliver-thin picture can't ask for gigabytes.
bool presence_picture_fits(uint32_t width, uint32_t height);
inline constexpr const char* kPictureTooLarge = "This video's picture is too large to look for faces in.";
// A face counts when one found box is at least 0.06 of the 320-pixel width.
bool shows_a_face(const std::vector<DetectedFace>& faces);

// Shares 0..1, one per span in order; `progress` gets the percent of spans
// done after each span. Sentences: "The face finder isn't installed.", the
// model loader's and the probe's, "This file has no picture.", kPictureTooLarge.
std::expected<std::vector<double>, std::string> face_presence(const std::filesystem::path& models,
                                                              const std::filesystem::path& path,
                                                              const std::vector<TimeSpan>& spans,
                                                              const std::function<void(double)>& progress);

}  // namespace kavra::reframe
