// Transitions between two clips of one layer.
//
// Without a recipe (or above the bottom layer) FFmpeg's xfade draws the effect
// named by the kind. A recipe cuts the last T seconds off the outgoing stream
// and the first T off the incoming one, moves, scales, turns and reveals the
// two pieces, mixes them, adds its dip, blur or colour split, and joins the
// three parts again.
#include <algorithm>
#include <cmath>

#include "export/effects.hpp"
#include "export/hooks.hpp"
#include "export/keyframe_expr.hpp"
#include "export/support.hpp"

namespace kavra::exporting {

namespace {

const char* xfade_name(TransitionKind kind) {
  switch (kind) {
    case TransitionKind::Fade: return "fade";
    case TransitionKind::Dissolve: return "dissolve";
    case TransitionKind::Slide: return "slideleft";
    case TransitionKind::Zoom: return "zoomin";
    case TransitionKind::Other: return "fade";
  }
  // Reached by a value outside the enumerators.
  return "fade";
}

// Smaller differences count as equal, so a still value is written as a plain number.
bool differs(double a, double b) { return std::abs(a - b) >= 0.000000001; }

// "from" when both ends agree, else "(from+(to-from)*progress)".
std::string animated(double from, double to, std::string_view progress) {
  if (!differs(from, to)) return fmt_num(from);
  // 1 to 1.5 gives "(1+(0.5)*p)"; the inner brackets keep a negative difference valid.
  return "(" + fmt_num(from) + "+(" + fmt_num(to - from) + ")*" + std::string(progress) + ")";
}

// An expression giving each pixel its turn in the reveal, from 0 for first to 1 for last. "up"
// starts at the bottom row; the added 0.5 measures from pixel centres.
std::string wipe_distance(const std::string& shape) {
  if (shape == "up") return "(1-(Y+0.5)/H)";
  if (shape == "down") return "((Y+0.5)/H)";
  if (shape == "left") return "(1-(X+0.5)/W)";
  if (shape == "right") return "((X+0.5)/W)";
  // The angle clockwise from twelve o'clock as a share of a full turn: three o'clock is 0.25, and
  // the mod lifts nine o'clock from -0.25 to 0.75.
  if (shape == "clock") return "mod(atan2(X+0.5-W/2,H/2-Y-0.5)/(2*PI)+1,1)";
  // Divided by the distance to a corner, so the corners come last with 1; the diamond does the
  // same with summed distances.
  if (shape == "circle") return "(hypot(X+0.5-W/2,Y+0.5-H/2)/hypot(W/2,H/2))";
  if (shape == "diamond") return "((abs(X+0.5-W/2)+abs(Y+0.5-H/2))/(W/2+H/2))";
  // Bright areas come first: luma 235 gives 0, luma 16 gives 1.
  return "(1-(lum(X,Y)-16)/219)";
}

// An alpha part is dropped, and a text without six hex digits gives black.
std::string dip_colour(const std::string& colour) {
  auto six = six_hex_digits(colour);
  return six ? "0x" + *six : "black";
}

// Builds the recipe's filters from [a_label], which is joined_length seconds long, and [v<m>] into
// [x<m>]. Labels carry m so several transitions can share a graph. From A and B on, each optional
// step reads the current label and passes its own on. tr.recipe must be set.
void recipe_chain(const std::string& a_label, size_t m, double overlap, double joined_length, const Transition& tr,
                  const Frame& frame, GraphText& graph) {
  const Recipe& recipe = *tr.recipe;
  const std::string ms = std::to_string(m), p = "tr" + ms;
  const std::string W = std::to_string(frame.W), H = std::to_string(frame.H), fps = std::to_string(frame.FPS);
  // With 10 s joined and 1 s overlap, pa is 0-9 s and ta 9-10 s of the outgoing stream, tb the
  // first second of the incoming one and pb its rest. setpts restarts each piece at 0, which the
  // progress expressions below count on.
  graph.push("[" + a_label + "]split=2[ca" + ms + "][cb" + ms + "];[ca" + ms + "]trim=end=" +
             fmt_secs(joined_length - overlap) + ",setpts=PTS-STARTPTS[pa" + ms + "];[cb" + ms +
             "]trim=start=" + fmt_secs(joined_length - overlap) + ",setpts=PTS-STARTPTS[ta" + ms + "];[v" + ms +
             "]split=2[va" + ms + "][vb" + ms + "];[va" + ms + "]trim=end=" + fmt_secs(overlap) +
             ",setpts=PTS-STARTPTS[tb" + ms + "];[vb" + ms + "]trim=start=" + fmt_secs(overlap) +
             ",setpts=PTS-STARTPTS[pb" + ms + "]");

  // Progress and the generated planes use a whole number of frames: 0.51 s at 30 fps is 15 frames,
  // so D is 0.5.
  const int frames = transition_frames(overlap, frame.FPS);
  const std::string D = fmt_num(static_cast<double>(frames) / frame.FPS);
  const std::string ease = tr.ease.value_or("inOut");
  // The same eased progress in three spellings, since the filters name time differently: zoompan
  // counts output frames as on, overlay and rotate use t, blend and geq use T.
  const std::string Pon = ease_expr(ease, "clip(on/" + std::to_string(frames) + ",0,1)");
  const std::string Pt = ease_expr(ease, "clip(t/" + D + ",0,1)");
  const std::string PT = ease_expr(ease, "clip(T/" + D + ",0,1)");
  const std::string plane = "color=c=black:s=" + W + "x" + H + ":r=" + fps + ":d=" + D;

  const Move a = recipe.a.value_or(Move{});
  const Move b = recipe.b.value_or(Move{});
  // The outgoing piece starts at rest and ends at the recipe's scale and angle; the incoming one
  // below runs the other way and lands at scale 1, angle 0.
  rotate_filter("ta" + ms, p + "a1", 1, 0, a.s, a.r, false, Pon, Pt, frame, graph);
  std::string A = p + "a1";
  if (std::abs(a.x) > 0.000001 || std::abs(a.y) > 0.000001) {
    auto offset = [&](double v) {
      return std::abs(v) < 0.000000001 ? std::string("0") : "(0+(" + fmt_num(v) + ")*" + Pt + ")";
    };
    // The moved piece slides over a black plane, which fills the area it leaves. An x of -1 ends
    // one full width to the left.
    graph.push(plane + "[" + p + "ak];[" + p + "ak][" + p + "a1]overlay=x='" + offset(a.x) + "*W':y='" +
               offset(a.y) + "*H'[" + p + "a2]");
    A = p + "a2";
  }
  // A2 is the base B is laid on; A is kept for the later blend. "over" has no blend, and a split
  // output left unconnected would make FFmpeg refuse the graph.
  if (recipe.mix == "over")
    graph.push("[" + A + "]format=yuv420p[" + p + "A2]");
  else
    graph.push("[" + A + "]format=yuv420p,split=2[" + p + "A][" + p + "A2]");

  rotate_filter("tb" + ms, p + "b1", b.s, b.r, 1, 0, true, Pon, Pt, frame, graph);
  std::string B = p + "b1";
  if (recipe.mask) {
    auto half_eighth = [](int side) {
      // About a quarter of the side, rounded to an even number and at least 2: 1920 gives 480. geq
      // evaluates its expression per pixel, so the mask is computed small and scaled up.
      long v = 2 * std::lround(side / 8.0);
      return v < 4 ? 2L : v;
    };
    const std::string mw = std::to_string(half_eighth(frame.W)), mh = std::to_string(half_eighth(frame.H));
    // The feather is the width of the soft edge and a divisor, hence the minimum. Stretching
    // progress by 1+f hides everything at 0 and shows everything at 1. With f 0.2, distance 0.5
    // and progress 0.5 the mask is 255*(0.6-0.5)/0.2, about half.
    const std::string f = fmt_num(std::max(recipe.mask->feather, 0.001));
    const std::string value =
        "255*clip((" + PT + "*(1+" + f + ")-" + wipe_distance(recipe.mask->shape) + ")/" + f + ",0,1)";
    const std::string to_frame = "scale=" + W + ":" + H + "[" + p + "m]";
    if (recipe.mask->shape == "luma")  // measured on B itself; any other name on a black plane
      graph.push("[" + B + "]split=2[" + p + "bm][" + p + "bl];[" + p + "bl]scale=" + mw + ":" + mh +
                 ",format=gray,geq=lum='" + value + "'," + to_frame);
    else
      graph.push("color=c=black:s=" + mw + "x" + mh + ":r=" + fps + ":d=" + D + ",format=gray,geq=lum='" + value +
                 "'," + to_frame + ";[" + B + "]null[" + p + "bm]");
    graph.push("[" + p + "bm]format=yuva420p[" + p + "bq];[" + p + "bq][" + p + "m]alphamerge[" + p + "b2]");
    B = p + "b2";
  }

  // Runs from v back to 0, so the incoming piece ends in place: an x of 1 starts just off the
  // right edge.
  auto start_at = [&](double v) {
    return std::abs(v) < 0.000000001 ? fmt_num(v) : "(" + fmt_num(v) + "+(" + fmt_num(0 - v) + ")*" + Pt + ")";
  };
  graph.push("[" + p + "A2][" + B + "]overlay=x='" + start_at(b.x) + "*W':y='" + start_at(b.y) +
             "*H',format=yuv420p[" + p + "C]");
  std::string R = p + "C";
  if (recipe.mix != "over") {
    // Any mix other than "fade" and "over" is a hard cut halfway; the threshold just below 0.5
    // still catches a midpoint that rounds slightly low.
    const std::string k = recipe.mix == "fade" ? PT : "gte(" + PT + ",0.4999)";
    graph.push("[" + p + "A][" + p + "C]blend=all_expr='A+(B-A)*" + k + "'[" + p + "x]");
    R = p + "x";
  }
  if (recipe.dip) {
    // The colour's share is 0 at both ends and full in the middle. At a quarter of the way gamma 1
    // gives 0.5 and gamma 0.5 about 0.71. A gamma of 0 would make pow(0,0) = 1 and colour the
    // ends, hence the minimum.
    graph.push("color=c=" + dip_colour(recipe.dip->color) + ":s=" + W + "x" + H + ":r=" + fps + ":d=" + D +
               ",format=yuv420p[" + p + "dc];[" + R + "][" + p + "dc]blend=all_expr='A+(B-A)*pow(1-abs(2*" + PT +
               "-1)," + fmt_num(std::max(recipe.dip->gamma, 0.05)) + ")'[" + p + "dp]");
    R = p + "dp";
  }
  if (recipe.blur) {
    const double sigma = frame.W * std::max(recipe.blur->amount, 0.0);
    // gblur turns the picture black when either sigma is 0: the still axis
    // gets a sigma too small to show.
    const double sh = std::max(recipe.blur->dir == "v" ? 0 : sigma, 0.01);
    const double sv = std::max(recipe.blur->dir == "h" ? 0 : sigma, 0.01);
    // Blends towards the blurred copy by a half sine, so the transition starts and ends sharp.
    graph.push("[" + R + "]split=2[" + p + "s1][" + p + "s2];[" + p + "s2]gblur=sigma=" + fmt_num(sh) +
               ":sigmaV=" + fmt_num(sv) + "[" + p + "sb];[" + p + "s1][" + p + "sb]blend=all_expr='A+(B-A)*sin(PI*" +
               PT + ")'[" + p + "bl]");
    R = p + "bl";
  }
  if (recipe.rgb) {
    // A factor in -1..1 that changes every second frame.
    const std::string jitter =
        recipe.rgb->jitter ? "*(2*" + hash_expr("floor(t*" + fps + "/2+0.01)") + "-1)" : std::string();
    // The shift in pixels, zero at both ends: 0.01 on a 1920 wide frame peaks at 19.2.
    const std::string o = fmt_num(recipe.rgb->amount) + "*W*sin(PI*" + Pt + ")" + jitter;
    // Red moves by the shift, blue by its opposite, and green stays. gbrp stores green, blue, red
    // in that order, so mergeplanes must get its inputs in the same order.
    graph.push("[" + R + "]format=gbrp,split=3[" + p + "q0][" + p + "q1][" + p + "q2];[" + p +
               "q0]extractplanes=g[" + p + "pg];[" + p + "q1]extractplanes=b[" + p + "pb];[" + p +
               "q2]extractplanes=r[" + p + "pr];" + plane + ",format=gray,split=2[" + p + "k1][" + p + "k2];[" + p +
               "k1][" + p + "pr]overlay=x='" + o + "':y=0[" + p + "pr2];[" + p + "k2][" + p + "pb]overlay=x='-(" +
               o + ")':y=0[" + p + "pb2];[" + p + "pg][" + p + "pb2][" + p + "pr2]mergeplanes=0x001020:gbrp,format=yuv420p[" +
               p + "rg]");
    R = p + "rg";
  }
  graph.push("[" + R + "]format=yuv420p[tx" + ms + "]");
  // The overlap counts once: 10 s joined with a 5 s clip over 1 s makes 14 s.
  graph.push("[pa" + ms + "][tx" + ms + "][pb" + ms + "]concat=n=3:v=1:a=0[x" + ms + "]");
}

}  // namespace

// At least 2 frames, also for a length that isn't finite, so callers can divide by the result.
int transition_frames(double seconds, int fps) {
  const double frames = std::round(fps * seconds);
  return std::isfinite(frames) ? static_cast<int>(std::max(frames, 2.0)) : 2;
}

// A repeatable pseudo-random value from 0 up to 1: the fraction of a large multiple of a sine. st
// and ld keep the product in a register so it is written once.
std::string hash_expr(std::string_view x) {
  return "(st(0,sin(" + std::string(x) + "*12.9898+1)*43758.5453);ld(0)-floor(ld(0)))";
}

// Scales from s0 to s1 and turns from r0 to r1 degrees. With nothing to do it still writes a null
// filter, so the out label exists for the next step. Side B gets transparent surroundings, side A
// black ones.
void rotate_filter(const std::string& in, const std::string& out, double s0, double r0, double s1, double r1,
                   bool side_b, std::string_view pon, std::string_view pt, const Frame& frame, GraphText& graph) {
  std::vector<std::string> steps;
  if (side_b) steps.push_back("format=rgba");
  if (std::abs(s0 - 1) > 0.000001 || std::abs(s1 - 1) > 0.000001) {
    // zoompan can't zoom out below 1, so a shrinking picture is first padded to l times its size
    // and the zoom multiplied by l. For 0.4 to 1, l is 3: zoom 1.2 shows the picture at 40% and
    // zoom 3 at full size.
    const double smallest = std::max(std::min(s0, s1), 0.1);
    const int l = smallest >= 1 ? 1 : static_cast<int>(std::ceil(1 / smallest));
    if (l > 1)
      steps.push_back("pad=w=" + std::to_string(frame.W * l) + ":h=" + std::to_string(frame.H * l) +
                      ":x=(ow-iw)/2:y=(oh-ih)/2:color=" + (side_b ? "black@0" : "black"));
    steps.push_back("zoompan=z='" + std::to_string(l) + "*" + animated(s0, s1, pon) +
                    "':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s=" + std::to_string(frame.W) + "x" +
                    std::to_string(frame.H) + ":fps=" + std::to_string(frame.FPS));
  }
  if (std::abs(r0) > 0.000001 || std::abs(r1) > 0.000001)
    steps.push_back("rotate=a='" + animated(r0, r1, pt) + "*PI/180':c=" + (side_b ? "none" : "black"));
  // Side B's "format=rgba" alone moves nothing.
  if (steps.size() == 1 && side_b) steps.clear();
  std::string joined;
  for (auto& s : steps) joined += (joined.empty() ? "" : ",") + s;
  graph.push("[" + in + "]" + (joined.empty() ? "null" : joined) + "[" + out + "]");
}

// Joins [a_label] and the incoming [v<m>] into [x<m>], whichever way is taken.
void transition_chain(const std::string& a_label, size_t m, double overlap, double joined_length,
                      const VideoClip& incoming, const Frame& frame, GraphText& graph) {
  if (incoming.transitionIn && incoming.transitionIn->recipe && incoming.layer == 0)
    return recipe_chain(a_label, m, overlap, joined_length, *incoming.transitionIn, frame, graph);
  const std::string ms = std::to_string(m);
  // Upper layers keep an alpha channel through the fade so the layers below still show.
  const bool upper = incoming.layer != 0;
  const std::string fa = upper ? "yuva444p" : "yuv444p";
  const std::string fb = upper ? "yuva420p" : "yuv420p";
  TransitionKind kind = incoming.transitionIn ? incoming.transitionIn->kind : TransitionKind::Fade;
  // The offset is where the overlap begins in the joined stream: 10 s with a 1 s overlap gives 9.
  graph.push("[" + a_label + "]format=" + fa + "[xa" + ms + "];[v" + ms + "]format=" + fa + "[xb" + ms + "];[xa" +
             ms + "][xb" + ms + "]xfade=transition=" + xfade_name(kind) + ":duration=" + fmt_secs(overlap) +
             ":offset=" + fmt_secs(joined_length - overlap) + ",format=" + fb + "[x" + ms + "]");
}

}  // namespace kavra::exporting
