// The whole-picture look: vignette, grain, letterbox bars and a dip from and
// to black as plain filter steps; light leaks and a lens flare as a small
// synthesised picture screened over the composite.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "export/effects.hpp"
#include "export/hooks.hpp"
#include "export/support.hpp"

namespace kavra::exporting {

namespace {

// Unset, zero, negative and NaN all mean that the effect is off.
bool positive(const std::optional<double>& v) { return v && *v > 0; }

// Width divided by height; the final return covers a value outside the enum.
double frame_ratio(Aspect aspect) {
  switch (aspect) {
    case Aspect::Square1x1: return 1;
    case Aspect::Portrait4x5: return 0.8;
    case Aspect::Landscape16x9: return 16.0 / 9.0;
    case Aspect::Portrait9x16: return 9.0 / 16.0;
  }
  return 1;
}

// The first colour tints the leak's stronger glow, the second the weaker one opposite.
struct Palette {
  const char* first;
  const char* second;
};
// An unknown style falls back to the orange pair instead of failing.
Palette leak_palette(const std::string& style) {
  if (style == "rose") return {"#FF4F8B", "#FFB3A1"};
  if (style == "cool") return {"#4FB3FF", "#B58CFF"};
  if (style == "gold") return {"#FFB547", "#FFF1B8"};
  return {"#FF7A2F", "#FFD27A"};
}

}  // namespace

// Channels from 0 to 255, each read on its own: a missing or non-hex pair stays 255. "#00FF" gives
// 0, 255, 255 and "12GG40" gives 18, 255, 64. Three-digit shorthand is not expanded.
std::array<double, 3> parse_hex_rgb(std::string_view colour) {
  while (!colour.empty() && std::isspace(static_cast<unsigned char>(colour.front()))) colour.remove_prefix(1);
  while (!colour.empty() && std::isspace(static_cast<unsigned char>(colour.back()))) colour.remove_suffix(1);
  while (!colour.empty() && colour.front() == '#') colour.remove_prefix(1);
  std::array<double, 3> rgb{255, 255, 255};
  for (size_t i = 0; i < 3; ++i) {
    if (colour.size() < 2 * i + 2) break;
    const std::string_view pair = colour.substr(2 * i, 2);
    if (is_hex_digits(pair)) rgb[i] = std::stoi(std::string(pair), nullptr, 16);
  }
  return rgb;
}

// Steps come in drawing order: the bars go over vignette and grain and so stay plain black, and
// the dip comes last so that it fades the bars' picture as a whole.
std::vector<std::string> look_filters(const Look& look, Aspect aspect, double duration) {
  std::vector<std::string> steps;
  // Strength is capped at 1, so the angle lies between 0.25 and 0.85; 0.5 gives 0.55.
  if (positive(look.vignette)) steps.push_back("vignette=angle=" + fmt_num4(std::min(*look.vignette, 1.0) * 0.6 + 0.25));
  if (positive(look.grain))
    steps.push_back("noise=alls=" + std::to_string(std::max(std::lround(std::min(*look.grain, 1.0) * 28), 1L)) +
                    ":allf=t");
  // Any other text draws no bars.
  if (look.letterbox && (*look.letterbox == "2.39" || *look.letterbox == "2.00" || *look.letterbox == "1.85")) {
    const double r = *look.letterbox == "2.39" ? 2.39 : *look.letterbox == "2.00" ? 2.0 : 1.85;
    // Share of the height each bar covers. 16:9 with "2.39" gives (1-1.7778/2.39)/2, about 0.128.
    // For 9:16 the same formula would give about 0.38 per bar and leave under a quarter of the
    // picture, hence the fixed shares.
    double f;
    if (aspect == Aspect::Portrait9x16)
      f = r > 2.1 ? 0.12 : r > 1.9 ? 0.1 : 0.08;
    else
      f = std::max((1 - frame_ratio(aspect) / r) / 2, 0.0);
    if (f > 0) {
      const std::string share = fmt_num4(f);
      steps.push_back("drawbox=x=0:y=0:w=iw:h=ih*" + share + ":color=black:t=fill");
      steps.push_back("drawbox=x=0:y=ih-ih*" + share + ":w=iw:h=ih*" + share + ":color=black:t=fill");
    }
  }
  if (duration > 0 && positive(look.dip)) {
    // Half the duration at most, so the fades cannot overlap: a dip of 2 in a 3 second export
    // becomes 1.5, and the fade out starts at 1.5.
    const double d = std::min(*look.dip, duration / 2);
    steps.push_back("fade=t=in:st=0:d=" + fmt_num4(d));
    steps.push_back("fade=t=out:st=" + fmt_num4(duration - d) + ":d=" + fmt_num4(d));
  }
  return steps;
}

// Answers nothing when neither effect has strength; otherwise three chains that take the picture
// from label `in` and leave it at `out`.
std::optional<std::vector<std::string>> look_overlay_graph(const Look& look, const Frame& frame, double duration,
                                                           const std::string& in, const std::string& out) {
  const bool leak = look.leak && look.leak->strength > 0;
  const bool flare = look.flare && look.flare->strength > 0;
  if (!leak && !flare) return std::nullopt;
  // About a sixth of each side, kept even: 1920x1080 is drawn at 320x180. geq evaluates its
  // expression for every pixel, so the small size saves most of the work, and soft glows survive
  // scaling up.
  auto small = [](int side) { return side < 18 ? 2 : 2 * (side / 12); };
  const int w = small(frame.W), h = small(frame.H);

  std::array<std::string, 3> channel;
  if (leak) {
    const Palette palette = leak_palette(look.leak->style);
    const auto c1 = parse_hex_rgb(palette.first), c2 = parse_hex_rgb(palette.second);
    const std::string s = fmt_num4(look.leak->strength);
    std::string A;
    // Without given times the glow swells between 0.1 and 1 times the strength every 5 seconds.
    // With times, each is a bell-shaped pulse that has dropped to about 0.37 after 0.35 seconds;
    // max rather than a sum keeps close pulses from adding up.
    if (look.leak->at.empty()) {
      A = s + "*(0.55+0.45*sin(2*PI*T/5))";
    } else {
      std::string P;
      for (double t : look.leak->at) {
        const std::string pulse = "exp(-pow((T-" + fmt_num4(t) + ")/0.35,2))";
        P = P.empty() ? pulse : "max(" + P + "," + pulse + ")";
      }
      A = s + "*" + P;
    }
    // The first glow's centre swings between 0.1 and 0.9 of the width in 7 seconds; the second
    // sits at 1-p, so the two move against each other.
    const std::string p = "(0.5+0.4*sin(2*PI*T/7))";
    const std::string M1 = "exp(-(pow(X/W-" + p + ",2)/0.045+pow(Y/H-0.3,2)/0.09))";
    const std::string M2 = "0.6*exp(-(pow(X/W-1+" + p + ",2)/0.025+pow(Y/H-0.75,2)/0.045))";
    for (int i = 0; i < 3; ++i)
      channel[i] = A + "*(" + fmt_num4(c1[i]) + "*" + M1 + "+" + fmt_num4(c2[i]) + "*" + M2 + ")";
  }
  if (flare) {
    const auto c = parse_hex_rgb(look.flare->color);
    // A wide, very thin streak: 0.45 of the width against 0.012 of the height, drifting between
    // 0.2 and 0.8 across.
    const std::string F = fmt_num4(look.flare->strength) +
                          "*exp(-pow((X/W-(0.5+0.3*sin(2*PI*T/9)))/0.45,2))*exp(-pow((Y/H-(0.42+0.05*sin(2*PI*T/6)))/"
                          "0.012,2))";
    // 102 is 0.4*255, so this mixes 60 % of the colour with 40 % white: a channel of 0 gives 102,
    // one of 255 stays 255. It is added to the leak's term if there is one.
    for (int i = 0; i < 3; ++i)
      channel[i] += (channel[i].empty() ? "" : "+") + F + "*(" + fmt_num4(0.6 * c[i]) + "+102)";
  }
  const std::string W = std::to_string(frame.W), H = std::to_string(frame.H);
  // Both sides are gbrp because screen has to work on RGB values, where black leaves the picture
  // unchanged. The quotes keep the expressions' commas from ending the filter, min holds the sum
  // of both effects at 255, and the 0.04 floor avoids a source of no length.
  return std::vector<std::string>{
      "color=c=black:s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=" + std::to_string(frame.FPS) +
          ":d=" + fmt_num4(std::max(duration, 0.04)) + ",format=gbrp,geq=r='min(255," + channel[0] + ")':g='min(255," +
          channel[1] + ")':b='min(255," + channel[2] + ")',scale=" + W + ":" + H + ",format=gbrp[lookl]",
      "[" + in + "]format=gbrp[lookb]",
      "[lookb][lookl]blend=all_mode=screen:shortest=0,format=yuv420p[" + out + "]"};
}

}  // namespace kavra::exporting
