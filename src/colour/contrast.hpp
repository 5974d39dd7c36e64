#pragma once
// How well a text's colours stand out against the picture behind it: one
// small frame of the clip, the luminance of the pixels inside the text's box,
// and a WCAG-2-style contrast ratio that counts the letters' outline, the box
// behind them and their shadow. Blocking; no state; any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "util/json.hpp"

namespace kavra::colour {

struct TextLook {
  std::string text;                    // the letters
  std::optional<std::string> outline;  // each optional part: none when the text has none
  std::optional<std::string> boxed;
  std::optional<std::string> shadow;
};

struct ContrastSample {
  std::string path;
  double time = 0;    // source seconds; negative counts as 0
  double aspect = 1;  // width / height of the project's frame
  double x = 0, y = 0, w = 0, h = 0;  // the text's box, fractions of the frame
  TextLook look;
};

struct ContrastResult {
  double ratio = 1;   // worst case, 1..21
  double mean = 0;    // mean relative luminance inside the box
  double spread = 0;  // its standard deviation
};

// Object form (unknown keys ignored) or array form in field order; fails with a reason.
std::expected<ContrastSample, std::string> read_contrast_sample(const Json& value);
Json contrast_result_to_json(const ContrastResult& result);

// (relative luminance, alpha) of "#RRGGBB" or "#RRGGBBAA" (white space around
// and any number of leading "#" allowed); anything else is opaque white.
std::pair<double, double> hex_colour_luminance(std::string_view text);

// The measured frame: 192 pixels wide and this high (even).
inline constexpr uint32_t kContrastWidth = 192;
uint32_t contrast_frame_height(double aspect);

struct PixelBox {
  uint32_t x0, x1, y0, y1;  // first and end (excluded) column and row
};
// The box widened outward to whole pixels, at least one pixel.
PixelBox contrast_box(double x, double y, double w, double h, uint32_t height);

// The worst of the two background extremes mean +- spread.
double contrast_ratio(double mean, double spread, const TextLook& look);

// The result for a frame of kContrastWidth x height RGB pixels.
ContrastResult measure_contrast(std::span<const uint8_t> rgb, uint32_t height, const ContrastSample& sample);

// Sentences: "We couldn't read that frame ({error})." when FFmpeg can't start,
// "We couldn't read that frame." when less than one whole frame comes back.
std::expected<ContrastResult, std::string> grab_contrast_frame(const ContrastSample& sample);

}  // namespace kavra::colour
