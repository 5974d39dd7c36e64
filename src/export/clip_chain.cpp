/*
 * Translates one clip into an FFmpeg input and a series of filter chains ending in "[v{index}]".
 * Timing comes first, because the seek point, the source length D and the early part P it computes
 * are used by nearly every later stage. Retiming, cleanup, fitting, grading, masking and finishing
 * then follow in that order, each reading the label the previous stage left behind. Until fitting,
 * `head` is an open chain that later text extends with a comma; after it, `current` names the
 * finished label. Finishing must come last, since it pads the stream so that the clip's start
 * falls at T.
 */
#include "export/clip_chain.hpp"

#include <algorithm>
#include <cmath>

#include "export/hooks.hpp"
#include "export/keyframe_expr.hpp"
#include "export/support.hpp"

namespace kavra::exporting {

namespace {

// Linear between keys and flat outside them: with speed 1 at 0 and 3 at 1, u = 0.25 gives 1.5. The
// keys must be sorted by time and not empty; of two keys at the same time the later one counts
// from there on.
double ramp_speed_at(const std::vector<RampKey>& keys, double u) {
  size_t k = 0;
  while (k < keys.size() && keys[k].t <= u) ++k;
  if (k == 0) return keys.front().speed;
  if (k == keys.size()) return keys.back().speed;
  const RampKey& a = keys[k - 1];
  const RampKey& b = keys[k];
  double f = std::clamp((u - a.t) / std::max(b.t - a.t, 0.000000001), 0.0, 1.0);
  return a.speed + (b.speed - a.speed) * f;
}

// "#00B140" → "colorkey=0x00B140:0.28:0.08,despill=type=green,"; a text without
// six hex digits keys nothing.
std::string key_colour_part(const std::optional<std::string>& key) {
  auto six = key ? six_hex_digits(*key) : std::nullopt;
  if (!six) return "";
  // Despill follows the stronger of green and blue, with ties going to green: 00B140 has green 177
  // and blue 64, so it is green.
  int green = std::stoi(six->substr(2, 2), nullptr, 16);
  int blue = std::stoi(six->substr(4, 2), nullptr, 16);
  return "colorkey=0x" + *six + ":0.28:0.08,despill=type=" + (green < blue ? "blue" : "green") + ",";
}

// Chroma-subsampled video needs even sides, so 1080 gives 135 and then 134. Small sides get 2
// because rounding down could reach 0.
int even_eighth(int side) { return side < 32 ? 2 : (side / 8) & ~1; }

}  // namespace

std::vector<RampSegment> ramp_segments(const std::vector<RampKey>& keys, double x) {
  std::vector<RampSegment> out;
  out.reserve(24);
  for (int i = 0; i < 24; ++i) {
    double speed = 1;
    if (!keys.empty()) {
      // Playing a piece takes its length divided by its speed, so averaging 1/speed keeps the
      // duration right. Half a segment at 1 and half at 3 gives 1.5, not 2. The samples sit at the
      // middles of 384 equal steps, and x stretches only the times, not the curve.
      double inverse_sum = 0;
      for (int j = 0; j < 16; ++j) {
        double u = i / 24.0 + (j + 0.5) / 384.0;
        inverse_sum += 1.0 / std::clamp(ramp_speed_at(keys, u), 0.1, 10.0);
      }
      speed = 16.0 / inverse_sum;
    }
    out.push_back({i / 24.0 * x, (i + 1) / 24.0 * x, speed});
  }
  return out;
}

std::expected<void, std::string> clip_chain(const VideoClip& clip, size_t index, double T, const Frame& frame,
                                            GraphText& graph) {
  const std::string ix = std::to_string(index);
  const std::string fps = std::to_string(frame.FPS);
  const std::string W = std::to_string(frame.W), H = std::to_string(frame.H);
  const double L = clip.end - clip.start;
  const bool still = clip.still.has_value();
  const bool ramped = !still && !clip.speedRamp.empty();

  // Timing: how much source to read from where. P seconds of the stream's
  // early start are real source before the in point; the rest repeats frame one.
  double s = 1, P = 0, seek = std::max(clip.inPoint, 0.0), D = L;
  std::vector<RampSegment> segments;
  if (ramped) {
    // c is the playing time of one second of source, so L / c is the source needed: at a constant
    // speed of 2, c is 0.5 and a 4 s clip reads 8 s. P stays 0, so a ramped clip's overlap comes
    // entirely from its repeated first frame.
    double c = 0;
    for (auto& seg : ramp_segments(clip.speedRamp, 1)) c += (seg.end - seg.start) / seg.speed;
    D = L / std::max(c, 0.000001);
    segments = ramp_segments(clip.speedRamp, D);
  } else if (!still) {
    s = std::isfinite(clip.speed) ? std::clamp(clip.speed, 0.1, 16.0) : 1.0;
    // The early part can't reach back past the start of the source. With in point 1, speed 2, T =
    // 1 and L = 4, P is 0.5, the seek point 0 and D 9; the missing 0.5 s is padded below.
    P = std::min(T, std::max(clip.inPoint, 0.0) / s);
    seek = std::max(clip.inPoint - s * P, 0.0);
    D = s * (L + P);
  }

  int n;
  if (still) {
    n = graph.add_input({"-loop", "1", "-framerate", fps, "-t", fmt_num4(std::max(L, 0.04))}, *clip.still);
  } else {
    std::vector<std::string> options;
    if (clip.alpha) options = {"-c:v", "libvpx-vp9"};  // FFmpeg's own VP9 decoder drops the alpha plane
    options.insert(options.end(), {"-ss", fmt_secs(seek), "-t", fmt_secs(D)});
    n = graph.add_input(std::move(options), clip.path);
  }

  std::string head = "[" + std::to_string(n) + ":v]trim=duration=" + fmt_secs(D) + ",setpts=PTS-STARTPTS";
  std::string speed_part;
  if (ramped) {
    graph.push(head + "[ri" + ix + "]");
    // A filter label can be read only once, so the stream is split into one branch per segment.
    // Each branch cuts its piece, restarts its clock and divides it by the speed before concat
    // joins them in order.
    std::string split = "[ri" + ix + "]split=24";
    for (int j = 0; j < 24; ++j) split += "[q" + ix + "s" + std::to_string(j) + "]";
    std::string chain = split;
    std::string joined;
    for (int j = 0; j < 24; ++j) {
      const std::string js = std::to_string(j);
      chain += ";[q" + ix + "s" + js + "]trim=start=" + fmt_num4(segments[j].start) + ":end=" +
               fmt_num4(segments[j].end) + ",setpts=(PTS-STARTPTS)/" + fmt_num4(segments[j].speed) + "[q" + ix +
               "r" + js + "]";
      joined += "[q" + ix + "r" + js + "]";
    }
    chain += ";" + joined + "concat=n=24:v=1:a=0[rv" + ix + "]";
    graph.push(chain);
    // The null filter keeps `head` an open chain, so the code below can append to it. The timing
    // is already done, which leaves only the frame rate for `speed_part`.
    head = "[rv" + ix + "]null";
    speed_part = "fps=" + fps;
  } else if (still) {
    speed_part = "fps=" + fps;
  } else if (s < 0.99 && clip.smoothSlow) {
    // Slowed footage has too few frames; minterpolate blends new ones and sets the output rate
    // itself, where a plain fps filter would repeat frames.
    speed_part = "setpts=PTS/" + fmt_num(s) + ",minterpolate=fps=" + fps + ":mi_mode=blend";
  } else {
    speed_part = "setpts=PTS/" + fmt_num(s) + ",fps=" + fps;
  }
  if (clip.hdr && !still) speed_part += "," + hdr_to_sdr_chain(hdr_tonemap_mode(), *clip.hdr);

  std::string cleanup;
  if (clip.stabilize && !still) cleanup += "deshake=rx=32:ry=32,";
  cleanup += key_colour_part(clip.keyColor);
  if (clip.sharpen > 0.01) cleanup += "unsharp=5:5:" + fmt_num(std::min(clip.sharpen, 1.0) * 1.2 + 0.4) + ",";
  // Cleanup runs before retiming and so sees source frames. Each cleanup piece ends in a comma, so
  // leaving any of them out still gives a valid chain.
  const std::string filter_part = cleanup + speed_part;

  if (!still && region_blur_chains(clip, index, head, seek, D, frame, graph)) head = "[bo" + ix + "]null";

  // Fitting to the frame.
  const bool split_layout = clip.cropPath && clip.cropPath->layout != CropLayout::Single;
  // The background copy is shrunk, cropped to fill, blurred, darkened and enlarged again; the
  // whole picture is then centred over it. A 1080x1920 frame blurs at 134x240, so a small radius
  // is enough. A crop path takes precedence over this.
  if (!clip.cropPath && clip.fit && *clip.fit == "blur") {
    const std::string w8 = std::to_string(even_eighth(frame.W)), h8 = std::to_string(even_eighth(frame.H));
    graph.push(head + "," + filter_part + ",split=2[bf" + ix + "a][bf" + ix + "b];[bf" + ix + "a]scale=" + w8 + ":" +
               h8 + ":force_original_aspect_ratio=increase,crop=" + w8 + ":" + h8 +
               ",avgblur=sizeX=10,avgblur=sizeX=10,lutyuv=y=val-31,scale=" + W + ":" + H + ",setsar=1[bf" + ix +
               "bg];[bf" + ix + "b]scale=" + W + ":" + H +
               ":force_original_aspect_ratio=decrease:force_divisible_by=2,setsar=1[bf" + ix + "fg];[bf" + ix +
               "bg][bf" + ix + "fg]overlay=(W-w)/2:(H-h)/2[g" + ix + "]");
  } else if (!(split_layout && split_screen_chain(clip, index, head, filter_part, seek, D, frame, graph))) {
    // Also reached when the split-screen builder returns false. The picture is scaled until it
    // covers the frame, then the excess is cropped.
    std::string chain = head + "," + crop_path_filter(clip, 0, seek, D) + filter_part + ",scale=" + W + ":" + H +
                        ":force_original_aspect_ratio=increase,crop=" + W + ":" + H + ",setsar=1";
    chain += motion_part(clip, L, P, frame, !clip.cropPath.has_value());
    graph.push(chain + "[g" + ix + "]");
  }

  std::string current = "g" + ix;
  if (clip.color) {
    graph.push(grade_filter(*clip.color, current, "gc" + ix, "c" + ix));
    current = "gc" + ix;
  }
  if (clip.mask) {
    if (auto r = mask_chain(clip, index, current, P, L, frame, graph); !r) return r;
    current = "gm" + ix;
  }

  // Finishing: opacity, opacity keys, the early start, fades.
  const bool keeps_alpha = clip.layer != 0 || clip.mask.has_value();
  const std::string A = keeps_alpha ? ":alpha=1" : "";
  std::vector<std::string> steps;
  steps.push_back(keeps_alpha ? "format=yuva420p" : "format=yuv420p");
  double o = std::clamp(clip.opacity, 0.0, 1.0);
  if (std::isfinite(o) && o < 0.999) {
    const std::string os = fmt_num(o);
    // In limited-range video 16 is black and 128 is neutral chroma, so values shrink towards
    // those: at opacity 0.5 a luma of 216 becomes 116.
    if (keeps_alpha)
      steps.push_back("colorchannelmixer=aa=" + os);
    else  // the bottom layer darkens instead of turning transparent
      steps.push_back("lutyuv=y='16+(val-16)*" + os + "':u='128+(val-128)*" + os + "':v='128+(val-128)*" + os + "'");
  }
  // Key times count from the clip's start, which lies P seconds into the stream at this point.
  // This has to stay ahead of the padding, which shifts the timestamps.
  if (auto keys = anim_keys(clip.opacityKeys); !keys.empty()) {
    const std::string e = "clip(" + keys_expr(eased_keys(keys), "(T-" + fmt_num(P) + ")") + ",0,1)";
    if (keeps_alpha)
      steps.push_back("geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='alpha(X,Y)*" + e + "'");
    else
      steps.push_back("geq=lum='16+(lum(X,Y)-16)*" + e + "':cb='128+(cb(X,Y)-128)*" + e +
                      "':cr='128+(cr(X,Y)-128)*" + e + "'");
  }
  // Repeats the first frame for the overlap that real source couldn't fill. From here on the clip
  // starts at T, which is why the fades below add it.
  if (T - P > 0.001) steps.push_back("tpad=start_duration=" + fmt_secs(T - P) + ":start_mode=clone");
  double f = std::clamp(clip.fadeIn, 0.0, std::max(L, 0.0));
  if (f >= 0.01) steps.push_back("fade=t=in:st=" + fmt_secs(T) + ":d=" + fmt_secs(f) + A);
  double g = std::clamp(clip.fadeOut, 0.0, std::max(L, 0.0));
  // Ends exactly with the clip: T = 1, L = 4 and a 0.5 s fade start it at 4.5.
  if (g >= 0.01) steps.push_back("fade=t=out:st=" + fmt_secs(T + L - g) + ":d=" + fmt_secs(g) + A);
  if (T == 0 && clip.transitionIn) {
    // A transition with no clip before it on its layer fades in from what lies below.
    double d = std::clamp(clip.transitionIn->duration, 0.0, std::max(0.9 * L, 0.0));
    // The cap is nine tenths of the clip, so a 2 s transition on a 1 s clip fades for 0.9 s.
    if (d >= 0.04) steps.push_back("fade=t=in:st=0:d=" + fmt_secs(d) + A);
  }
  std::string finish;
  for (auto& st : steps) finish += (finish.empty() ? "" : ",") + st;
  graph.push("[" + current + "]" + finish + "[v" + ix + "]");
  return {};
}

}  // namespace kavra::exporting
