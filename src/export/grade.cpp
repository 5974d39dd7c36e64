// Colour grade of one clip or of everything under an adjustment clip: a look's
// curve set, brightness and contrast, saturation, vibrance, temperature, tint,
// then a LUT file, mixed by its strength.
#include <algorithm>
#include <cmath>

#include "export/effects.hpp"
#include "export/hooks.hpp"
#include "export/support.hpp"

namespace kavra::exporting {

namespace {

// NaN and infinities become 0, the neutral setting of the sliders, instead of reaching the filter
// text.
double clamped(double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0; }

}  // namespace

// exp(log(v)/gamma) is v to the power 1/gamma: with lo 0, gamma 2 and hi 1, a value of 64 becomes
// about 128.
std::string level_curve_expr(const std::array<double, 3>& level) {
  const auto [lo, gamma, hi] = level;
  return "255*(" + fmt_num4(lo) + "+" + fmt_num4(hi - lo) + "*exp(log(val/255)/" + fmt_num4(gamma) + "))";
}

// The steps run in the order they are pushed, each working on the result of the one before. The
// prefix names the inner labels, so it must differ between grades in one graph.
std::string grade_filter(const ClipColor& color, const std::string& in, const std::string& out,
                         const std::string& prefix) {
  std::vector<std::string> steps;
  if (color.curve) {
    const GradeCurve& c = *color.curve;
    const double s = c.saturation;
    // Each row of weights sums to 1, so greys keep their value. At s = 1 the matrix changes
    // nothing; at s = 0 all three channels become the same luma.
    steps.push_back("colorchannelmixer=rr=" + fmt_num4(0.2126 + 0.7874 * s) + ":rg=" + fmt_num4(0.7152 * (1 - s)) +
                    ":rb=" + fmt_num4(0.0722 * (1 - s)) + ":gr=" + fmt_num4(0.2126 * (1 - s)) +
                    ":gg=" + fmt_num4(0.7152 + 0.2848 * s) + ":gb=" + fmt_num4(0.0722 * (1 - s)) +
                    ":br=" + fmt_num4(0.2126 * (1 - s)) + ":bg=" + fmt_num4(0.7152 * (1 - s)) +
                    ":bb=" + fmt_num4(0.0722 + 0.9278 * s));
    const std::string e = "(val-127.5)*" + fmt_num4(c.contrast) + "+127.5";
    steps.push_back("lutrgb=r=" + e + ":g=" + e + ":b=" + e);
    steps.push_back("lutrgb=r=" + level_curve_expr(c.r) + ":g=" + level_curve_expr(c.g) +
                    ":b=" + level_curve_expr(c.b));
  }
  const double brightness = clamped(color.brightness, -1, 1), contrast = clamped(color.contrast, -1, 1);
  if (std::abs(brightness) > 0.005 || std::abs(contrast) > 0.005) {
    // Brightness scales first, then contrast spreads around 128. Brightness 0.2 and contrast 0.5
    // take 100 to 110, then to 105.5.
    const std::string e =
        "(val*" + fmt_num4(1 + brightness / 2) + "-128)*" + fmt_num4(1 + contrast / 2) + "+128";
    steps.push_back("lutrgb=r=" + e + ":g=" + e + ":b=" + e);
  }
  if (double s = clamped(color.saturation, -1, 1); std::abs(s) > 0.005) steps.push_back("hue=s=" + fmt_num4(s + 1));
  if (double v = clamped(color.vibrance, -1, 1); std::abs(v) > 0.005)
    steps.push_back("vibrance=intensity=" + fmt_num4(v));
  if (double t = clamped(color.temperature, -1, 1); std::abs(t) > 0.005)
    steps.push_back("colortemperature=temperature=" + std::to_string(std::lround(6500 - t * (t > 0 ? 3000 : 5000))));
  if (double t = clamped(color.tint, -1, 1); std::abs(t) > 0.005)
    steps.push_back("colorbalance=gm=" + fmt_num4(-0.3 * t));

  std::string chain;
  for (auto& s : steps) chain += (chain.empty() ? "" : ",") + s;
  // A filter link needs at least one filter between its labels, so an empty grade passes through
  // null.
  if (chain.empty()) chain = "null";

  // Unlike the sliders, an unreadable strength means the full LUT.
  const double C = std::isfinite(color.lutStrength) ? std::clamp(color.lutStrength, 0.0, 1.0) : 1.0;
  if (color.lut && !color.lut->empty() && C > 0.005) {
    const std::string l = "lut3d=file=" + filter_escape(*color.lut) + ":interp=tetrahedral";
    if (C >= 0.995) return "[" + in + "]" + chain + "," + l + "[" + out + "]";
    // For a partial strength the graded picture is split and only one copy goes through the LUT.
    // At 0.25 the blend is A*0.75+B*0.25; gbrp on both sides makes it mix RGB planes.
    return "[" + in + "]" + chain + ",format=gbrp,split[" + prefix + "a][" + prefix + "b];[" + prefix + "b]" + l +
           ",format=gbrp[" + prefix + "l];[" + prefix + "a][" + prefix + "l]blend=all_expr=A*" + fmt_num4(1 - C) +
           "+B*" + fmt_num4(C) + "[" + out + "]";
  }
  return "[" + in + "]" + chain + "[" + out + "]";
}

}  // namespace kavra::exporting
