#pragma once
// What the export benchmarks that race a hand-written FFmpeg command share:
// the reference's own pieces, written here by hand as a person would (x264
// settings, a caption script, the two-pass loudness filter), and the race
// itself: both sides warmed up, rounds alternating which side goes first,
// wall time, CPU time and peak memory of the FFmpeg children per round, and
// the machine's load beside every figure (the build machine is shared).
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavra::bench {

// x264 at the export's standard quality, 30 fps: capped constant quality, a
// keyframe every two seconds.
inline const std::vector<std::string> kHandX264{"-c:v",       "libx264", "-preset",  "faster", "-crf",    "23",
                                                "-maxrate",   "15M",     "-bufsize", "20M",    "-profile:v", "high",
                                                "-pix_fmt",   "yuv420p", "-g",       "60",     "-r",      "30"};

inline std::string seconds_text(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", s);
  return b;
}

// A caption script for 1080x1920: white bold text with a dark outline, low in
// the frame.
struct HandCaption {
  double start, end;
  std::string text;
};
inline std::string hand_caption_script(const std::vector<HandCaption>& captions) {
  auto stamp = [](double t) {
    const int cs = static_cast<int>(t * 100 + 0.5);
    char b[32];
    std::snprintf(b, sizeof b, "%d:%02d:%02d.%02d", cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
    return std::string(b);
  };
  std::string s =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 1080\nPlayResY: 1920\nScaledBorderAndShadow: yes\n\n"
      "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
      "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
      "MarginL, MarginR, MarginV, Encoding\n"
      "Style: Main,Manrope,64,&H00FFFFFF,&H00FFFFFF,&H00000000,&H80000000,1,0,0,0,100,100,0,0,1,4,0,2,80,80,420,1\n\n"
      "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  for (const HandCaption& c : captions)
    s += "Dialogue: 0," + stamp(c.start) + "," + stamp(c.end) + ",Main,,0,0,0,," + c.text + "\n";
  return s;
}

// The second loudnorm pass from the first one's printed block, or "anull"
// when the block is missing.
inline std::string hand_second_pass(const std::string& first, const std::string& log) {
  const size_t open = log.rfind('{');
  if (open == std::string::npos) return "anull";
  auto field = [&](const char* key) {
    const size_t at = log.find(std::string("\"") + key + "\"", open);
    if (at == std::string::npos) return std::string();
    const size_t q1 = log.find('"', log.find(':', at) + 1), q2 = log.find('"', q1 + 1);
    return log.substr(q1 + 1, q2 - q1 - 1);
  };
  return first + ":measured_I=" + field("input_i") + ":measured_TP=" + field("input_tp") +
         ":measured_LRA=" + field("input_lra") + ":measured_thresh=" + field("input_thresh") +
         ":offset=" + field("target_offset") + ":linear=true";
}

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
    return std::exchange(peak_, 0);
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

// CPU seconds (user and system) of the children waited for so far.
inline double child_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The one-minute load average.
inline double load_average() {
  double one = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = -1;
    std::fclose(f);
  }
  return one;
}

inline double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct SideFigures {
  std::vector<double> wall, cpu;
  uint64_t peak = 0;
};

struct RaceFigures {
  SideFigures ours, reference;
  double load_min = 1e9, load_max = 0;
};

// Runs `ours` and `reference` (each given the round number, returning when
// its file is written) for `rounds` rounds, the first side alternating, after
// one warm-up run of each unless `warm` is false.
inline RaceFigures race(const char* name, int rounds, bool warm, const std::function<void(int)>& ours,
                        const std::function<void(int)>& reference, ChildMemory& memory) {
  RaceFigures f;
  auto note_load = [&] {
    const double l = load_average();
    f.load_min = std::min(f.load_min, l);
    f.load_max = std::max(f.load_max, l);
  };
  if (warm) {
    ours(-1);
    reference(-1);
  }
  auto side = [&](bool ours_side, int round) {
    note_load();
    memory.take();
    const double cpu0 = child_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    (ours_side ? ours : reference)(round);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = child_cpu_seconds() - cpu0;
    const uint64_t peak = memory.take();
    SideFigures& s = ours_side ? f.ours : f.reference;
    s.wall.push_back(wall);
    s.cpu.push_back(cpu);
    s.peak = std::max(s.peak, peak);
    note_load();
    std::fprintf(stderr, "  %s, %s, round %d: %.2f s, CPU %.1f s, peak %.2f GB, load %.1f\n", name,
                 ours_side ? "ours" : "reference", round + 1, wall, cpu, peak / 1e9, load_average());
  };
  for (int r = 0; r < rounds; ++r) {
    const bool ours_first = r % 2 == 0;
    side(ours_first, r);
    side(!ours_first, r);
  }
  return f;
}

inline void print_race_header() {
  std::printf("| case | ours: median (range) | reference: median (range) | ratio | CPU ratio | ours peak | "
              "reference peak | load |\n|---|---|---|---|---|---|---|---|\n");
}

inline void print_race_row(const char* name, int rounds, const RaceFigures& f) {
  auto range = [](const std::vector<double>& v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f–%.2f", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    return std::string(b);
  };
  const double mo = median_of(f.ours.wall), mr = median_of(f.reference.wall);
  const double co = median_of(f.ours.cpu), cr = median_of(f.reference.cpu);
  std::printf("| %s (%d round%s) | %.2f s (%s) | %.2f s (%s) | %.3f× | %.3f× | %.2f GB | %.2f GB | %.0f–%.0f |\n",
              name, rounds, rounds > 1 ? "s" : "", mo, range(f.ours.wall).c_str(), mr, range(f.reference.wall).c_str(),
              mo / mr, co / cr, f.ours.peak / 1e9, f.reference.peak / 1e9, f.load_min, f.load_max);
  std::fflush(stdout);
}

}  // namespace kavra::bench
