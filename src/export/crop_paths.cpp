// Speaker framing from a clip's crop path: a moving crop of the source picture
// ("single"), or two moving crops fitted to the halves of the frame and stacked
// ("stacked", "side_by_side").
#include <algorithm>

#include "export/hooks.hpp"
#include "export/keyframe_expr.hpp"
#include "export/support.hpp"

namespace kavra::exporting {

// Keys without rectangles are dropped, then the window's size comes from the first remaining key
// alone; later keys only move it. The text ends in a comma because it goes in front of other
// filters.
std::string crop_path_filter(const VideoClip& clip, int r, double seek, double source_duration) {
  if (!clip.cropPath) return "";
  std::vector<const CropKeyframe*> keys;
  for (auto& k : clip.cropPath->keyframes)
    if (!k.rects.empty()) keys.push_back(&k);
  if (keys.empty()) return "";
  auto rect = [&](const CropKeyframe* k) -> const CropRect& {
    // A key with too few rectangles lends its last one, so a single rectangle can serve both
    // halves.
    return static_cast<size_t>(r) < k->rects.size() ? k->rects[r] : k->rects.back();
  };
  const double w = std::clamp(rect(keys.front()).w, 0.02, 1.0);
  const double h = std::clamp(rect(keys.front()).h, 0.02, 1.0);

  // The keys that bracket the source span the stream reads.
  size_t first = 0, last = keys.size() - 1;
  // Relies on keys in rising time. With keys at 0, 2, 5 and 9, seek 3 and 4 seconds read, first
  // lands on 2 and last on 9.
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i]->t <= seek) first = i;
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i]->t >= seek + source_duration) {
      last = i;
      break;
    }
  // Two keys at the same time and a zero duration can put last before first; the loop below needs
  // at least one point.
  if (last < first) last = first;

  std::vector<TimedPoint> points;
  for (size_t i = first; i <= last; ++i) points.push_back({keys[i]->t - seek, rect(keys[i]).x, rect(keys[i]).y});
  points = simplify_keys(points);
  std::vector<std::pair<double, double>> xs, ys;
  for (auto& p : points) {
    // The corner stops at 1 - w so the window stays inside the picture: with w 0.4, an x of 0.8
    // becomes 0.6.
    xs.emplace_back(p.t, std::clamp(p.x, 0.0, 1 - w));
    ys.emplace_back(p.t, std::clamp(p.y, 0.0, 1 - h));
  }
  return "crop=w=iw*" + fmt_num(w) + ":h=ih*" + fmt_num(h) + ":x='iw*(" + lerp_expr(xs, "t") + ")':y='ih*(" +
         lerp_expr(ys, "t") + ")',";
}

// False means nothing was pushed to the graph. The clip's index in the labels keeps the chains of
// several clips apart.
bool split_screen_chain(const VideoClip& clip, size_t index, const std::string& head, const std::string& filter_part,
                        double seek, double source_duration, const Frame& frame, GraphText& graph) {
  if (!clip.cropPath || clip.cropPath->layout == CropLayout::Single) return false;
  const bool stacked = clip.cropPath->layout == CropLayout::Stacked;
  const std::string hw = std::to_string(stacked ? frame.W : frame.W / 2);
  const std::string hh = std::to_string(stacked ? frame.H / 2 : frame.H);
  const std::string ix = std::to_string(index);
  graph.push(head + ",split=2[s" + ix + "a][s" + ix + "b]");
  for (int r = 0; r < 2; ++r) {
    const std::string p = r == 0 ? "a" : "b";
    // Scaling up to cover and then cropping gives both halves the same size, which stacking needs:
    // for a 1080x960 half, a square crop becomes 1080x1080 and loses 120 rows.
    graph.push("[s" + ix + p + "]" + crop_path_filter(clip, r, seek, source_duration) + filter_part + ",scale=" + hw +
               ":" + hh + ":force_original_aspect_ratio=increase,crop=" + hw + ":" + hh + ",setsar=1[p" + ix + p +
               "]");
  }
  graph.push("[p" + ix + "a][p" + ix + "b]" + (stacked ? "vstack" : "hstack") + "=inputs=2[g" + ix + "]");
  return true;
}

}  // namespace kavra::exporting
