// Long timelines: peak memory (summed over the FFmpeg children alive at once)
// and time of whole exports of many clips, against the FFmpeg commands a
// person would write by hand for the same file: one input per clip, the clips
// joined with the concat filter, the captions burned in, the sound measured in
// one run and normalised in a second.
//
// Cases (9:16, 1080x1920, 30 fps, standard quality, a caption and the clip's
// own sound per clip, -14 LUFS): 30 s, 120 s and 600 s of 10 s clips, 120 s of
// 2 s clips. Each case is warmed up on both sides once, then rounds alternate
// the order (ours first, then the reference first, ...); medians are printed.
//
//   cmake --build build --target bench_long_export && ./build/bench_long_export [rounds] [--long-rounds N] [--case K]
// The 600 s case runs `--long-rounds` rounds (default 1) without a warm-up;
// `--case K` runs only the K-th case (from 0, in the order above); `--ours-only`
// skips the reference and the warm-up (a quick look at our peak and time).
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/paths.hpp"
#include "export/ass.hpp"
#include "export/loudness.hpp"
#include "export/request.hpp"
#include "export/support.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "run_export.hpp"
#include "util/atomic_write.hpp"
#include "util/subprocess.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using kavra::Json;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Samples, every 20 ms, the resident memory of this process's children and
// keeps the largest sum. Each child's own peak (VmHWM) is read, so a peak
// between two samples of a live child is not missed.
class ChildMemory {
 public:
  ChildMemory() : thread_([this] { loop(); }) {}
  ~ChildMemory() {
    stop_ = true;
    thread_.join();
  }
  // The largest sum since the last call, in bytes; starts a new measure.
  uint64_t take() {
    std::lock_guard g(lock_);
    const uint64_t peak = peak_;
    peak_ = 0;
    return peak;
  }

 private:
  static uint64_t child_sum(pid_t self) {
    uint64_t sum = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    while (dirent* e = readdir(proc)) {
      if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
      std::ifstream status(std::string("/proc/") + e->d_name + "/status");
      std::string line;
      long ppid = -1;
      uint64_t hwm = 0;
      while (std::getline(status, line)) {
        if (line.starts_with("PPid:")) ppid = std::atol(line.c_str() + 5);
        if (line.starts_with("VmHWM:")) hwm = std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
      }
      if (ppid == self) sum += hwm;
    }
    closedir(proc);
    return sum;
  }
  void loop() {
    const pid_t self = getpid();
    while (!stop_) {
      const uint64_t now = child_sum(self);
      {
        std::lock_guard g(lock_);
        peak_ = std::max(peak_, now);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::mutex lock_;
  uint64_t peak_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using kavra::bench::ffmpeg;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Clip {
  std::string source;
  double in = 0, start = 0, length = 0;
};

struct Case {
  const char* name;
  double total, clip;
  bool long_case;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3, long_rounds = 1, only = -1;
  bool ours_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long-rounds") == 0 && i + 1 < argc) long_rounds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc) only = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--ours-only") == 0) ours_only = true;
    else rounds = std::max(1, std::atoi(argv[i]));
  }
  char tmpl[] = "/tmp/kavra-bench-long-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  // Two 60 s sources at the output size with stereo sound; clips alternate between them.
  const std::vector<std::string> sources{(dir / "a.mp4").string(), (dir / "b.mp4").string()};
  for (size_t i = 0; i < sources.size(); ++i)
    ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=s=1080x1920:r=30:d=60" + std::string(i ? ",hue=h=120" : ""), "-f", "lavfi", "-i",
            "sine=f=" + std::to_string(330 + 110 * i) + ":d=60:sample_rate=48000", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest", sources[i]});
  auto encoders = kavra::media::available_encoders();
  if (!encoders) return 1;
  const std::string encoder = encoders->front();
  const std::string fonts = (kavra::paths::resource_dir() / "fonts").string();
  ChildMemory memory;

  const Case cases[] = {{"30 s of 10 s clips", 30, 10, false},
                        {"120 s of 10 s clips", 120, 10, false},
                        {"120 s of 2 s clips", 120, 2, false},
                        {"600 s of 10 s clips", 600, 10, true}};
  std::printf("encoder %s; peak memory is the largest sum over the FFmpeg children alive at once\n", encoder.c_str());
  std::printf("| case | ours time | reference time | ratio | ours peak | reference peak |\n|---|---|---|---|---|---|\n");
  std::vector<std::string> rows;
  for (const Case& c : cases) {
    if (only >= 0 && &c != &cases[only]) continue;
    std::vector<Clip> clips;
    for (int i = 0; i * c.clip < c.total - 1e-9; ++i)
      clips.push_back({sources[i % 2], static_cast<double>((i * 7) % 45), i * c.clip, c.clip});

    Json video = Json::array(), sound = Json::array(), captions = Json::array();
    for (size_t i = 0; i < clips.size(); ++i) {
      const Clip& k = clips[i];
      Json item = {{"path", k.source}, {"start", k.start}, {"end", k.start + k.length}, {"inPoint", k.in}};
      video.push_back(item);
      sound.push_back(item);
      captions.push_back(
          {{"text", "caption " + std::to_string(i)}, {"start", k.start + 0.2}, {"end", k.start + k.length - 0.2}});
    }
    Json request = {{"aspect", "9:16"}, {"quality", "standard"}, {"fps", 30},        {"loudness", -14},
                    {"videoClips", video}, {"audioClips", sound},  {"captions", captions}};

    // The reference: the same caption script, encoder and arguments.
    Json with_output = request;
    with_output["outputPath"] = (dir / "x.mp4").string();
    auto parsed = kavra::exporting::decode_export_request(with_output);
    if (!parsed) return 1;
    const fs::path ass = dir / "text.ass";
    if (!kavra::atomic_write(ass, *kavra::exporting::write_caption_script(*parsed, "Manrope", std::nullopt))) return 1;
    const std::string first = kavra::exporting::loudnorm_filter(*parsed);
    std::vector<std::string> inputs;
    std::string pictures, sounds, pairs;
    for (size_t i = 0; i < clips.size(); ++i) {
      const std::string n = std::to_string(i), len = kavra::exporting::fmt_secs(clips[i].length);
      inputs.insert(inputs.end(), {"-ss", kavra::exporting::fmt_secs(clips[i].in), "-t", len, "-i", clips[i].source});
      pictures += "[" + n + ":v]trim=duration=" + len +
                  ",setpts=PTS-STARTPTS,fps=30,scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,"
                  "setsar=1,format=yuv420p[v" + n + "];";
      sounds += "[" + n + ":a]atrim=duration=" + len +
                ",asetpts=PTS-STARTPTS,aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a" + n + "];";
      pairs += "[v" + n + "][a" + n + "]";
    }
    std::string audio_only;
    for (size_t i = 0; i < clips.size(); ++i) audio_only += "[a" + std::to_string(i) + "]";
    const std::string count = std::to_string(clips.size());
    auto reference = [&](const fs::path& out) {
      const auto t0 = Clock::now();
      std::vector<std::string> measure{"-hide_banner", "-nostats"};
      measure.insert(measure.end(), inputs.begin(), inputs.end());
      measure.insert(measure.end(), {"-filter_complex",
                                     sounds + audio_only + "concat=n=" + count + ":v=0:a=1," + first +
                                         ":print_format=json[m]",
                                     "-map", "[m]", "-f", "null", "-"});
      const auto second = kavra::exporting::loudnorm_second_pass(first, ffmpeg(measure).err);
      std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y"};
      args.insert(args.end(), inputs.begin(), inputs.end());
      args.insert(args.end(), {"-filter_complex",
                               pictures + sounds + pairs + "concat=n=" + count + ":v=1:a=1[vc][ac];[vc]ass=filename=" +
                                   kavra::exporting::filter_escape(ass.string()) +
                                   ":fontsdir=" + kavra::exporting::filter_escape(fonts) + "[v];[ac]" +
                                   second.value_or("anull") + ",aresample=48000[a]",
                               "-map", "[v]", "-map", "[a]"});
      auto video_args = kavra::media::encoder_args(encoder, 1, 30);
      args.insert(args.end(), video_args.begin(), video_args.end());
      args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-t",
                               kavra::exporting::fmt_secs(c.total), "-movflags", "+faststart", "-f", "mp4",
                               out.string()});
      ffmpeg(args);
      return seconds_since(t0);
    };
    auto run_ours = [&](const fs::path& out) {
      request["outputPath"] = out.string();
      return kavra::bench::run_export(request);
    };

    std::vector<double> ta, tb;
    uint64_t peak_a = 0, peak_b = 0;
    auto side = [&](bool ours_side, int round) {
      const fs::path out = dir / ((ours_side ? "ours-" : "ref-") + std::to_string(round) + ".mp4");
      memory.take();
      const double t = ours_side ? run_ours(out) : reference(out);
      const uint64_t peak = memory.take();
      (ours_side ? ta : tb).push_back(t);
      (ours_side ? peak_a : peak_b) = std::max(ours_side ? peak_a : peak_b, peak);
      std::error_code ec;
      fs::remove(out, ec);
      std::fprintf(stderr, "  %s %s round %d: %.2f s, peak %.2f GB\n", c.name, ours_side ? "ours" : "reference",
                   round, t, peak / 1e9);
    };
    const int n = c.long_case ? long_rounds : rounds;
    if (!c.long_case && !ours_only) {
      run_ours(dir / "warm.mp4");
      reference(dir / "warm.mp4");
    }
    for (int r = 0; r < n; ++r) {
      const bool ours_first = r % 2 == 0;
      if (ours_only) {
        side(true, r);
        continue;
      }
      side(ours_first, r);
      side(!ours_first, r);
    }
    if (ours_only) {
      std::printf("| %s (%d round%s, ours only) | %.2f s | | | %.2f GB | |\n", c.name, n, n > 1 ? "s" : "", median(ta),
                  peak_a / 1e9);
      continue;
    }
    const double ma = median(ta), mb = median(tb);
    std::printf("| %s (%d round%s) | %.2f s | %.2f s | %.3fx | %.2f GB | %.2f GB |\n", c.name, n, n > 1 ? "s" : "", ma,
                mb, ma / mb, peak_a / 1e9, peak_b / 1e9);
    std::fflush(stdout);
  }
  std::printf("goals: peak under 1.5 GB in every case, 600 s within 1.2x of 30 s, time <= 1.05x the reference\n");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
