// Media toolchain overhead: probe_media over 50 files, in process and over
// HTTP through serve mode (the page's path), and a 10 s frame read, each
// against the bare ffprobe/ffmpeg command doing the same work, in one run.
// Rounds alternate which side goes first after one warm-up of each; medians
// and ranges are compared.
//
//   cmake --build build --target bench_probe_read kavra-podcast && ./build/bench_probe_read [rounds]
#include <httplib.h>

#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "app/paths.hpp"
#include "ipc/dispatcher.hpp"
#include "media/media.hpp"
#include "util/json.hpp"
#include "util/subprocess.hpp"
#include "../bench_support.hpp"

using namespace bench;

namespace {

// The program in serve mode with folders of its own; stopped when this ends.
class ServedProgram {
 public:
  // Starts the server on a port the system picks, then polls the collected output until the line
  // with the address and token shows up. If the start fails or no such line comes, the constructor
  // still returns normally and port_ stays 0, which is the only sign of failure a caller gets.
  explicit ServedProgram(const fs::path& home) {
    auto started = kavra::Subprocess::start(
        {.argv = {(kavra::paths::resource_dir() / "kavra-podcast").string(), "--serve", "127.0.0.1:0"},
         .env = {{"XDG_DATA_HOME", (home / "data").string()},
                 {"XDG_CACHE_HOME", (home / "cache").string()},
                 {"XDG_CONFIG_HOME", (home / "config").string()}},
         .on_stdout = [this](std::string_view chunk) {
           // The constructor searches out_ while more output may be arriving, so both take lock_.
           // Chunks are appended rather than matched one by one, since a line can be split between
           // two of them.
           std::lock_guard g(lock_);
           out_ += chunk;
         },
         .on_stderr = [](std::string_view) {}});
    if (!started) return;
    server_ = std::move(*started);
    // wait() blocks until the server ends, so it gets a thread of its own while the constructor
    // goes on to look for the port.
    waiter_ = std::thread([this] { server_->wait(); });
    const std::regex ready(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
    // 300 tries with 100 ms between them give the server about 30 s. The lock is released before
    // each sleep so that output can be added meanwhile.
    for (int i = 0; i < 300 && port_ == 0; ++i) {
      {
        std::lock_guard g(lock_);
        std::smatch m;
        if (std::regex_search(out_, m, ready)) {
          port_ = std::stoi(m[1].str());
          token_ = m[2].str();
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~ServedProgram() {
    // The kill has to come before the join: the waiter returns only when the process has ended, so
    // joining first would hang. After a failed start there is neither process nor thread, and both
    // steps are skipped.
    if (server_) server_->kill();
    if (waiter_.joinable()) waiter_.join();
  }
  int port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  // Guards out_ alone; port_ and token_ are written only in the constructor and need no lock
  // afterwards.
  std::mutex lock_;
  std::string out_;
  std::unique_ptr<kavra::Subprocess> server_;
  std::thread waiter_;
  int port_ = 0;
  std::string token_;
};

// `v` must not be empty, as the smallest and largest elements are dereferenced directly. {0.5,
// 0.4, 0.6} gives "0.400–0.600".
std::string range_of(const std::vector<double>& v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.3f–%.3f", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi turns text that is not a number into 0, which is raised to 1, so every side has at least
  // one timing for the median and range.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string pattern = (fs::temp_directory_path() / "kavra-bench-XXXXXX").string();
  // mkdtemp writes the real name over the X's in place, so `pattern` is the created folder from
  // here on.
  if (!mkdtemp(pattern.data())) return 1;
  fs::path dir = pattern;

  make(dir / "seed.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=1", "-f", "lavfi", "-i", "sine=d=1",
                          "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"});
  std::vector<fs::path> files;
  // The clip is encoded once and copied, giving fifty separate paths with equal content and so
  // equal probing work.
  for (int i = 0; i < 50; ++i) {
    files.push_back(dir / ("clip" + std::to_string(i) + ".mp4"));
    fs::copy_file(dir / "seed.mp4", files.back());
  }
  // 10 s at 25 fps makes 250 frames, the number both frame readers check for.
  make(dir / "ten.mp4", {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=10", "-c:v", "libx264", "-preset",
                         "ultrafast", "-pix_fmt", "yuv420p"});

  ServedProgram served(dir / "home");
  if (served.port() == 0) {
    std::fprintf(stderr, "serve mode did not start (build kavra-podcast next to this program)\n");
    return 1;
  }
  httplib::Client client("127.0.0.1", served.port());
  // One connection serves the whole series of requests, so its setup is not paid again for each
  // file.
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as browsers do: no wait for the server's acknowledgement between writes
  client.set_default_headers({{"X-Kavra-Token", served.token()}});
  client.set_read_timeout(30);

  const std::string ffprobe = kavra::media::tool_path("ffprobe"), ffmpeg = kavra::media::tool_path("ffmpeg");
  const std::vector<std::string> out_args{"-an", "-vf", "scale=640:360", "-f", "rawvideo", "-pix_fmt", "rgb24"};
  // rgb24 takes 3 bytes a pixel, so a frame is 691,200 bytes. This must change together with the
  // scale and pixel format in out_args.
  const size_t frame_bytes = 640 * 360 * 3;

  auto probe_in_process = [&] {
    for (auto& f : files) {
      auto a = kavra::ipc::call_command_blocking({.name = "probe_media", .payload = kavra::Json{{"path", f.string()}}});
      if (!a) {
        std::fprintf(stderr, "probe failed: %s\n", a.error().c_str());
        std::exit(1);
      }
    }
  };
  auto probe_over_http = [&] {
    for (auto& f : files) {
      auto res = client.Post("/ipc/probe_media", kavra::Json{{"path", f.string()}}.dump(), "application/json");
      if (!res || res->status != 200) {
        // -1 stands for no response at all, as opposed to an HTTP error status.
        std::fprintf(stderr, "probe over HTTP failed: %d\n", res ? res->status : -1);
        std::exit(1);
      }
    }
  };
  auto probe_bare = [&] {
    for (auto& f : files)
      bare_run({ffprobe, "-v", "error", "-print_format", "json", "-show_format", "-show_streams", f.string()});
  };
  // Counts whole frames only: a short read, the end of the stream or a read error (taken as 0
  // bytes) stops the loop. An early stop then shows up as a count other than 250.
  auto read_ours = [&] {
    auto dec = kavra::media::spawn_range_decoder(dir / "ten.mp4", 0, 10, {}, out_args);
    std::vector<uint8_t> frame(frame_bytes);
    size_t frames = 0;
    while ((*dec)->read_full(frame).value_or(0) == frame_bytes) ++frames;
    (*dec)->finish();
    if (frames != 250) {
      std::fprintf(stderr, "frame read mismatch: %zu frames\n", frames);
      std::exit(1);
    }
  };
  auto read_bare = [&] {
    std::vector<std::string> bare{ffmpeg, "-hide_banner", "-loglevel", "error", "-ss", "0.000", "-t", "10.000", "-i",
                                  (dir / "ten.mp4").string()};
    bare.insert(bare.end(), out_args.begin(), out_args.end());
    bare.push_back("pipe:1");
    // The bare side is held to the same amount of output: 250 frames of 691,200 bytes, 172,800,000
    // in all.
    if (size_t bytes = bare_run(bare); bytes != 250 * frame_bytes) {
      std::fprintf(stderr, "frame read mismatch: %zu bytes\n", bytes);
      std::exit(1);
    }
  };

  // One warm-up of every side, then the sides of each pair take turns going first.
  struct Pair {
    const char* name;
    const char* ours_label;
    const char* bare_label;
    std::function<void()> ours, bare;
    // `a` collects the seconds of `ours` and `b` those of `bare`, whichever ran first.
    std::vector<double> a{}, b{};
  };
  std::vector<Pair> pairs{{"probe_media x50, in process", "ours", "bare ffprobe", probe_in_process, probe_bare},
                          {"probe_media x50, over HTTP", "serve mode", "bare ffprobe", probe_over_http, probe_bare},
                          {"10 s frame read", "ours", "bare ffmpeg", read_ours, read_bare}};
  for (auto& p : pairs) {
    p.ours();
    p.bare();
  }
  for (int r = 0; r < rounds; ++r)
    for (auto& p : pairs) {
      auto timed = [](const std::function<void()>& f) {
        const auto t = Clock::now();
        f();
        return seconds_since(t);
      };
      // Even rounds start with ours, odd ones with the bare command; of 5 rounds, ours leads in
      // three. This keeps an advantage of running second from always falling to the same side.
      if (r % 2 == 0) {
        p.a.push_back(timed(p.ours));
        p.b.push_back(timed(p.bare));
      } else {
        p.b.push_back(timed(p.bare));
        p.a.push_back(timed(p.ours));
      }
    }
  fs::remove_all(dir);

  std::printf("media toolchain, median (range) of %d alternating rounds after a warm-up\n", rounds);
  for (auto& p : pairs) {
    // The ratio compares medians, so one slow round hardly moves it: 0.55 s against 0.50 s prints
    // 1.100x.
    const double ma = median(p.a), mb = median(p.b);
    std::printf("  %-30s %s %.3f s (%s)   %s %.3f s (%s)   ratio %.3fx (goal <= 1.1x)\n", p.name, p.ours_label, ma,
                range_of(p.a).c_str(), p.bare_label, mb, range_of(p.b).c_str(), ma / mb);
  }
  return 0;
}
