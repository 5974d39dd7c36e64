#pragma once
// Media the export tests share: the clip several of them export (made once,
// so every test asks for it with the same arguments) and the loudness of a
// finished file.
#include <filesystem>
#include <string>

#include "../media/media_fixtures.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/subprocess.hpp"

namespace kavra::exporting {

// 20 s of a blue 360x640 picture at 15 fps with a 440 Hz tone.
inline std::filesystem::path export_test_clip() {
  return media::testing::shared_media(
      "e2e-clip.mp4", {"-f", "lavfi", "-i", "color=c=blue:s=360x640:r=15:d=20", "-f", "lavfi", "-i",
                       "sine=f=440:d=20:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                       "yuv420p", "-c:a", "aac", "-shortest"});
}

// The integrated loudness FFmpeg's ebur128 filter reports for the file; 0 when it reports none.
inline double export_loudness(const std::filesystem::path& file) {
  SubprocessOptions o = media::ffmpeg_command("ffmpeg");
  o.argv.insert(o.argv.end(),
                {"-hide_banner", "-nostats", "-i", file.string(), "-map", "0:a", "-af", "ebur128", "-f", "null", "-"});
  auto r = run_subprocess(std::move(o));
  if (!r) return 0;
  const size_t at = r->err.rfind("I:");
  return at == std::string::npos ? 0 : std::stod(r->err.substr(at + 2));
}

}  // namespace kavra::exporting
