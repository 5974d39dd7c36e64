// Text overlays (titles, lower thirds) as ASS events: face and size, anchor,
// colours by preset, rotation and the entrance fade. One event per overlay;
// shadow copies, typing reveals, scale keys and pinned motion are not drawn yet.
#include <algorithm>
#include <cmath>

#include "export/ass.hpp"

namespace kavra::exporting {

void text_overlay_events(std::string& script, const TextOverlay& o, const OverlayCanvas& c) {
  const double size = std::clamp(o.size, 0.005, 0.5) * c.H;
  std::string family = c.family;
  int weight = o.preset == TextPreset::Body ? 600 : o.preset == TextPreset::Subtitle ? 700 : 800;
  double factor = 1.35;
  if (c.manrope && o.font && *o.font == "serif") {
    family = "Fraunces", weight = 500, factor = 1.4745;
  } else if (family == "Manrope" && weight == 800) {
    family = "Manrope ExtraBold";
  } else if (family == "Manrope" && weight == 600) {
    family = "Manrope SemiBold";
  }
  const std::string font_tag = "\\fn" + family + "\\b" + std::to_string(weight) + "\\fs" + one_decimal(factor * size);
  std::optional<std::string> fallback;
  if (c.manrope) fallback = "\\fnNoto Sans Devanagari\\b700\\fs" + one_decimal(size * 1.906);

  const double L = (std::clamp(o.insetL, 0.0, 0.4) + 0.06) * c.W;
  const double R = (std::clamp(o.insetR, 0.0, 0.4) + 0.06) * c.W;
  int alignment = 5;
  double x = (c.W + L - R) / 2;
  if (o.align == TextAlign::Left) alignment = 4, x = L;
  if (o.align == TextAlign::Right) alignment = 6, x = c.W - R;
  const double y = std::clamp(o.y, 0.0, 1.0) * c.H;

  std::string colours, style = "Plain";
  const std::string accent = o.accent.value_or("#FFB547");
  switch (o.preset) {
    case TextPreset::Boxed:
      colours = ass_color(1, o.boxTextColor.value_or("#0B0B0F")) + ass_color(3, accent) + ass_color(4, accent) +
                "\\bord" + one_decimal(size * 0.14) + "\\shad0";
      style = "Box";
      break;
    case TextPreset::Outline:
      colours = "\\1a&HFF&" + ass_color(3, o.color) + "\\bord" + one_decimal(size * 0.03) + "\\shad0";
      break;
    case TextPreset::Neon:
      colours = ass_color(1, o.color) + ass_color(3, accent.substr(0, 7) + "B0") + "\\bord" + one_decimal(size * 0.1) +
                "\\blur" + one_decimal(size * 0.12) + "\\shad0";
      break;
    default:
      colours = ass_color(1, o.color);
      if (o.stroke && o.stroke->width > 0)
        colours += ass_color(3, o.stroke->color) + "\\bord" + one_decimal(o.stroke->width * size * 0.5) + "\\shad0";
      else
        colours += "\\bord0\\shad0";
  }
  std::string rotation;
  if (std::isfinite(o.rotate) && std::abs(o.rotate) > 0.05) rotation = "\\frz" + one_decimal(-std::clamp(o.rotate, -180.0, 180.0));

  const std::string tags = "\\an" + std::to_string(alignment) + "\\pos(" + one_decimal(std::max(x, 0.0)) + "," +
                           one_decimal(std::max(y, 0.0)) + ")" + font_tag + colours + rotation + "\\fad(250,0)";
  script += "Dialogue: 0," + ass_time(o.start) + "," + ass_time(o.end) + "," + style + ",," +
            std::to_string(std::lround(L)) + "," + std::to_string(std::lround(R)) + ",0,,{" + tags + "}" +
            ass_script_runs(o.text, font_tag, fallback) + "\n";
}

}  // namespace kavra::exporting
