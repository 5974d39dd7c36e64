/*
 * Writes each animated value as one sum: the first key's value plus a term per segment that is
 * zero before the segment and constant after it, so no nested conditions have to find the current
 * segment. anim_keys and simplify_keys tidy the points beforehand, eased_keys and motion_axis_expr
 * convert keys to EasedKey, and keys_expr or lerp_expr produces the text. The writers expect keys
 * already in time order.
 */
#include "export/keyframe_expr.hpp"

#include <algorithm>
#include <cmath>

#include "export/support.hpp"

namespace kavra::exporting {

namespace {

// Both branches give 0.5 at p = 0.5 (4*0.125 and 1-1/2), so the curve has no jump where they meet.
std::string cubic_in_out(std::string_view p) {
  std::string s(p);
  return "if(lt(" + s + ",0.5),4*pow(" + s + ",3),1-pow(-2*" + s + "+2,3)/2)";
}

}  // namespace

std::string ease_expr(std::string_view name, std::string_view p) {
  std::string s(p);
  if (name == "in") return "pow(" + s + ",3)";
  if (name == "out") return "(1-pow(1-" + s + ",3))";
  if (name == "linear") return s;
  return cubic_in_out(p);
}

std::string lerp_expr(const std::vector<std::pair<double, double>>& keys, std::string_view var) {
  if (keys.empty()) return "0";
  std::string out = fmt_num(keys[0].second);
  for (size_t k = 1; k < keys.size(); ++k) {
    auto [t0, v0] = keys[k - 1];
    auto [t1, v1] = keys[k];
    if (!(t1 - t0 > 0.000001) || !(std::abs(v1 - v0) >= 0.000001)) continue;
    double slope = (v1 - v0) / (t1 - t0);
    // clip keeps the term at 0 before t0 and at v1-v0 after t1. Keys (0,1) and (2,3) give
    // 1+1*(clip(t,0,2)-0): 2 at t=1, and 3 from t=2 on.
    out += "+" + fmt_num(slope) + "*(clip(" + std::string(var) + "," + fmt_num(t0) + "," + fmt_num(t1) + ")-" +
           fmt_num(t0) + ")";
  }
  return out;
}

std::string keys_expr(const std::vector<EasedKey>& keys, std::string_view var) {
  if (keys.empty()) return "1";
  std::string out = fmt_num(keys[0].v);
  for (size_t k = 1; k < keys.size(); ++k) {
    const EasedKey& a = keys[k - 1];
    const EasedKey& b = keys[k];
    double dt = b.t - a.t;
    if (!(dt > 0.000001) || !(std::abs(b.v - a.v) >= 0.000001)) continue;
    std::string p = "clip((" + std::string(var) + "-" + fmt_num(a.t) + ")/" + fmt_num(dt) + ",0,1)";
    // p reaches 1 at the segment's end, so gte(p,1) adds nothing until then and the whole
    // difference at once.
    std::string e = a.ease == Ease::Linear ? p : a.ease == Ease::Hold ? "gte(" + p + ",1)" : cubic_in_out(p);
    out += "+" + fmt_num(b.v - a.v) + "*" + e;
  }
  return out;
}

std::vector<EasedKey> eased_keys(const std::vector<AnimKey>& keys) {
  std::vector<EasedKey> out;
  out.reserve(keys.size());
  for (auto& k : keys) out.push_back({k.t, k.v, k.ease});
  return out;
}

std::string motion_axis_expr(const std::vector<MotionKey>& keys, char axis, double default_fraction,
                             std::string_view time) {
  if (keys.empty()) return fmt_num(default_fraction);
  std::vector<EasedKey> eased;
  for (auto& k : keys) eased.push_back({k.t, axis == 'x' ? k.x : k.y, k.ease});
  // A key value of -1 becomes 0, 0 becomes 0.5 and 1 becomes 1.
  return "(0.5+(" + keys_expr(eased, time) + ")/2)";
}

std::vector<AnimKey> anim_keys(const std::vector<AnimKey>& keys) {
  std::vector<AnimKey> out;
  for (auto k : keys) {
    if (!std::isfinite(k.t) || !std::isfinite(k.v)) continue;
    k.t = std::max(k.t, 0.0);
    out.push_back(k);
  }
  // Stable, because several keys may have been moved to 0 above and must keep their given order.
  std::stable_sort(out.begin(), out.end(), [](const AnimKey& a, const AnimKey& b) { return a.t < b.t; });
  return out;
}

std::vector<TimedPoint> simplify_keys(const std::vector<TimedPoint>& points) {
  if (points.size() < 3) return points;
  std::vector<TimedPoint> kept{points.front()};
  for (size_t k = 1; k + 1 < points.size(); ++k) {
    const TimedPoint& a = kept.back();
    const TimedPoint& b = points[k + 1];
    const TimedPoint& p = points[k];
    double f = (p.t - a.t) / std::max(b.t - a.t, 0.000000001);
    bool off_x = std::abs(a.x + (b.x - a.x) * f - p.x) > 0.0015;
    bool off_y = std::abs(a.y + (b.y - a.y) * f - p.y) > 0.0015;
    if (off_x || off_y) kept.push_back(p);
  }
  kept.push_back(points.back());
  if (kept.size() <= 400) return kept;
  size_t n = kept.size();
  // Rounded up: 1000 points give a step of 3 and 334 points in the end, 800 give a step of 2 and
  // 401 with both ends.
  size_t step = (n + 399) / 400;
  std::vector<TimedPoint> thinned{kept.front()};
  for (size_t i = step; i < n - 1; i += step) thinned.push_back(kept[i]);
  thinned.push_back(kept.back());
  return thinned;
}

}  // namespace kavra::exporting
