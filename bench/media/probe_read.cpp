// Media toolchain overhead: probe_media over 50 files and a 10 s frame read,
// each against the bare ffprobe/ffmpeg command doing the same work, in one run.
// Rounds alternate (ours, bare, ours, bare, ...) and the medians are compared.
//
//   cmake --build build --target bench_probe_read && ./build/bench_probe_read
#include "ipc/dispatcher.hpp"
#include "media/media.hpp"
#include "util/subprocess.hpp"
#include "../bench_support.hpp"

using namespace bench;

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  std::string pattern = (fs::temp_directory_path() / "kavra-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  fs::path dir = pattern;

  make(dir / "seed.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=1", "-f", "lavfi", "-i", "sine=d=1",
                          "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"});
  std::vector<fs::path> files;
  for (int i = 0; i < 50; ++i) {
    files.push_back(dir / ("clip" + std::to_string(i) + ".mp4"));
    fs::copy_file(dir / "seed.mp4", files.back());
  }
  make(dir / "ten.mp4", {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=10", "-c:v", "libx264", "-preset",
                         "ultrafast", "-pix_fmt", "yuv420p"});

  const std::string ffprobe = kavra::media::tool_path("ffprobe"), ffmpeg = kavra::media::tool_path("ffmpeg");
  const std::vector<std::string> out_args{"-an", "-vf", "scale=640:360", "-f", "rawvideo", "-pix_fmt", "rgb24"};
  const size_t frame_bytes = 640 * 360 * 3;

  std::vector<double> probe_ours, probe_bare, read_ours, read_bare;
  for (int r = 0; r < rounds; ++r) {
    auto t = Clock::now();
    for (auto& f : files) {
      auto a = kavra::ipc::call_command_blocking({.name = "probe_media", .payload = kavra::Json{{"path", f.string()}}});
      if (!a) {
        std::fprintf(stderr, "probe failed: %s\n", a.error().c_str());
        return 1;
      }
    }
    probe_ours.push_back(seconds_since(t));

    t = Clock::now();
    for (auto& f : files)
      bare_run({ffprobe, "-v", "error", "-print_format", "json", "-show_format", "-show_streams", f.string()});
    probe_bare.push_back(seconds_since(t));

    t = Clock::now();
    auto dec = kavra::media::spawn_range_decoder(dir / "ten.mp4", 0, 10, {}, out_args);
    std::vector<uint8_t> frame(frame_bytes);
    size_t frames = 0;
    while ((*dec)->read_full(frame).value_or(0) == frame_bytes) ++frames;
    (*dec)->finish();
    read_ours.push_back(seconds_since(t));

    t = Clock::now();
    std::vector<std::string> bare{ffmpeg, "-hide_banner", "-loglevel", "error", "-ss", "0.000", "-t", "10.000", "-i",
                                  (dir / "ten.mp4").string()};
    bare.insert(bare.end(), out_args.begin(), out_args.end());
    bare.push_back("pipe:1");
    size_t bytes = bare_run(bare);
    read_bare.push_back(seconds_since(t));
    if (frames != 250 || bytes != 250 * frame_bytes) {
      std::fprintf(stderr, "frame read mismatch: %zu frames, %zu bytes\n", frames, bytes);
      return 1;
    }
  }
  fs::remove_all(dir);

  double po = median(probe_ours), pb = median(probe_bare), ro = median(read_ours), rb = median(read_bare);
  std::printf("media toolchain, median of %d alternating rounds\n", rounds);
  std::printf("  probe_media x50     ours %.3f s   bare ffprobe %.3f s   ratio %.3fx (goal <= 1.1x)\n", po, pb, po / pb);
  std::printf("  10 s frame read     ours %.3f s   bare ffmpeg  %.3f s   ratio %.3fx (goal <= 1.1x)\n", ro, rb, ro / rb);
  return 0;
}
