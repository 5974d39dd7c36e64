// Screen recording through the commands against bare FFmpeg with the same
// arguments, in one run: 20 s of a 1920x1080 X screen (Xvfb) at 30 fps.
// Prints FFmpeg's CPU time for both, their frame counts, and the CPU the
// program itself spends meanwhile (the input watch waiting for presses and the
// error-logging thread) as a share of one core.
//
//   bash bench/recording/run.sh        (SECONDS_LONG=20 by default)
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "media/encoders.hpp"
#include "recording/capture_args.hpp"
#include "recording/input_watch.hpp"
#include "../bench_support.hpp"

using namespace bench;
using namespace std::chrono_literals;

namespace {

double seconds_of(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }
// User plus system time. For RUSAGE_CHILDREN the kernel counts only children that have ended and
// been waited for, so a caller must reap its process before the second reading. RUSAGE_SELF covers
// all threads of this program but not its children.
double cpu(int who) {
  rusage u{};
  getrusage(who, &u);
  return seconds_of(u.ru_utime) + seconds_of(u.ru_stime);
}

// Counts the packets of the first video stream without decoding them. Returns -1 if ffprobe cannot
// run or reports failure; csv=p=0 leaves out the section name, so the text starts with the number.
long packets(const fs::path& file) {
  kavra::SubprocessOptions o;
  o.argv = {"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
            "stream=nb_read_packets", "-of", "csv=p=0", file.string()};
  auto r = kavra::run_subprocess(std::move(o));
  return r && r->ok() ? std::atol(r->out.c_str()) : -1;
}

// The first three fields are the load averages over 1, 5 and 15 minutes.
std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Sends the arguments as JSON text, an empty object by default, and ends the program on failure,
// so callers can use the answer unchecked.
kavra::Json command(const std::string& name, const kavra::Json& args = kavra::Json::object()) {
  kavra::ipc::CommandRequest request;
  request.name = name;
  request.set_json_body(args.dump());
  auto r = kavra::ipc::call_command_blocking(std::move(request));
  if (!r) {
    std::fprintf(stderr, "%s failed: %s\n", name.c_str(), r.error().c_str());
    std::exit(1);
  }
  return *r;
}

}  // namespace

int main(int argc, char** argv) {
  const double length = argc > 1 ? std::atof(argv[1]) : 20;
  const fs::path home = bench_home("kavra-bench-recording-");
  fs::create_directories(home / "config");
  // Puts the videos folder inside the temporary home, so removing that home at the end takes the
  // recording with it. The file must be in place before the first command runs.
  std::ofstream(home / "config" / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"" << (home / "Videos").string() << "\"\n";
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

  // A private 1920x1080 X screen.
  const int number = 90 + getpid() % 100;
  const std::string display = ":" + std::to_string(number);
  pid_t xvfb = 0;
  {
    std::vector<std::string> a = {"Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
    // These pointers refer to the strings in the vector above, which must stay unchanged until the
    // spawn returns. The list has to end with a null pointer.
    std::vector<char*> args;
    for (auto& s : a) args.push_back(s.data());
    args.push_back(nullptr);
    if (posix_spawnp(&xvfb, "Xvfb", nullptr, nullptr, args.data(), environ) != 0) return 1;
    // Polls for the server's socket for up to 100 * 50 ms = 5 s, because a capture started earlier
    // would find no screen.
    for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(number)); ++i)
      std::this_thread::sleep_for(50ms);
  }
  // Set before any capture, since child processes inherit it through the environment.
  setenv("DISPLAY", display.c_str(), 1);
  auto encoders = kavra::media::available_encoders();
  if (!encoders) return 1;

  std::printf("recording bench: %.0f s of 1920x1080 at 30 fps, encoder %s, load %s\n", length, encoders->front().c_str(),
              load().c_str());

  // Bare FFmpeg, the same arguments, for as long; once before and once after
  // the commands' run, so a machine whose load drifts weighs on both alike.
  kavra::recording::RecordOptions options;
  // The same area as in the start_recording arguments below; both must change together.
  options.area = {0, 0, 1920, 1080};
  const fs::path bare_file = home / "bare.mp4";
  // Records to the bare file for the given time and returns the CPU seconds FFmpeg used. The
  // difference of two readings is FFmpeg's alone because no other child is reaped in between; Xvfb
  // is still running.
  auto bare_run_for = [&](double seconds) {
    auto args = kavra::recording::capture_ffmpeg_args(options, options.area, encoders->front(), bare_file.string(),
                                                      kavra::recording::device_inputs());
    args.insert(args.begin(), "ffmpeg");
    int in[2];
    if (pipe(in) != 0) std::exit(1);
    // The pipe's read end becomes FFmpeg's standard input. The child drops its copy of the write
    // end, or it would never see the input close.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    std::vector<char*> argv_bare;
    for (auto& s : args) argv_bare.push_back(s.data());
    argv_bare.push_back(nullptr);
    const double before = cpu(RUSAGE_CHILDREN);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", &fa, nullptr, argv_bare.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    // After this wait, "q" on standard input asks FFmpeg to stop by itself and finish the file;
    // killing it could leave an MP4 without its index.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    (void)!write(in[1], "q\n", 2);
    close(in[1]);
    int status = 0;
    // Besides collecting the process, this is what adds its CPU time to RUSAGE_CHILDREN for the
    // reading below.
    waitpid(pid, &status, 0);
    return cpu(RUSAGE_CHILDREN) - before;
  };
  // The length of the commands' recording is not known yet, so this run uses an estimate, 21.5 s
  // for the default 20.
  const double bare_first = bare_run_for(length + 1.5);

  // Through the commands.
  std::mutex lock;
  std::condition_variable heard;
  kavra::Json done;
  // Subscribed before the recording starts so that no event is missed. The lock guards the
  // payload, which the main thread waits for below.
  int sub = kavra::events::subscribe([&](const std::string& name, const kavra::Json& payload, const auto&) {
    if (!name.starts_with("recording://")) return;
    std::lock_guard guard(lock);
    done = payload;
    heard.notify_all();
  });
  // Read after the first bare run was reaped, so that run's CPU time is not charged to the
  // commands.
  const double children_before = cpu(RUSAGE_CHILDREN);
  command("start_recording", {{"options", {{"area", {0, 0, 1920, 1080}}, {"fps", 30}, {"fileName", "commands"}}}});
  // Read once start_recording has returned, which leaves the cost of starting out of the program's
  // own share.
  const double self_before = cpu(RUSAGE_SELF);
  const auto recording_from = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(length));
  const double self_cpu = cpu(RUSAGE_SELF) - self_before;
  // Measured rather than taken from the requested length, as a sleep may last longer than asked.
  const double self_wall = std::chrono::duration<double>(Clock::now() - recording_from).count();
  command("stop_recording");
  {
    std::unique_lock guard(lock);
    // The condition is checked before waiting, so an event that arrived during stop_recording is
    // not lost.
    heard.wait_for(guard, 60s, [&] { return !done.is_null(); });
  }
  // From here on the payload is read without the lock, so the subscription ends first.
  kavra::events::unsubscribe(sub);
  const double ours_cpu = cpu(RUSAGE_CHILDREN) - children_before;
  const double elapsed = done.value("elapsedSec", 0.0);
  const fs::path ours_file = done.value("path", std::string());
  // The second bare run lasts as long as the commands reported. Averaging evens out a steady
  // drift: 8.0 s before and 8.4 s after give 8.2 s.
  const double bare_cpu = (bare_first + bare_run_for(elapsed)) / 2;

  // Counted after the second bare run, which is given the same path and the recording's own
  // length; the first run's length was only an estimate.
  const long ours_frames = packets(ours_file), bare_frames = packets(bare_file);
  std::printf("  FFmpeg CPU   commands %.2f s   bare (mean of a run before and after) %.2f s   ratio %.3f (goal <= 1.05)\n", ours_cpu, bare_cpu,
              bare_cpu > 0 ? ours_cpu / bare_cpu : 0.0);
  std::printf("  frames       commands %ld   bare %ld   difference %.2f %% (goal <= 1 %%)\n", ours_frames, bare_frames,
              bare_frames > 0 ? 100.0 * std::abs(ours_frames - bare_frames) / bare_frames : 0.0);
  // 0.1 s of CPU over 20 s of wall time would print 0.50 %.
  std::printf("  whole program CPU while recording (every thread): %.2f %% of a core\n",
              100.0 * self_cpu / self_wall);

  // The input watch alone over 10 s, idle for the first half, then with
  // xdotool clicking 5 times a second (pointer moves wake nothing).
  kavra::recording::StopSignal stop;
  kavra::recording::ClickList clicks;
  std::thread watch([&] { kavra::recording::watch_recording_input(options.area, Clock::now(), stop, clicks, [] {}); });
  clockid_t clock{};
  // This clock counts the CPU time of the watch thread alone and is valid only while that thread
  // exists, so it has to be read before the join.
  pthread_getcpuclockid(watch.native_handle(), &clock);
  auto used = [&] {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
  };
  std::this_thread::sleep_for(5s);
  const double idle = used();
  // 25 clicks of button 1, 200 ms apart, fill the 5 s of the second half.
  std::vector<char*> click_args = {const_cast<char*>("xdotool"), const_cast<char*>("click"),
                                   const_cast<char*>("--repeat"), const_cast<char*>("25"),
                                   const_cast<char*>("--delay"), const_cast<char*>("200"), const_cast<char*>("1"),
                                   nullptr};
  pid_t clicker = 0;
  const bool clicking = posix_spawnp(&clicker, "xdotool", nullptr, nullptr, click_args.data(), environ) == 0;
  std::this_thread::sleep_for(5s);
  const double busy = used() - idle;
  // Wait only if the spawn worked: the id would otherwise still be 0, and waitpid would then wait
  // for any child of the process group, such as the running Xvfb.
  if (clicking) {
    int clicker_status = 0;
    waitpid(clicker, &clicker_status, 0);
  }
  // The watch uses the stop signal and the click list by reference, so it is joined before they go
  // away and before the clicks are counted.
  stop.request();
  watch.join();
  std::printf("  input watch alone: idle %.3f %% of a core over 5 s, clicking %.3f %% over 5 s with %zu clicks noted (goal < 1 %%)\n",
              100.0 * idle / 5.0, 100.0 * busy / 5.0, clicks.copy().size());
  std::printf("  load after: %s\n", load().c_str());
  kill(xvfb, SIGTERM);
  int status = 0;
  waitpid(xvfb, &status, 0);
  fs::remove_all(home);
  return 0;
}
