#pragma once
// Object following: one boxed object is followed through a clip by template
// matching on small grey frames (480 pixels wide, ten a second). About a
// thousand points of the first frame's patch are matched by normalised cross
// correlation in a window around the last place; a match needs 0.35, very
// good matches (above 0.8) refresh the template a little, and five misses in
// a row end the follow. No AI model is involved.
//
//   auto boxes = track_object("/videos/talk.mp4", 12.0, 20.0, 1920, 1080,
//                             {0.25, 0.5, 0.1, 0.2}, [](int p) { report(p); });
//
// One call, one FFmpeg child read on the calling thread; nothing is kept.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "reframe/record.hpp"
#include "util/json.hpp"

namespace kavra::reframe {

// The box to follow, in fractions 0..1 of the picture (unlike the recording's
// pixel rectangle of the same name).
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// An object {x, y, w, h} or an array of exactly four numbers.
std::expected<Rect, std::string> follow_rect_from_json(const Json& value);

inline constexpr uint32_t kFollowWidth = 480;
// Taller working frames are refused: their size would come from a caller's
// shape beyond 1:16 and could ask for gigabytes per frame.
inline constexpr uint32_t kMostFollowHeight = 7680;

// The working frame's height for a picture of width × height (0 taken as 1): even, at least 8.
double follow_frame_height(uint32_t width, uint32_t height);

// The box in working pixels, its sample grid and the search radius.
struct FollowGeometry {
  int tw = 0, th = 0, x0 = 0, y0 = 0, step = 1, radius = 8;
  std::vector<std::pair<int, int>> offsets;  // (dx, dy), row by row
};
FollowGeometry follow_geometry(const Rect& rect, int fh);

// The matcher over frames given one at a time (fw × fh grey bytes each).
class ObjectFollower {
 public:
  ObjectFollower(FollowGeometry geometry, int fh, std::span<const uint8_t> first_frame);
  // The best place in the frame near the last one, or none for a miss.
  std::optional<std::pair<std::pair<int, int>, float>> step(std::span<const uint8_t> frame);
  int misses() const { return misses_; }
  const FollowGeometry& geometry() const { return g_; }

 private:
  std::vector<float> sample(std::span<const uint8_t> frame, int left, int top) const;

  FollowGeometry g_;
  int fh_;
  std::vector<int> linear_;  // dy × 480 + dx per offset
  std::vector<float> template_;
  int cx_, cy_, misses_ = 0;
};

// Follows the box from `from` to `to` (at least 0.1 s); `progress` gets each
// whole percent as it rises, at most 99. Sentences: the decoder's start
// failure, "We couldn't read the video." (also for a working frame taller than
// kMostFollowHeight), a read error's text, "We couldn't read any frames from this video.".
std::expected<std::vector<TrackBox>, std::string> track_object(const std::filesystem::path& path, double from,
                                                               double to, uint32_t width, uint32_t height,
                                                               const Rect& rect,
                                                               const std::function<void(int)>& progress);

}  // namespace kavra::reframe
