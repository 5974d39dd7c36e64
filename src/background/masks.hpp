#pragma once
// The picture work of a background render, once per frame: the person
// finder's coarse probabilities, the refined mask, the small blurred copy of
// the frame and the composited output. Pure computation on buffers; nothing
// is kept but the mask state a job carries from frame to frame.
//
//   auto finder = make_person_finder(std::move(session));          // size and layout from the model
//   auto probs = run_person_finder(*finder, frame);                  // mw × mh, 0..1
//   auto mask = refine_mask(frame, *probs, finder->width, finder->height, sw, sh, state);
//   auto blurred = blur_background(frame, k);
//   composite_frame(frame, mask, sw, sh, {BackgroundMode::Blur}, &blurred, out, threads);
//
// A PersonFinder belongs to one job's thread. composite_frame fans out over
// scoped threads of its own, each writing its own rows.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "background/modes.hpp"
#include "media/readers.hpp"

namespace kavra::background {

using media::RgbFrame;

inline constexpr const char* kOddFinderAnswer = "The person finder gave an unexpected answer. Try downloading it again.";
// The largest model input side taken; a larger one is a damaged or foreign file.
inline constexpr uint32_t kMaxFinderSide = 2048;

enum class TensorLayout { ChannelsLast, ChannelsFirst };  // [1,h,w,3] or [1,3,h,w]

struct PersonFinder {
  Ort::Session session{nullptr};
  uint32_t width = 256, height = 256;
  TensorLayout layout = TensorLayout::ChannelsFirst;
};

// Reads the first input: channels-last when it has four dimensions and the
// fourth is 3; a missing or dynamic size counts as 256 × 256; a side above
// kMaxFinderSide is refused with kOddFinderAnswer.
std::expected<PersonFinder, std::string> make_person_finder(Ort::Session session);
// The model input for a frame: R, G, B in 0..1 sampled at the model's points.
std::vector<float> person_finder_tensor(const RgbFrame& frame, uint32_t mw, uint32_t mh, TensorLayout layout);
// mw × mh probabilities clamped to 0..1; ai_run_error's sentence or kOddFinderAnswer.
std::expected<std::vector<float>, std::string> run_person_finder(PersonFinder& finder, const RgbFrame& frame);

// The previous frame's smoothed probabilities at the mask size; empty at first.
using MaskState = std::vector<float>;
// One step of steadying: small changes are damped, a change of 1 is taken whole.
float steady_probability(float previous, float next);
// The guided filter's radius for a mask size: max side ÷ 120, 2 below 3.
int guided_radius(uint32_t sw, uint32_t sh);
// Means over (2r+1)² windows, cut at the edges; sums in double precision.
std::vector<float> box_mean(const std::vector<float>& values, uint32_t w, uint32_t h, int r);
// The mask at sw × sh: probabilities lifted, steadied against `state` (which
// becomes this frame's), and snapped to the picture's edges.
std::vector<float> refine_mask(const RgbFrame& frame, const std::vector<float>& probabilities, uint32_t mw,
                               uint32_t mh, uint32_t sw, uint32_t sh, MaskState& state);

// A ceil(W/k) × ceil(H/k) picture: block means, then two 5 × 5 mean passes.
RgbFrame blur_background(const RgbFrame& frame, uint32_t k);

// How much of the person shows for a mask value: 0 up to 0.15, 1 from 0.85,
// a smooth step between.
float edge_alpha(float m);
// The studio look's darkening of a background pixel (0.78 at the centre).
float studio_shade(uint32_t x, uint32_t y, uint32_t W, uint32_t H);

struct ModeData {
  BackgroundMode mode = BackgroundMode::Blur;
  const RgbFrame* replacement = nullptr;  // replace: W × H
};

// Worker threads for a frame: the performance settings' rule for a job.
uint32_t composite_threads();
// Fills `out` (W × H × 3, or × 4 for remove) from the frame, the mask and the
// mode's background (`blurred` for blur and studio), in bands over `threads`.
void composite_frame(const RgbFrame& frame, const std::vector<float>& mask, uint32_t sw, uint32_t sh,
                     const ModeData& mode, const RgbFrame* blurred, std::vector<uint8_t>& out, uint32_t threads);
// One band's rows [y0, y1) of composite_frame.
void composite_rows(const RgbFrame& frame, const std::vector<float>& mask, uint32_t sw, uint32_t sh,
                    const ModeData& mode, const RgbFrame* blurred, std::vector<uint8_t>& out, uint32_t y0, uint32_t y1);

}  // namespace kavra::background
