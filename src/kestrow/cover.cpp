/*
 * Builds an FFmpeg command from the package's aspect, cover time and video path, runs it with a
 * time limit and returns the path of the written picture. Every step that fails ends in an empty
 * result.
 */
#include "kestrow/cover.hpp"

#include <cmath>
#include <filesystem>

#include "app/paths.hpp"
#include "kestrow/timing.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/random.hpp"
#include "util/utf8.hpp"

namespace kavra::kestrow {
namespace fs = std::filesystem;

CoverSize cover_size(std::string_view aspect) {
  if (aspect == "1:1") return {1080, 1080};
  if (aspect == "4:5") return {1080, 1350};
  if (aspect == "16:9") return {1280, 720};
  return {1080, 1920};
}

std::string cover_seek_text(const std::optional<double>& cover_time_sec) {
  double t = cover_time_sec.value_or(0.0);
  if (!std::isfinite(t) || t < 0) t = 0;
  return media::format_seconds(t);
}

std::vector<std::string> cover_arguments(const Package& package, const std::string& cover_file) {
  auto [w, h] = cover_size(package.aspect);
  std::string size = std::to_string(w) + ":" + std::to_string(h);
  // `-ss` stands before `-i` so that FFmpeg seeks in the input instead of decoding up to the
  // frame. Scaling covers the whole target before the crop: 1920x1080 for a 1080x1920 cover grows
  // to about 3413x1920, then loses its sides.
  return {"-y", "-loglevel", "error", "-ss", cover_seek_text(package.cover_time_sec),
          "-i", media::media_path_arg(package.video_path), "-frames:v", "1",
          "-vf", "scale=" + size + ":force_original_aspect_ratio=increase,crop=" + size,
          "-q:v", "3", cover_file};
}

std::optional<std::string> make_cover_picture(const Package& package) {
  auto cache = paths::app_cache_dir();
  if (!cache) return std::nullopt;
  fs::path folder = *cache / "kestrow-covers";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::nullopt;
  std::string number = random_hex(8);
  // Drops leading zeros but keeps the last digit: "00a3" becomes "a3", "0000" becomes "0".
  number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));
  fs::path file = folder / ("cover-" + number + ".jpg");

  auto command = media::ffmpeg_command("ffmpeg");
  auto args = cover_arguments(package, file.string());
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.timeout = publish_timing().cover_limit;
  auto run = run_subprocess(std::move(command));
  if (!run || !run->ok()) return std::nullopt;
  // FFmpeg can end successfully without writing a frame, for example when the seek lies past the
  // end.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return lossy_utf8(file.string());
}

}  // namespace kavra::kestrow
