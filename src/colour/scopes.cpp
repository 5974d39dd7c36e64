/*
 * Decodes one frame through FFmpeg into raw RGB bytes and tallies its pixels in a single pass into
 * three flat count grids. compute_scopes caps how much is read, turns away less than one full row,
 * and hands the bytes to count_scopes, which works on a plain buffer and touches no file.
 * frame_scopes_to_json then copies the counts out under fixed keys.
 */
#include "colour/scopes.hpp"

#include <algorithm>

#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "media/readers.hpp"

namespace kavra::colour {

Json frame_scopes_to_json(const FrameScopes& scopes) {
  Json j = Json::object();
  j["histogram"] = scopes.histogram;
  j["waveform"] = scopes.waveform;
  j["vectorscope"] = scopes.vectorscope;
  j["width"] = scopes.width;
  return j;
}

FrameScopes count_scopes(std::span<const uint8_t> rgb) {
  FrameScopes s;
  const size_t pixels = rgb.size() / 3;
  // Clamping comes before the cast because converting a negative float to size_t is undefined; the
  // result is an index from 0 to 63.
  auto cell = [](float v) { return static_cast<size_t>(std::clamp(v, 0.0f, 63.0f)); };
  for (size_t i = 0; i < pixels; ++i) {
    const float r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    const float y = std::min(0.2126f * r + 0.7152f * g + 0.0722f * b, 255.0f);
    const auto level = static_cast<size_t>(y);
    ++s.histogram[level];
    // Two neighbouring pixels share a column and the modulo restarts it on each 256-pixel row:
    // pixel 258 gives 129 % 128 = column 1, and brightness 200 lands in cell 1 * 64 + 50 = 114.
    ++s.waveform[((i / 2) % 128) * 64 + level / 4];
    // BT.709 colour differences in the input's 0..255 units: reds towards the
    // top row, blues towards the right-hand column, grey in the middle.
    const float cr = (r - y) / 1.5748f, cb = (b - y) / 1.8556f;
    // Pure red has y of about 54.2, so cr is about 127.5 (row 0) and cb about -29.2 (column 24);
    // any grey falls in row 32, column 32.
    ++s.vectorscope[cell(32 - cr / 4) * 64 + cell(32 + cb / 4)];
  }
  return s;
}

std::expected<FrameScopes, std::string> compute_scopes(const std::filesystem::path& path, double time) {
  if (!media::names_regular_file(path)) return std::unexpected("We couldn't read that frame.");
  auto out = media::read_ffmpeg_output({"-hide_banner", "-loglevel", "error", "-ss",
                                        media::format_seconds(std::max(time, 0.0)), "-i", media::media_path_arg(path),
                                        "-frames:v", "1", "-vf", "scale=256:-2", "-f", "rawvideo", "-pix_fmt",
                                        "rgb24", "-"},
                                       size_t{kScopeWidth} * kScopeMaxRows * 3);
  if (!out) return std::unexpected("We couldn't read that frame (" + out.error() + ").");
  if (out->size() < size_t{kScopeWidth} * 3) return std::unexpected("We couldn't read that frame.");
  return count_scopes(*out);
}

}  // namespace kavra::colour
