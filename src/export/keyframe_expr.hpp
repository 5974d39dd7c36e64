#pragma once
// Animated values as FFmpeg expressions: every keyed value of the render graph
// (opacity, rotation, pan and zoom, crop and mask positions, transition
// progress) is written as an expression the filter evaluates per frame.
//
// The time variable is the caller's text: "t" (crop, overlay, rotate), "T" (geq,
// blend), an "on"-based text for zoompan, or a shifted "(t-0.2)". Numbers go
// through fmt_num.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/request.hpp"

namespace kavra::exporting {

struct EasedKey {
  double t = 0, v = 0;
  Ease ease = Ease::Ease;
};
struct TimedPoint {
  double t = 0, x = 0, y = 0;
};

// Eased progress of the text `p`: "linear" p, "in" pow(p,3), "out"
// (1-pow(1-p,3)), anything else the cubic ease in and out. `p` is inserted
// each time it occurs, so pass a parenthesised or function-call text.
std::string ease_expr(std::string_view name, std::string_view p);

// Piecewise-linear through (t, v) keys (at least one); flat pairs and pairs at
// one instant add nothing; holds the first value before and the last after.
std::string lerp_expr(const std::vector<std::pair<double, double>>& keys, std::string_view var);

// Eased piecewise value; each segment takes the ease of the key that starts it
// ("hold" jumps at the segment's end). No keys: "1".
std::string keys_expr(const std::vector<EasedKey>& keys, std::string_view var);
std::vector<EasedKey> eased_keys(const std::vector<AnimKey>& keys);

// Pan fraction of one axis from cleaned motion keys: "(0.5+({keys})/2)", or the
// default fraction written as a number when there are no keys.
std::string motion_axis_expr(const std::vector<MotionKey>& keys, char axis, double default_fraction,
                             std::string_view time);

// Drops keys whose t or v is not finite, moves negative times to 0, sorts
// stably by time.
std::vector<AnimKey> anim_keys(const std::vector<AnimKey>& keys);

// Thins a path: drops middle points within 0.0015 (x and y) of the line
// between their neighbours, then keeps at most about 400 evenly spread points.
std::vector<TimedPoint> simplify_keys(const std::vector<TimedPoint>& points);

}  // namespace kavra::exporting
