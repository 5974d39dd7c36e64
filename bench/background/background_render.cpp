// A background render of 60 s of 1080p30 against a pass-through pipe: the
// same decoder and encoder command lines, the frames only copied between
// them. "blur" against H.264, "remove" against VP9 with alpha. Rounds
// alternate; medians compared; the render's time per step is printed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "../bench_support.hpp"
#include "background/pipeline.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/readers.hpp"

using namespace kavra;
using namespace kavra::background;
namespace fs = std::filesystem;

namespace {

// The pass-through: what the render costs without the person finder and the picture work.
double pass_through(const fs::path& source, BackgroundMode mode, const fs::path& out) {
  const Size work{1920, 1080};
  const double fps = 30, length = 60;
  auto t0 = bench::Clock::now();
  auto decoder = media::spawn_range_decoder(source, 0, length, media::hwaccel_args(), decoder_output_args(fps, work));
  if (!decoder) std::exit(1);
  std::vector<std::string> video;
  if (mode != BackgroundMode::Remove) video = media::encoder_args(media::available_encoders()->front(), 2, 30);
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) std::exit(1);
  ::fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
  SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
  auto args = encoder_command(mode, work, fps, source, true, 0, length, video, out);
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.stdin_from = p[0];
  auto encoder = Subprocess::start(std::move(cmd));
  if (!encoder) std::exit(1);
  ::close(p[0]);
  SubprocessResult result;
  std::thread waiter([&] { result = (*encoder)->wait(); });
  const size_t pixels = size_t{work.width} * work.height;
  std::vector<uint8_t> in(pixels * 3), frame(pixels * (mode == BackgroundMode::Remove ? 4 : 3), 255);
  while (true) {
    auto got = (*decoder)->read_full(in);
    if (!got || *got < in.size()) break;
    if (mode == BackgroundMode::Remove)
      for (size_t i = 0; i < pixels; ++i) std::memcpy(&frame[i * 4], &in[i * 3], 3);
    else
      std::memcpy(frame.data(), in.data(), in.size());
    for (size_t done = 0; done < frame.size();) {
      ssize_t n = ::write(p[1], frame.data() + done, frame.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ::close(p[1]);
  waiter.join();
  (*decoder)->finish();
  return bench::seconds_since(t0);
}

double render(const fs::path& source, const fs::path& model, const fs::path& cache, BackgroundMode mode, int round,
              StageTimes& times) {
  BackgroundJob job;
  job.job_id = "bench-" + std::to_string(round);
  job.source = source;
  job.out_point = 60;
  job.mode = mode;
  job.model = model;
  job.cache = cache;
  job.render = cache / (job.job_id + (mode == BackgroundMode::Remove ? ".webm" : ".mp4"));
  job.cancel = std::make_shared<std::atomic<bool>>(false);
  job.progress = {job.job_id, 101};  // no progress events wanted
  job.times = &times;
  auto t0 = bench::Clock::now();
  auto r = background_pipeline(job);
  if (!r) {
    std::fprintf(stderr, "render failed: %s\n", r.error().c_str());
    std::exit(1);
  }
  return bench::seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path home = bench::bench_home("kavra-bench-background-");
  const fs::path source = home / "talk-1080p.mp4";
  std::printf("making 60 s of 1080p30 …\n");
  bench::make(source, {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=60,colorchannelmixer=rr=0.3", "-f", "lavfi",
                       "-i", "color=c=red:s=480x640:r=30:d=60", "-f", "lavfi", "-i", "sine=f=220:d=60",
                       "-filter_complex", "[0:v][1:v]overlay=x='720+200*sin(t)':y=440,format=yuv420p[v]", "-map", "[v]",
                       "-map", "2:a", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-t", "60"});
  const fs::path model = home / "finder.onnx";
  auto made = run_subprocess({.argv = {"/usr/bin/python3", std::string(KAVRA_SOURCE_DIR) + "/tests/background/make_person_finders.py",
                                       "nhwc", model.string()}});
  if (!made || !made->ok()) return 1;
  const fs::path cache = home / "cache-out";
  fs::create_directories(cache);

  // A second argument names one mode to measure ("blur" or "remove"); both by default.
  std::vector<BackgroundMode> modes{BackgroundMode::Blur, BackgroundMode::Remove};
  if (argc > 2) {
    auto only = parse_mode(argv[2]);
    if (!only) return 2;
    modes = {*only};
  }
  for (auto mode : modes) {
    std::vector<double> ours, reference;
    StageTimes times;
    for (int r = 0; r < rounds; ++r) {
      reference.push_back(pass_through(source, mode, cache / ("pass." + std::to_string(r) + (mode == BackgroundMode::Remove ? ".webm" : ".mp4"))));
      ours.push_back(render(source, model, cache, mode, r, times));
    }
    const double a = bench::median(ours), b = bench::median(reference);
    const double n = std::max<double>(times.frames, 1);
    std::printf("%-7s render %.2f s   pass-through %.2f s   ratio %.2f×\n", mode_json(mode).c_str(), a, b, a / b);
    std::printf("        per frame: finder %.1f ms, refine %.1f ms, blur %.1f ms, composite %.1f ms, encoder wait %.1f ms\n",
                times.finder / n * 1e3, times.refine / n * 1e3, times.blur / n * 1e3, times.composite / n * 1e3,
                times.encoder_wait / n * 1e3);
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
