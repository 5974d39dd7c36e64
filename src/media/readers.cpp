/*
 * Starts FFmpeg to pull pictures or sound out of a file, and mixes neighbouring pixels of a
 * grabbed frame. grab_rgb_frame goes through read_ffmpeg_output, which collects a bounded amount
 * of output in memory, while spawn_range_decoder hands the running process to a RangeDecoder for
 * the caller to read piece by piece. grab_filmstrip_frame lets FFmpeg write a picture file itself
 * and renames it when complete. The functions that take a source path check that it is a regular
 * file before starting FFmpeg.
 */
#include "media/readers.hpp"

#include <algorithm>
#include <cmath>

#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "util/atomic_write.hpp"

namespace kavra::media {

// Needs a frame at least one pixel wide and high, with `pixels` fully filled, and a channel from 0
// to 2. Whole-number positions give the pixel itself; a quarter of the way from 100 to 200 gives
// 125.
float sample_bilinear(const RgbFrame& frame, double x, double y, int channel) {
  const int64_t w = frame.width, h = frame.height;
  x = std::clamp(x, 0.0, static_cast<double>(w - 1));
  y = std::clamp(y, 0.0, static_cast<double>(h - 1));
  int64_t x0 = static_cast<int64_t>(std::floor(x)), y0 = static_cast<int64_t>(std::floor(y));
  // In the last column or row the neighbour is the pixel itself, which keeps the read inside the
  // buffer.
  int64_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  double fx = x - x0, fy = y - y0;
  auto p = [&](int64_t px, int64_t py) { return static_cast<double>(frame.pixels[(py * w + px) * 3 + channel]); };
  return static_cast<float>((1 - fy) * (p(x0, y0) * (1 - fx) + p(x1, y0) * fx) +
                            fy * (p(x0, y1) * (1 - fx) + p(x1, y1) * fx));
}

std::expected<std::vector<uint8_t>, std::string> read_ffmpeg_output(const std::vector<std::string>& args,
                                                                    size_t max_bytes) {
  SubprocessOptions cmd = ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.caller_reads_stdout = true;
  cmd.timeout = media_time_limit();  // one frame
  auto child = Subprocess::start(std::move(cmd));
  if (!child) return std::unexpected(child.error());
  // The full limit is allocated up front, so max_bytes should be close to what is expected.
  std::vector<uint8_t> out(max_bytes);
  auto got = read_full((*child)->stdout_fd(), out);
  // Once the buffer is full nobody reads on, and a child blocked on a full pipe would keep wait()
  // from returning. The kill can also hit a child that wrote exactly this much, so its exit status
  // means little.
  if (got && *got == max_bytes) (*child)->kill();  // whatever follows is not wanted
  (*child)->wait();
  // A failed read gives an empty result and not an error; callers have to check the length.
  out.resize(got ? *got : 0);
  return out;
}

std::optional<RgbFrame> grab_rgb_frame(const std::filesystem::path& path, double time, uint32_t height) {
  if (!names_regular_file(path)) return std::nullopt;
  RgbFrame frame;
  frame.height = height;
  // size_t{320} makes the whole product size_t arithmetic. A height of 180 needs 320 * 180 * 3 =
  // 172800 bytes. The 320 must match both the scale filter and RgbFrame's default width.
  const size_t size = size_t{320} * height * 3;
  auto out = read_ffmpeg_output({"-hide_banner", "-loglevel", "error", "-ss", format_seconds(time), "-i",
                                 media_path_arg(path), "-frames:v", "1", "-an", "-vf",
                                 "scale=320:" + std::to_string(height), "-f", "rawvideo", "-pix_fmt", "rgb24",
                                 "pipe:1"},
                                size);
  // Its exit status says nothing the byte count doesn't.
  if (!out || out->size() < size) return std::nullopt;
  frame.pixels = std::move(*out);
  return frame;
}

std::expected<size_t, std::string> RangeDecoder::read_full(std::span<uint8_t> buffer) {
  // The qualifier is needed: inside the class the plain name finds this member and hides the free
  // function.
  return media::read_full(child_->stdout_fd(), buffer);
}

// No time limit is set here, because the run lasts as long as the caller keeps reading. The
// returned object owns the process.
std::expected<std::unique_ptr<RangeDecoder>, std::string> spawn_range_decoder(
    const std::filesystem::path& path, double start, double duration, const std::vector<std::string>& input_options,
    const std::vector<std::string>& output_args) {
  if (!names_regular_file(path)) return std::unexpected(kMissingFile);
  SubprocessOptions cmd = ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(), {"-hide_banner", "-loglevel", "error"});
  cmd.argv.insert(cmd.argv.end(), input_options.begin(), input_options.end());
  // Placed before "-i", the start and length apply to the input, so FFmpeg seeks there and doesn't
  // decode everything before it.
  cmd.argv.insert(cmd.argv.end(),
                  {"-ss", format_seconds(start), "-t", format_seconds(duration), "-i", media_path_arg(path)});
  cmd.argv.insert(cmd.argv.end(), output_args.begin(), output_args.end());
  cmd.argv.push_back("pipe:1");
  cmd.caller_reads_stdout = true;
  auto child = Subprocess::start(std::move(cmd));
  if (!child) return std::unexpected(start_failure(child.error(), "We couldn't start FFmpeg"));
  return std::make_unique<RangeDecoder>(std::move(*child));
}

std::expected<void, std::string> grab_filmstrip_frame(const std::filesystem::path& path, double time,
                                                      const std::filesystem::path& out, uint32_t height) {
  // An existing picture is taken as it is, without comparing time or height, so `out` must be a
  // different name for each combination.
  if (names_regular_file(out)) return {};
  if (!names_regular_file(path)) return std::unexpected(kMissingFile);
  // A name of its own per call: two callers filling one strip at once must not
  // write the same temporary file.
  std::filesystem::path part = out;
  // "a.jpg" becomes "a.<pid>-<n>.part.jpg" in the same folder. The name still ends in .jpg, from
  // which FFmpeg picks the format, and the rename stays within one folder.
  part.replace_extension(unique_temp_suffix(".part.jpg").substr(1));

  SubprocessOptions cmd = ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(),
                  {"-hide_banner", "-loglevel", "error", "-y", "-ss", format_seconds(time), "-i",
                   media_path_arg(path), "-frames:v", "1", "-an", "-vf",
                   "scale=-2:" + std::to_string(height) + ":flags=bicubic", "-q:v", "4", media_path_arg(part)});
  cmd.timeout = media_time_limit();  // one frame
  auto run = run_subprocess(std::move(cmd));
  if (!run) return std::unexpected(start_failure(run.error(), "We couldn't start the frame grabber"));

  std::error_code ec;
  // FFmpeg can exit with success yet write no picture, for example when the time lies past the
  // end, so the file is checked too.
  if (!run->ok() || !names_regular_file(part)) {
    std::filesystem::remove(part, ec);
    return std::unexpected("We couldn't make a preview picture for this clip.");
  }
  std::filesystem::rename(part, out, ec);
  if (ec) {
    // Saved before the remove below overwrites ec.
    std::string why = ec.message();
    std::filesystem::remove(part, ec);
    return std::unexpected("We couldn't save the preview picture (" + why + ").");
  }
  return {};
}

}  // namespace kavra::media
