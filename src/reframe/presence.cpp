// Face presence: four parallel frame grabs per span, then the face finder.
#include "reframe/presence.hpp"

#include <cmath>
#include <optional>
#include <thread>

#include "ai/onnx_session.hpp"
#include "media/probe.hpp"
#include "media/readers.hpp"
#include "reframe/packs.hpp"

namespace kavra::reframe {

// Four equal steps of a quarter span, each shifted by half a step, keep the samples off both ends:
// 0 to 4 gives 0.5, 1.5, 2.5 and 3.5.
std::array<double, 4> presence_sample_times(double a, double b) {
  double d = b - a;
  return {a + d * 0.125, a + d * 0.375, a + d * 0.625, a + d * 0.875};
}

// Halving before rounding and doubling after it gives an even height: 1080x1920 scales to 568.9,
// halves to 284.4 and ends as 568. A width of 0 is taken as 1, so nothing divides by zero.
uint32_t presence_frame_height(uint32_t width, uint32_t height) {
  double h = 2.0 * std::round(static_cast<double>(height) * 320.0 / std::max<double>(width, 1) / 2.0);
  return static_cast<uint32_t>(std::max(h, 2.0));
}

bool presence_picture_fits(uint32_t width, uint32_t height) {
  constexpr uint32_t kLargestSide = 16384, kTallestFrame = 4 * 320;
  // The side limits are tested first because they keep the scaled height small enough for the
  // uint32_t cast. A 100x400 picture gives 1280 and just passes.
  return width <= kLargestSide && height <= kLargestSide && presence_frame_height(width, height) <= kTallestFrame;
}

bool shows_a_face(const std::vector<DetectedFace>& faces) {
  // This is 19.2 pixels, so box widths must be in pixels of the 320-wide sample frame.
  const float least = 0.06f * 320.0f;
  for (const auto& f : faces)
    if (f.w >= least) return true;
  return false;
}

std::expected<std::vector<double>, std::string> face_presence(const std::filesystem::path& models,
                                                              const std::filesystem::path& path,
                                                              const std::vector<TimeSpan>& spans,
                                                              const std::function<void(double)>& progress) {
  auto finder_file = reframe_pack_path(models, kFaceFinderPack);
  if (!finder_file) return std::unexpected("The face finder isn't installed.");
  auto session = ai::load_session(*finder_file);
  if (!session) return std::unexpected(session.error());
  auto finder = make_face_finder(std::move(*session), 0.7f, 0.3f);
  if (!finder) return std::unexpected(finder.error());
  auto info = media::probe_file(path);
  if (!info) return std::unexpected(info.error());
  if (!info->width || !info->height) return std::unexpected("This file has no picture.");
  if (!presence_picture_fits(*info->width, *info->height)) return std::unexpected(kPictureTooLarge);
  uint32_t fh = presence_frame_height(*info->width, *info->height);

  std::vector<double> shares;
  shares.reserve(spans.size());
  for (size_t s = 0; s < spans.size(); ++s) {
    auto times = presence_sample_times(spans[s].first, spans[s].second);
    // Declared outside the block below so the slots outlive the threads; each thread writes only
    // its own slot, so no lock is needed.
    std::array<std::optional<media::RgbFrame>, 4> frames;
    {
      std::array<std::jthread, 4> grabs;
      for (size_t i = 0; i < 4; ++i)
        grabs[i] = std::jthread([&, i] {
          try {
            frames[i] = media::grab_rgb_frame(path, times[i], fh);
          } catch (...) {
            // An exception leaving a thread's function would end the whole program.
            frames[i].reset();  // a grab that breaks counts as not grabbed
          }
        });
    }  // joined here, in order
    int grabbed = 0, with_face = 0;
    for (auto& frame : frames) {
      if (!frame) continue;
      ++grabbed;
      // A failed detection still counts as a grabbed frame, just one without a face.
      auto faces = detect_faces(*finder, *frame);
      if (faces && shows_a_face(*faces)) ++with_face;
    }
    // Frames that weren't grabbed leave the divisor too: 3 grabbed with 2 faces give 0.67. With
    // none grabbed, 0 is still stored so that shares and spans stay in step.
    shares.push_back(grabbed ? static_cast<double>(with_face) / grabbed : 0.0);
    if (progress) progress(static_cast<double>(s + 1) * 100.0 / static_cast<double>(spans.size()));
  }
  return shares;
}

}  // namespace kavra::reframe
