// Clip motion after fitting: a static zoom with a pan position, keyed pan and
// zoom, punch-in pulses, a slow push-in over the clip, and keyed rotation.
#include <algorithm>
#include <cmath>

#include "export/hooks.hpp"
#include "export/keyframe_expr.hpp"
#include "export/support.hpp"

namespace kavra::exporting {

namespace {

// Turns a pan of -1 to 1 into the share of the spare picture to skip: -1 gives 0, 0 gives 0.5 and
// 0.5 gives 0.75. A value that isn't finite means centred.
double pan_fraction(double v) { return (std::isfinite(v) ? std::clamp(v, -1.0, 1.0) : 0.0) * 0.5 + 0.5; }

std::vector<MotionKey> clean_motion(const std::vector<MotionKey>& keys) {
  std::vector<MotionKey> out;
  for (MotionKey k : keys) {
    // A key without a usable time or zoom is dropped, while a bad pan only falls back to the
    // centre.
    if (!std::isfinite(k.t) || !std::isfinite(k.zoom)) continue;
    k.t = std::max(k.t, 0.0);
    k.zoom = std::clamp(k.zoom, 1.0, 5.0);
    k.x = std::isfinite(k.x) ? std::clamp(k.x, -1.0, 1.0) : 0.0;
    k.y = std::isfinite(k.y) ? std::clamp(k.y, -1.0, 1.0) : 0.0;
    out.push_back(k);
  }
  std::stable_sort(out.begin(), out.end(), [](const MotionKey& a, const MotionKey& b) { return a.t < b.t; });
  return out;
}

// `p` is pasted in three times as text, so it must be a single term or in brackets. At 0.25 the
// curve gives 4 * 0.25^3 = 0.0625.
std::string cubic_in_out(const std::string& p) {
  return "if(lt(" + p + ",0.5),4*pow(" + p + ",3),1-pow(-2*" + p + "+2,3)/2)";
}

}  // namespace

// Returns filters that each start with a comma, to be appended to a chain, or an empty string when
// nothing moves.
std::string motion_part(const VideoClip& clip, double length, double preroll, const Frame& frame, bool pan_and_zoom) {
  std::string out;
  const std::string size = std::to_string(frame.W) + "x" + std::to_string(frame.H);
  if (pan_and_zoom) {
    const double z = std::isfinite(clip.zoom) ? std::clamp(clip.zoom, 1.0, 5.0) : 1.0;
    const std::vector<MotionKey> keys = clean_motion(clip.motion);
    const double push = std::isfinite(clip.push) ? clip.push : 0.0;
    if (!clip.zoomKeys.empty() || !keys.empty() || std::abs(push) > 0.0001) {
      // Seconds since the clip's start, counted in output frames: frame 45 at 30 fps with a 0.5 s
      // preroll gives 1.
      const std::string tau = "(on/" + std::to_string(frame.FPS) + "-" + fmt_num(preroll) + ")";
      std::string px = motion_axis_expr(keys, 'x', pan_fraction(clip.posX), tau);
      std::string py = motion_axis_expr(keys, 'y', pan_fraction(clip.posY), tau);
      std::string Z = "1";
      // Each pulse wraps the expression so far, so where two overlap the later one in the list
      // decides the pan, while the larger zoom wins.
      for (const ZoomKey& k : clip.zoomKeys) {
        const std::string window = "between(" + tau + "-" + fmt_num(k.t) + ",0,1.6)";
        if (k.x) px = "if(" + window + "," + fmt_num(pan_fraction(*k.x)) + "," + px + ")";
        if (k.y) py = "if(" + window + "," + fmt_num(pan_fraction(*k.y)) + "," + py + ")";
        const std::string p = "(" + tau + "-" + fmt_num(k.t) + ")";
        const std::string q = "(" + p + "/0.25)", r = "((" + p + "-1.25)/0.35)";
        const std::string e = "if(lt(" + r + ",0.5),4*pow(" + r + ",3),1-pow(-2*" + r + "+2,3)/2)";
        // Rises for 0.25 s, holds until 1.25 s and falls back by 1.6 s. With a zoom of 1.5, at
        // 0.125 s the envelope is 1 - 0.5^3 = 0.875 and the zoom 1.4375.
        const std::string envelope =
            "if(lt(" + p + ",0.25),1-pow(1-" + q + ",3),if(lt(" + p + ",1.25),1,1-" + e + "))";
        Z = "max(" + Z + ",if(between(" + p + ",0,1.6),1+" + fmt_num(k.zoom - 1) + "*" + envelope + ",1))";
      }
      std::string M = "1";
      if (!keys.empty()) {
        std::vector<EasedKey> zooms;
        for (auto& k : keys) zooms.push_back({k.t, k.zoom, k.ease});
        M = "(" + keys_expr(zooms, tau) + ")";
      }
      // The length is a divisor in the expression, so a clip without one gets no push.
      if (length > 0 && std::abs(push) > 0.0001)
        M += "*(1+" + fmt_num(push) + "*" + cubic_in_out("clip(" + tau + "/" + fmt_num(length) + ",0,1)") + ")";
      // The three zooms multiply. d=1 gives one output frame per input frame; zoompan's default
      // would repeat each one many times.
      out += ",zoompan=z='" + fmt_num(z) + "*" + Z + "*" + M + "':x='(iw-iw/zoom)*" + px + "':y='(ih-ih/zoom)*" +
             py + "':d=1:s=" + size + ":fps=" + std::to_string(frame.FPS);
    } else if (z > 1.001) {
      // A constant zoom needs only a crop: at zoom 2 on a 1920 wide picture it keeps 960, and a
      // pan of 0.5 starts it at 960 * 0.75 = 720.
      const std::string fz = fmt_num(z);
      out += ",crop=iw/" + fz + ":ih/" + fz + ":(iw-iw/" + fz + ")*" + fmt_num(pan_fraction(clip.posX)) + ":(ih-ih/" +
             fz + ")*" + fmt_num(pan_fraction(clip.posY)) + ",scale=" + std::to_string(frame.W) + ":" +
             std::to_string(frame.H);
    }
  }
  const std::vector<AnimKey> turns = anim_keys(clip.rotationKeys);
  if (std::any_of(turns.begin(), turns.end(), [](const AnimKey& k) { return std::abs(k.v) > 0.000001; })) {
    const std::string a = keys_expr(eased_keys(turns), "(t-" + fmt_num(preroll) + ")");
    // Turning uncovers the corners. On a layer other than 0 they are made transparent, which needs
    // the alpha format first; on layer 0 they are black.
    out += clip.layer != 0 ? ",format=yuva420p,rotate=a='(" + a + ")*PI/180':c=black@0"
                           : ",rotate=a='(" + a + ")*PI/180':c=black";
  }
  return out;
}

}  // namespace kavra::exporting
