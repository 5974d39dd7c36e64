#pragma once
// Reading pictures and sound out of a file with FFmpeg: one small RGB frame,
// a decoded time range read piece by piece, or one JPEG filmstrip picture.
// Times are seconds in the source. No state: any number may run at once.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/subprocess.hpp"

namespace kavra::media {

// 3 bytes per pixel (red, green, blue), rows top to bottom, no padding.
struct RgbFrame {
  uint32_t width = 320;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// One channel (0..255) at a fractional pixel position, clamped to the frame;
// the four neighbours mixed linearly.
float sample_bilinear(const RgbFrame& frame, double x, double y, int channel);

// The frame at `time`, 320 pixels wide and `height` high; nothing when the
// path is no regular file, FFmpeg can't start (missing included), or writes
// less than one whole frame.
std::optional<RgbFrame> grab_rgb_frame(const std::filesystem::path& path, double time, uint32_t height);

// Runs FFmpeg with `args` (after the tool's name) and reads at most `max_bytes`
// of its standard output; a child with more to say is stopped there, so a
// huge frame never fills memory. It may run for media_time_limit() (one
// frame's work). The exit status is not looked at. Fails
// with the start failure's own text (Subprocess's wording).
std::expected<std::vector<uint8_t>, std::string> read_ffmpeg_output(const std::vector<std::string>& args,
                                                                    size_t max_bytes);

// A running FFmpeg decoding a range to its standard output.
//
//   auto dec = spawn_range_decoder(path, 10, 5, {}, {"-vn", "-ac", "1", "-ar", "16000", "-f", "s16le"});
//   std::vector<uint8_t> block(3200);
//   while (auto n = (*dec)->read_full(block); n && *n == block.size()) use(block);
//   (*dec)->finish();
//
// read_full and finish belong to one thread; stop() may come from any thread.
class RangeDecoder {
 public:
  explicit RangeDecoder(std::unique_ptr<Subprocess> child) : child_(std::move(child)) {}
  // Fills the buffer; a short count means the output ended. "We couldn't read the video (e)."
  std::expected<size_t, std::string> read_full(std::span<uint8_t> buffer);
  // Kills FFmpeg; a blocked read_full then sees the end of the output.
  void stop() { child_->kill(); }
  // Closes the output (FFmpeg still writing then ends) and reaps FFmpeg.
  SubprocessResult finish() { return child_->wait(); }

 private:
  std::unique_ptr<Subprocess> child_;
};

// Arguments: -hide_banner -loglevel error, the input options (such as
// hwaccel_args()), -ss start -t duration -i path, the output arguments, pipe:1.
// Standard error is discarded. Fails with kMissingFile when the path is no
// regular file, the missing-FFmpeg sentence or "We couldn't start FFmpeg (e)."
// The caller stops it (stop()) when its own job is cancelled.
std::expected<std::unique_ptr<RangeDecoder>, std::string> spawn_range_decoder(
    const std::filesystem::path& path, double start, double duration, const std::vector<std::string>& input_options,
    const std::vector<std::string>& output_args);

// Writes one JPEG picture `height` pixels high (width follows the source, even)
// to `out`, through "<out stem>.<pid>-<n>.part.jpg" (its own per call) renamed into place, so `out` is
// always whole. An existing `out` answers success at once. Sentences:
// kMissingFile when the path is no regular file, the missing-FFmpeg sentence, "We couldn't start the frame grabber (e).",
// "We couldn't make a preview picture for this clip.",
// "We couldn't save the preview picture (e)."
std::expected<void, std::string> grab_filmstrip_frame(const std::filesystem::path& path, double time,
                                                      const std::filesystem::path& out, uint32_t height);

}  // namespace kavra::media
