/*
 * Measures how readable a text is over one video frame. read_contrast_sample turns JSON into a
 * request, grab_contrast_frame has FFmpeg deliver a small RGB frame, and measure_contrast takes
 * the mean and spread of luminance inside the text's box and passes them to contrast_ratio. The
 * frame height from contrast_frame_height sets the FFmpeg size, the expected byte count and the
 * box, so those three must stay in step.
 */
#include "colour/contrast.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "media/readers.hpp"
#include "util/utf8.hpp"

namespace kavra::colour {

namespace {

double linear_channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// sRGB byte -> linear light, for the pixel loop.
const std::array<double, 256>& linear_table() {
  // Built once, on the first call; the language makes that first call safe for several threads at
  // once.
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = linear_channel(i / 255.0);
    return t;
  }();
  return table;
}

double luminance(uint8_t r, uint8_t g, uint8_t b) {
  const auto& lin = linear_table();
  return 0.2126 * lin[r] + 0.7152 * lin[g] + 0.0722 * lin[b];
}

double ratio_of(double p, double q) { return (std::max(p, q) + 0.05) / (std::min(p, q) + 0.05); }

std::expected<std::optional<std::string>, std::string> optional_colour(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  auto s = json_read::as_string(*v);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(*s);
}

std::expected<TextLook, std::string> read_text_look(const Json& v) {
  static constexpr std::array<const char*, 4> kKeys{"text", "outline", "boxed", "shadow"};
  // The pointers lead into v, and an unset one means the part is absent. A short array such as
  // ["#fff"] thus gives letters with no outline, box or shadow.
  std::array<const Json*, 4> field{};
  if (v.is_object()) {
    for (size_t i = 0; i < kKeys.size(); ++i)
      if (auto it = v.find(kKeys[i]); it != v.end()) field[i] = &*it;
  } else if (v.is_array()) {
    if (v.empty() || v.size() > kKeys.size())
      return std::unexpected(json_read::invalid_value(v, "an array of 1 to 4 colours"));
    for (size_t i = 0; i < v.size(); ++i) field[i] = &v[i];
  } else {
    return std::unexpected(json_read::invalid_type(v, "struct TextLook"));
  }
  if (!field[0]) return std::unexpected(json_read::missing_field("text"));
  auto text = json_read::as_string(*field[0]);
  if (!text) return std::unexpected(text.error());
  TextLook look{*text, {}, {}, {}};
  std::array<std::optional<std::string>*, 3> parts{&look.outline, &look.boxed, &look.shadow};
  for (size_t i = 0; i < parts.size(); ++i) {
    auto c = optional_colour(field[i + 1]);
    if (!c) return std::unexpected(c.error());
    *parts[i] = std::move(*c);
  }
  return look;
}

}  // namespace

std::expected<ContrastSample, std::string> read_contrast_sample(const Json& v) {
  static constexpr std::array<const char*, 8> kKeys{"path", "time", "aspect", "x", "y", "w", "h", "look"};
  std::array<const Json*, 8> field{};
  if (v.is_object()) {
    // Unlike the optional parts of the look, all eight keys must be present, and the first one
    // missing in this order is the one reported.
    for (size_t i = 0; i < kKeys.size(); ++i) {
      auto it = v.find(kKeys[i]);
      if (it == v.end()) return std::unexpected(json_read::missing_field(kKeys[i]));
      field[i] = &*it;
    }
  } else if (v.is_array()) {
    if (v.size() != kKeys.size()) return std::unexpected(json_read::invalid_value(v, "an array of 8 fields"));
    for (size_t i = 0; i < kKeys.size(); ++i) field[i] = &v[i];
  } else {
    return std::unexpected(json_read::invalid_type(v, "struct ContrastSample"));
  }
  ContrastSample s;
  auto path = json_read::as_string(*field[0]);
  if (!path) return std::unexpected(path.error());
  s.path = *path;
  std::array<double*, 6> numbers{&s.time, &s.aspect, &s.x, &s.y, &s.w, &s.h};
  for (size_t i = 0; i < numbers.size(); ++i) {
    auto n = json_read::as_f64(*field[i + 1]);
    if (!n) return std::unexpected(n.error());
    *numbers[i] = *n;
  }
  auto look = read_text_look(*field[7]);
  if (!look) return std::unexpected(look.error());
  s.look = std::move(*look);
  return s;
}

Json contrast_result_to_json(const ContrastResult& r) {
  Json j = Json::object();
  j["ratio"] = r.ratio;
  j["mean"] = r.mean;
  j["spread"] = r.spread;
  return j;
}

std::pair<double, double> hex_colour_luminance(std::string_view text) {
  text = trim_unicode_space(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // The digits are checked before std::stoi sees them, as it would throw on a pair without a
  // hexadecimal digit.
  const bool hex = (text.size() == 6 || text.size() == 8) &&
                   std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!hex) return {1.0, 1.0};
  auto pair = [&](size_t i) { return static_cast<uint8_t>(std::stoi(std::string(text.substr(i * 2, 2)), nullptr, 16)); };
  const double alpha = text.size() == 8 ? pair(3) / 255.0 : 1.0;
  return {luminance(pair(0), pair(1), pair(2)), alpha};
}

uint32_t contrast_frame_height(double aspect) {
  // Half the height is rounded and then doubled, which keeps it even. 16:9 gives 96 / 1.778 = 54,
  // so 108 rows; the clamp holds the result between 38 and 960.
  return 2 * static_cast<uint32_t>(std::round(96 / std::clamp(aspect, 0.2, 5.0)));
}

PixelBox contrast_box(double x, double y, double w, double h, uint32_t height) {
  auto span = [](double start, double length, uint32_t size) {
    const double a = std::clamp(start, 0.0, 1.0), b = std::clamp(start + length, 0.0, 1.0);
    // Needs a size of at least 1, or size - 1 would wrap around. With x 0.5 and w 0.25 the columns
    // are 96 up to but not including 144; a box starting at the right edge falls back to column
    // 191.
    const auto first = std::min(static_cast<uint32_t>(std::floor(a * size)), size - 1);
    const auto end = std::max(first + 1, std::min(static_cast<uint32_t>(std::ceil(b * size)), size));
    return std::pair{first, end};
  };
  auto [x0, x1] = span(x, w, kContrastWidth);
  auto [y0, y1] = span(y, h, height);
  return PixelBox{x0, x1, y0, y1};
}

double contrast_ratio(double mean, double spread, const TextLook& look) {
  // Blends a colour over a background directly in luminance, by its alpha times the weight. The
  // order of the calls below is the order of painting: box, shadow, then letters.
  auto over = [](double b, std::pair<double, double> colour, double weight) {
    return b * (1 - colour.second * weight) + colour.first * colour.second * weight;
  };
  double worst = 21;
  // White text with mean 0.3 and spread 0.2 is tried on 0.1, giving 1.05 / 0.15 = 7, and on 0.5,
  // giving 1.05 / 0.55 = 1.91; the answer is 1.91.
  for (double b : {std::clamp(mean - spread, 0.0, 1.0), std::clamp(mean + spread, 0.0, 1.0)}) {
    if (look.boxed) b = over(b, hex_colour_luminance(*look.boxed), 1);
    if (look.shadow) b = over(b, hex_colour_luminance(*look.shadow), 0.5);  // a shadow counts at half its alpha
    const double t = over(b, hex_colour_luminance(look.text), 1);
    double c = ratio_of(t, b);
    // An outline can help but never lower the score: the letters count by the better of their
    // contrast with the background and with the outline.
    if (look.outline) c = std::max(c, ratio_of(t, over(b, hex_colour_luminance(*look.outline), 1)));
    worst = std::min(worst, c);
  }
  return worst;
}

ContrastResult measure_contrast(std::span<const uint8_t> rgb, uint32_t height, const ContrastSample& s) {
  const PixelBox box = contrast_box(s.x, s.y, s.w, s.h, height);
  double sum = 0, squares = 0;
  for (uint32_t row = box.y0; row < box.y1; ++row) {
    for (uint32_t col = box.x0; col < box.x1; ++col) {
      // rgb must hold height rows of kContrastWidth pixels at three bytes each; that isn't checked
      // here, so the caller has to make sure of it.
      const uint8_t* p = rgb.data() + (size_t{row} * kContrastWidth + col) * 3;
      const double l = luminance(p[0], p[1], p[2]);
      sum += l;
      squares += l * l;
    }
  }
  const double count = double(box.x1 - box.x0) * double(box.y1 - box.y0);
  ContrastResult r;
  r.mean = sum / count;
  // The variance is the mean of the squares minus the square of the mean: luminances 0.2 and 0.6
  // give 0.2 - 0.16 = 0.04, a spread of 0.2. Rounding can push a flat area just below zero, which
  // would make the root NaN.
  r.spread = std::sqrt(std::max(0.0, squares / count - r.mean * r.mean));
  r.ratio = contrast_ratio(r.mean, r.spread, s.look);
  return r;
}

std::expected<ContrastResult, std::string> grab_contrast_frame(const ContrastSample& s) {
  if (!media::names_regular_file(s.path)) return std::unexpected("We couldn't read that frame.");
  const uint32_t height = contrast_frame_height(s.aspect);
  const std::string size = std::to_string(kContrastWidth) + ":" + std::to_string(height);
  const size_t frame_bytes = size_t{height} * kContrastWidth * 3;
  // The scale covers the target size and the crop cuts off the overflow, so the picture keeps its
  // proportions and the box fractions refer to the filled frame.
  auto out = media::read_ffmpeg_output({"-hide_banner", "-loglevel", "error", "-ss",
                                        media::format_seconds(std::max(s.time, 0.0)), "-i",
                                        media::media_path_arg(s.path), "-frames:v", "1", "-vf",
                                        "scale=" + size + ":force_original_aspect_ratio=increase,crop=" + size, "-f",
                                        "rawvideo", "-pix_fmt", "rgb24", "-"},
                                       frame_bytes);
  if (!out) return std::unexpected("We couldn't read that frame (" + out.error() + ").");
  // A short buffer must stop here, because measure_contrast would read past its end.
  if (out->size() < frame_bytes) return std::unexpected("We couldn't read that frame.");
  return measure_contrast(*out, height, s);
}

}  // namespace kavra::colour
