#pragma once
// The crop planner: a stored speaker analysis becomes a crop path, a list of
// timed rectangles on the source picture that keeps a face in a frame of
// another shape.
//
//   auto plan = plan_crop_path("key_0_24000", "9:16", CropMode::ActiveSpeaker, {});
//   if (plan) answer(write_crop_plan(*plan));   // else one sentence
//
// The planner acts as a patient camera operator: it cleans each speaker's
// boxes (score filter, de-duplication, median and Gaussian smoothing), walks
// the range one sampled frame at a time, holds each shot a minimum time, lets
// a new subject prove itself before switching, ignores small moves inside a
// dead zone, glides on a speed-limited critically damped spring and cuts when
// the subject is far away. Only keyframes where the frame changes are written;
// users interpolate linearly between them.
//
// Rectangles are fractions of the source picture (origin top left); times are
// source seconds. Each call reads the analysis afresh and keeps nothing.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reframe/record.hpp"
#include "util/json.hpp"

namespace kavra::reframe {

enum class CropMode { Centre, FollowSubject, FollowSpeaker, ActiveSpeaker, SplitTwo };
enum class CropTransition { Cut, Pan };
enum class CropLayout { Single, Stacked, SideBySide };

struct PlanOptions {
  double zoom = 1.0;
  double smoothness = 0.2;
  double switchSpeed = 0.4;
  bool locked = false;
  CropTransition transition = CropTransition::Pan;
  std::optional<uint32_t> speakerId;
  std::optional<std::vector<uint32_t>> speakerIds;
};

struct CropRect {
  double x = 0, y = 0, w = 0, h = 0;
};

struct CropKeyframe {
  double t = 0;
  std::vector<CropRect> rects;
};

struct CropPlan {
  CropMode mode = CropMode::Centre;
  std::string aspect;
  CropLayout layout = CropLayout::Single;
  std::vector<CropKeyframe> keyframes;
};

// Readers with the JSON reader's wording ("unknown variant `x`, expected one of …").
std::expected<CropMode, std::string> parse_crop_mode(const Json& value);
std::expected<CropTransition, std::string> parse_crop_transition(const Json& value);
// An object (unknown keys ignored) or an array in the order zoom, smoothness,
// switchSpeed, locked, transition, speakerId, speakerIds (at most seven).
std::expected<PlanOptions, std::string> plan_options_from_json(const Json& value);

std::string_view crop_mode_name(CropMode mode);
Json write_crop_plan(const CropPlan& plan);

// Width over height of a shape text such as "9:16"; the shape sentences otherwise.
std::expected<double, std::string> parse_aspect(std::string_view aspect);

// The planning itself on an analysis in memory, for a target ratio.
CropPlan plan_crop_for(const ReframeAnalysis& analysis, std::string aspect, double target_ratio, CropMode mode,
                       const PlanOptions& options);

// The whole run: checks the id, reads the analysis from the reframe cache,
// reads the shape and plans.
std::expected<CropPlan, std::string> plan_crop_path(std::string_view analysis_id, std::string_view aspect,
                                                    CropMode mode, const PlanOptions& options);

}  // namespace kavra::reframe
