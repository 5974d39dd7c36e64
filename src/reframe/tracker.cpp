/*
 * Carries face tracks from one frame to the next. Each update shifts the live tracks by their
 * velocity, pairs them greedily with the new boxes, best pair first, then ages unmatched tracks
 * and starts new ones. Velocity is movement per call, so calls must follow frame order.
 */
#include "reframe/tracker.hpp"

#include <algorithm>
#include <cmath>

namespace kavra::reframe {

namespace {
// The key is an overlap in the first pass, where higher wins, and a relative distance in the
// second, where lower wins.
struct Candidate {
  double key;
  size_t track, box;
};
}  // namespace

// Two squares of side 0.2 set 0.1 apart share 0.02 of a union of 0.06, giving 0.33.
double box_iou(const Box& a, const Box& b) {
  double iw = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  double ih = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  if (iw <= 0 || ih <= 0) return 0;
  double inter = iw * ih;
  return inter / (std::max(a.w, 0.0) * std::max(a.h, 0.0) + std::max(b.w, 0.0) * std::max(b.h, 0.0) - inter);
}

std::vector<uint32_t> FaceTracker::update(const std::vector<Box>& boxes) {
  std::vector<Box> predicted;
  for (const auto& t : tracks_) predicted.push_back({t.box.x + t.vx, t.box.y + t.vy, t.box.w, t.box.h});
  std::vector<uint32_t> ids(boxes.size(), 0);
  std::vector<bool> track_matched(tracks_.size(), false), box_matched(boxes.size(), false);

  auto match = [&](const Candidate& c, bool keep_velocity) {
    ActiveTrack& t = tracks_[c.track];
    const Box& b = boxes[c.box];
    if (keep_velocity) {
      // Needs the old box, so it runs before the box is replaced. From rest, a move of 0.02 gives
      // a velocity of 0.006.
      t.vx = 0.7 * t.vx + 0.3 * (b.x - t.box.x);
      t.vy = 0.7 * t.vy + 0.3 * (b.y - t.box.y);
    } else {
      t.vx = t.vy = 0;
    }
    t.box = b;
    t.missed = 0;
    ids[c.box] = t.id;
    track_matched[c.track] = box_matched[c.box] = true;
  };

  std::vector<Candidate> overlap;
  for (size_t ti = 0; ti < tracks_.size(); ++ti)
    for (size_t bi = 0; bi < boxes.size(); ++bi) {
      double iou = box_iou(predicted[ti], boxes[bi]);
      if (iou > 0 && iou >= iou_min_) overlap.push_back({iou, ti, bi});
    }
  // Stable, so ties resolve in track order, then box order.
  std::stable_sort(overlap.begin(), overlap.end(), [](auto& a, auto& b) { return a.key > b.key; });
  for (const auto& c : overlap)
    if (!track_matched[c.track] && !box_matched[c.box]) match(c, true);

  std::vector<Candidate> near;
  for (size_t ti = 0; ti < tracks_.size(); ++ti) {
    if (track_matched[ti]) continue;
    for (size_t bi = 0; bi < boxes.size(); ++bi) {
      if (box_matched[bi]) continue;
      const Box &p = predicted[ti], &b = boxes[bi];
      // The floor avoids dividing by zero for boxes without width.
      double m = std::max(std::max(p.w, b.w), 0.000001);
      double ratio = std::min(p.w, b.w) / m;
      double dist = std::hypot((p.x + p.w / 2) - (b.x + b.w / 2), (p.y + p.h / 2) - (b.y + b.h / 2));
      if (ratio > 0.6 && dist / m < max_distance_) near.push_back({dist / m, ti, bi});
    }
  }
  std::stable_sort(near.begin(), near.end(), [](auto& a, auto& b) { return a.key < b.key; });
  for (const auto& c : near)
    if (!track_matched[c.track] && !box_matched[c.box]) match(c, false);

  std::vector<ActiveTrack> kept;
  for (size_t ti = 0; ti < tracks_.size(); ++ti) {
    if (!track_matched[ti]) ++tracks_[ti].missed;
    if (tracks_[ti].missed <= max_missed_) kept.push_back(tracks_[ti]);
  }
  tracks_ = std::move(kept);
  for (size_t bi = 0; bi < boxes.size(); ++bi) {
    if (box_matched[bi]) continue;
    // Every box left over gets an id here, so the initial 0 is never returned.
    ids[bi] = next_id_++;
    tracks_.push_back({boxes[bi], 0, 0, ids[bi], 0});
  }
  return ids;
}

}  // namespace kavra::reframe
