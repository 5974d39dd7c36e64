#pragma once
// "Auto fix": gentle corrections of exposure, contrast, colour and white
// balance for a clip range, from its colour statistics. Targets: average luma
// 120, luma spread (90th - 10th percentile) 150, average saturation 35, and
// equal blue- and red-difference averages. Blocking; no state.
#include <expected>
#include <filesystem>
#include <string>

#include "analysis/colour.hpp"
#include "colour/look.hpp"

namespace kavra::colour {

LookParams auto_color_from_stats(const analysis::SignalStats& stats);

// The statistics' sentences pass through unchanged.
std::expected<LookParams, std::string> auto_color_params(const std::filesystem::path& path, double in_point,
                                                         double out_point);

}  // namespace kavra::colour
