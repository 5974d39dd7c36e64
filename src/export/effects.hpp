#pragma once
// The pieces of the effect builders (src/export/hooks.hpp) that other code and
// the tests reach directly: transition timing, the move step of transition
// recipes, colour parsing of looks, the tone-mapping check and the mask files.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/graph_parts.hpp"
#include "export/request.hpp"

namespace kavra::exporting {

// Frames a recipe transition of `seconds` lasts at `fps`: rounded, at least 2.
int transition_frames(double seconds, int fps);

// A pseudo-random value in 0..1 of the expression text `x`, the same hash the
// preview computes: fract(sin(x*12.9898+1)*43758.5453).
std::string hash_expr(std::string_view x);

// The move step of a recipe: scales from `s0` to `s1` and turns from `r0` to
// `r1` degrees over the transition; side A stays opaque, side B keeps alpha.
// `pon` and `pt` are the eased progress texts of zoompan and of rotate.
void rotate_filter(const std::string& in, const std::string& out, double s0, double r0, double s1, double r1,
                   bool side_b, std::string_view pon, std::string_view pt, const Frame& frame, GraphText& graph);

// Red, green and blue 0..255 of "#RRGGBB"; a missing or unreadable pair is 255.
std::array<double, 3> parse_hex_rgb(std::string_view colour);

// "255*({lo}+{hi-lo}*exp(log(val/255)/{gamma}))" of one channel's [lo, gamma, hi].
std::string level_curve_expr(const std::array<double, 3>& level);

// Whether FFmpeg renders one frame of a small PQ picture through `filter`.
bool filter_works(const std::string& filter);
// The tone-mapping check, once per process (later callers wait for the first).
struct TonemapSupport {
  bool libplacebo = false, zscale = false;
};
TonemapSupport probe_tonemap_filters();
// The method from a check's result, the GPU setting and KAVRA_NO_GPU.
int tonemap_mode_for(const TonemapSupport& support, bool gpu_auto, bool no_gpu_env);

// A path mask: the filled polygon (even-odd rule) on a cw x ch canvas, 0 or 255.
std::vector<uint8_t> rasterise_polygon(const std::vector<std::array<double, 2>>& points, int cw, int ch);
// The mask image file of these pixels inside `folder` (created 0700), named by
// its content and reused when a file of the right size is already there.
// Fails with the system's error text.
std::expected<std::filesystem::path, std::string> save_mask_image(const std::filesystem::path& folder, int w, int h,
                                                                  const std::vector<uint8_t>& pixels);
// Where mask images live: "masks" in the per-user cache folder.
std::expected<std::filesystem::path, std::string> mask_folder();

}  // namespace kavra::exporting
