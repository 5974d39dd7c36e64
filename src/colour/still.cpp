/*
 * Saves one video frame as a PNG and reuses the file when the same frame is asked for again.
 * grab_still builds the name from the media key and the milliseconds of still_time_ms, returns
 * early if that file exists, and otherwise has FFmpeg write a temporary file that is checked and
 * then renamed. The finished file is the only state kept between calls.
 */
#include "colour/still.hpp"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include "media/cache_key.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "util/atomic_write.hpp"

namespace kavra::colour {

std::expected<uint64_t, std::string> still_time_ms(double time) {
  const double t = std::max(time, 0.0);
  // The test is negated so that NaN, which passes through std::max unchanged and fails every
  // comparison, is rejected along with infinity before the cast to an integer.
  if (!(t <= 1e9)) return std::unexpected(kNoStill);
  return static_cast<uint64_t>(std::round(t * 1000));
}

std::expected<std::filesystem::path, std::string> grab_still(const std::filesystem::path& path, double time,
                                                             const std::filesystem::path& stills_folder) {
  // Only a regular file reaches FFmpeg: a FIFO or a device would never end.
  auto key = media::names_regular_file(path) ? media::media_cache_key(path) : std::nullopt;
  if (!key) return std::unexpected(media::kMissingFile);
  auto ms = still_time_ms(time);
  if (!ms) return std::unexpected(ms.error());
  const std::string stem = *key + "-" + std::to_string(*ms);
  const auto png = stills_folder / (stem + ".png");
  if (media::names_regular_file(png)) return png;

  std::error_code ec;
  std::filesystem::create_directories(stills_folder, ec);
  if (ec) return std::unexpected("We couldn't create the cache folder (" + ec.message() + ").");

  // The temporary file sits in the same folder as the final one, so the rename stays within one
  // file system and replaces the name in one step.
  const auto temp = stills_folder / (stem + unique_temp_suffix(".tmp.png"));
  SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(), {"-hide_banner", "-loglevel", "error", "-y", "-ss",
                                   media::format_seconds(std::max(time, 0.0)), "-i", media::media_path_arg(path),
                                   "-frames:v", "1", "-update", "1", media::media_path_arg(temp)});
  cmd.timeout = media::media_time_limit();  // one frame
  auto run = run_subprocess(std::move(cmd));
  if (!run) return std::unexpected(media::ffmpeg_error_text(run.error()));

  struct stat st {};
  // A zero exit code is not enough: FFmpeg can succeed without writing a frame, for instance when
  // the time lies past the end, so the file itself must exist and hold bytes.
  const bool whole = run->ok() && ::stat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (whole) std::filesystem::rename(temp, png, ec);
  if (!whole || ec) {
    // Reusing ec here is harmless, since the rename's outcome has already been tested and the
    // answer is kNoStill either way.
    std::filesystem::remove(temp, ec);
    return std::unexpected(kNoStill);
  }
  return png;
}

}  // namespace kavra::colour
