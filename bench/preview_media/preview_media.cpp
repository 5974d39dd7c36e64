// Preview media overhead on a 10-minute 1080p file: media_waveform,
// media_filmstrip and make_proxy through the command boundary, each against
// the bare FFmpeg command(s) doing the same decode and encode, in one run.
//
//   cmake --build build --target bench_preview_media && ./build/bench_preview_media [minutes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../bench_support.hpp"
#include "ipc/dispatcher.hpp"
#include "media/media.hpp"
#include "util/subprocess.hpp"

extern char** environ;

namespace {

using bench::Clock;
namespace fs = std::filesystem;

using bench::bare_run;
using bench::seconds_since;

// A failed command ends the whole run here, so a time measured around a call belongs to a command
// that succeeded.
kavra::ipc::CommandResult call(const std::string& name, kavra::Json args) {
  auto r = kavra::ipc::call_command_blocking({.name = name, .payload = std::move(args)});
  if (!r) {
    std::fprintf(stderr, "%s failed: %s\n", name.c_str(), r.error().c_str());
    std::exit(1);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // Parsed as a floating-point number, so 0.5 gives a 30-second source.
  double minutes = argc > 1 ? std::atof(argv[1]) : 10;
  double duration = minutes * 60;
  std::string pattern = (fs::temp_directory_path() / "kavra-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  fs::path dir = pattern;
  // Must be set before the first command: with the cache inside the fresh folder, results kept
  // from an earlier run cannot shorten a timing.
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  const std::string ffmpeg = kavra::media::tool_path("ffmpeg");
  const fs::path source = dir / "source.mp4";

  std::printf("making a %g-minute 1080p source...\n", minutes);
  // The encode that follows can take a while, and buffered output would hold the message back
  // until later.
  std::fflush(stdout);
  // Both generated inputs get the same duration; 10 minutes at 30 fps is 18,000 pictures.
  bare_run({ffmpeg, "-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
            "testsrc2=s=1920x1080:r=30:d=" + std::to_string(duration), "-f", "lavfi", "-i",
            "sine=f=440:d=" + std::to_string(duration), "-c:v", "libx264", "-preset", "ultrafast", "-crf", "30",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", source.string()});

  // Waveform: the same 8 kHz mono decode.
  auto t = Clock::now();
  call("media_waveform", {{"path", source.string()}, {"durationSec", duration}});
  double wave_ours = seconds_since(t);
  t = Clock::now();
  // 8,000 samples of 2 bytes make 16,000 bytes a second, about 9.6 MB through the pipe for 10
  // minutes.
  bare_run({ffmpeg, "-hide_banner", "-loglevel", "error", "-i", source.string(), "-vn", "-ac", "1", "-ar", "8000",
            "-f", "s16le", "pipe:1"});
  double wave_bare = seconds_since(t);

  // Filmstrip: 24 pictures at height 96, the same grabs four at a time.
  t = Clock::now();
  call("media_filmstrip", {{"path", source.string()}, {"durationSec", duration}, {"count", 24}, {"height", 96}});
  double strip_ours = seconds_since(t);
  // Planned with the same duration, count and height as the command above, and before the clock
  // restarts, so planning is not charged to the bare side.
  auto plan = kavra::media::plan_filmstrip(duration, 24, 96);
  t = Clock::now();
  for (size_t first = 0; first < plan.times.size(); first += 4) {
    // The jthreads join when the vector is destroyed at the end of each turn. That holds the grabs
    // to four at a time and means the last ones have ended before the time is read.
    std::vector<std::jthread> batch;
    // The minimum keeps a short last batch in range: with 10 times, the third batch takes only 8
    // and 9.
    for (size_t i = first; i < std::min(plan.times.size(), first + 4); ++i)
      batch.emplace_back([&, i] {
        // The index is captured by value because the loop changes it while the thread runs. At
        // height 96 a 1920x1080 picture becomes 170 wide, rounded to an even number.
        bare_run({ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-ss", kavra::media::format_seconds(plan.times[i]),
                  "-i", source.string(), "-frames:v", "1", "-an", "-vf", "scale=-2:96:flags=bicubic", "-q:v", "4",
                  (dir / ("bare" + std::to_string(i) + ".jpg")).string()});
      });
  }
  double strip_bare = seconds_since(t);

  // Proxy: the same encode (the encoder list is found before timing).
  auto encoders = kavra::media::available_encoders();
  if (!encoders) return 1;
  t = Clock::now();
  call("make_proxy", {{"path", source.string()}, {"durationSec", duration}, {"hdr", nullptr}});
  double proxy_ours = seconds_since(t);
  // The order matters from here on: FFmpeg applies options to the next file named, so the hardware
  // decoding arguments have to come before -i and the encoder's after it.
  std::vector<std::string> bare{ffmpeg, "-hide_banner", "-nostats", "-progress", "pipe:1", "-y"};
  for (auto& a : kavra::media::hwaccel_args()) bare.push_back(a);
  // The question mark makes the audio stream optional. Height 540 gives a 960x540 picture.
  for (auto a : {"-i", source.c_str(), "-map", "0:v:0", "-map", "0:a:0?", "-vf", "scale=-2:540"}) bare.push_back(a);
  for (auto& a : kavra::media::encoder_args(encoders->front(), 0, 30)) bare.push_back(a);
  // A keyframe at least every 15 pictures is half a second at 30 fps. Moving the index to the
  // front of the file is extra work that belongs in the timed run.
  for (auto a : {"-g", "15", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"}) bare.push_back(a);
  bare.push_back((dir / "bare.mp4").string());
  t = Clock::now();
  bare_run(bare);
  double proxy_bare = seconds_since(t);
  // Removed only after the last timing, since each step reads the source from this folder.
  fs::remove_all(dir);

  std::printf("preview media on a %g-minute 1080p file, one run each\n", minutes);
  std::printf("  media_waveform   ours %7.2f s   bare ffmpeg %7.2f s   ratio %.3fx (goal <= 1.1x)\n", wave_ours,
              wave_bare, wave_ours / wave_bare);
  std::printf("  media_filmstrip  ours %7.2f s   bare ffmpeg %7.2f s   ratio %.3fx (goal <= 1.1x)\n", strip_ours,
              strip_bare, strip_ours / strip_bare);
  std::printf("  make_proxy       ours %7.2f s   bare ffmpeg %7.2f s   ratio %.3fx (goal <= 1.1x)\n", proxy_ours,
              proxy_bare, proxy_ours / proxy_bare);
  return 0;
}
