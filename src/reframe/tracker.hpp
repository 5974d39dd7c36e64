#pragma once
// Links the face boxes of consecutive sampled frames into tracks: first by
// overlap with each track's predicted box, then by centre distance relative
// to face width. A track unmatched for more than 8 frames is dropped; ids
// count from 1 and are never reused. Boxes are fractions of the frame.
#include <cstdint>
#include <vector>

namespace kavra::reframe {

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};

// Intersection over union; 0 when the boxes do not overlap. Negative sizes
// count as 0 in the union.
double box_iou(const Box& a, const Box& b);

class FaceTracker {
 public:
  // One track id per box, in the order of `boxes`.
  std::vector<uint32_t> update(const std::vector<Box>& boxes);
  // A shot change: every track ends, so no face is joined to one before the
  // cut; ids go on counting.
  void end_tracks() { tracks_.clear(); }

 private:
  struct ActiveTrack {
    Box box;
    double vx = 0, vy = 0;
    uint32_t id = 0;
    uint32_t missed = 0;
  };
  std::vector<ActiveTrack> tracks_;
  double iou_min_ = 0.25;
  double max_distance_ = 2.0;
  uint32_t next_id_ = 1;
  uint32_t max_missed_ = 8;
};

}  // namespace kavra::reframe
