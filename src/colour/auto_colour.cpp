/*
 * Maps measured signal statistics to four gentle look settings, each scaled down and clamped.
 */
#include "colour/auto_colour.hpp"

#include <algorithm>

namespace kavra::colour {

LookParams auto_color_from_stats(const analysis::SignalStats& s) {
  // + 0.0 turns a rounded -0 (a neutral picture's temperature) into 0.
  auto fit = [](double v, double lo, double hi) { return round_hundredths(std::clamp(v, lo, hi)) + 0.0; };
  // The floors of 1.0 prevent division by zero on a black or grey picture. An average luma of 100
  // gives 2 * (1.2 - 1) * 0.7 = 0.28 brightness; red-difference 10 above blue-difference gives a
  // temperature of -0.3.
  return LookParams{
      .brightness = fit(2 * (120 / std::max(s.yavg, 1.0) - 1) * 0.7, -0.4, 0.4),
      .contrast = fit(2 * (150 / std::max(s.yhigh - s.ylow, 1.0) - 1) * 0.6, -0.3, 0.5),
      .saturation = fit((35 / std::max(s.satavg, 1.0) - 1) * 0.6, -0.3, 0.4),
      // Warm (red-difference above blue-difference) is cooled, and the reverse.
      .temperature = fit((s.vavg - s.uavg) / -20 * 0.6, -0.5, 0.5),
  };
}

std::expected<LookParams, std::string> auto_color_params(const std::filesystem::path& path, double in_point,
                                                         double out_point) {
  auto stats = analysis::measure_signal_stats(path, in_point, out_point);
  if (!stats) return std::unexpected(stats.error());
  return auto_color_from_stats(*stats);
}

}  // namespace kavra::colour
