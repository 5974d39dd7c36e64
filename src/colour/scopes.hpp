#pragma once
// Scopes of one frame: a brightness histogram, a brightness waveform and a
// colour vectorscope, counted from the frame scaled to 256 pixels wide.
// Blocking; no state; any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace kavra::colour {

inline constexpr uint32_t kScopeWidth = 256;
// The most rows measured: a thin, tall source scaled to 256 wide would
// otherwise be hundreds of megabytes. Pixels past this are left out.
inline constexpr uint32_t kScopeMaxRows = 4096;

struct FrameScopes {
  std::vector<uint32_t> histogram = std::vector<uint32_t>(256);    // by brightness 0..255
  std::vector<uint32_t> waveform = std::vector<uint32_t>(128 * 64);  // column * 64 + level (0 darkest)
  std::vector<uint32_t> vectorscope = std::vector<uint32_t>(64 * 64);  // row * 64 + column
  uint32_t width = 128;                                           // waveform columns
};

Json frame_scopes_to_json(const FrameScopes& scopes);

// Counts rows of 256 RGB pixels (a trailing partial pixel is ignored).
FrameScopes count_scopes(std::span<const uint8_t> rgb);

// The frame at `time` (negative counts as 0). Sentences: "We couldn't read that
// frame ({error})." when FFmpeg can't start, "We couldn't read that frame."
// when fewer than 256 pixels come back.
std::expected<FrameScopes, std::string> compute_scopes(const std::filesystem::path& path, double time);

}  // namespace kavra::colour
