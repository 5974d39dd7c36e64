// Recording a real X screen (Xvfb) with the real FFmpeg, through the commands:
// the start check, the saved file's codec, length and picture, the microphone
// (a PulseAudio null source), the camera bubble (a lavfi stand-in: no camera
// here), one recording at a time, the kill of an FFmpeg that ignores "q", and
// a file that survives FFmpeg's SIGKILL.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <fstream>
#include <future>

#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "media/encoders.hpp"
#include "recording/session.hpp"
#include "recording/x_driver.hpp"
#include "shell/test_display.hpp"
#include "support/temp_home.hpp"
#include "util/subprocess.hpp"

namespace kavra::recording {
namespace {

using namespace std::chrono_literals;

// Every recording event, in order.
struct EventLog {
  // Guards events, which the subscription's handler fills while a test may be waiting in nth().
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<std::string, Json>> events;
  // Declared last on purpose: members are built in order, so the lock, the condition and the list
  // exist before the handler can run.
  int id = events::subscribe([this](const std::string& name, const Json& payload, const auto&) {
    if (!name.starts_with("recording://")) return;
    std::lock_guard guard(lock);
    events.emplace_back(name, payload);
    changed.notify_all();
  });
  // The body runs before the members are destroyed, so the subscription ends while they still
  // exist.
  ~EventLog() { events::unsubscribe(id); }
  // Waits for the n-th event (1-based).
  std::optional<std::pair<std::string, Json>> nth(size_t n, std::chrono::seconds limit = 30s) {
    std::unique_lock guard(lock);
    // The condition is checked before waiting too, so an event that came before this call is found
    // at once.
    if (!changed.wait_for(guard, limit, [&] { return events.size() >= n; })) return std::nullopt;
    return events[n - 1];
  }
};

// Sends the arguments as JSON text and blocks until the command answers, so tests that need two
// commands at once run them through std::async.
ipc::CommandResult command(const std::string& name, const Json& args = Json::object()) {
  ipc::CommandRequest request;
  request.name = name;
  request.set_json_body(args.dump());
  return ipc::call_command_blocking(std::move(request));
}

// Gives a null Json when ffprobe can't be run or refuses the file.
Json probe(const std::string& path) {
  auto run = run_subprocess({.argv = {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name:format=duration",
                                      "-of", "json", path}});
  if (!run || !run->ok()) return Json();
  // With exceptions turned off, bad output gives a discarded value instead of throwing.
  return Json::parse(run->out, nullptr, false);
}
// An empty answer means no stream of that type, which is how a test shows that a file has no
// sound.
std::string codec(const Json& p, const std::string& type) {
  for (const auto& s : p.value("streams", Json::array()))
    if (s.value("codec_type", "") == type) return s.value("codec_name", "");
  return "";
}
// ffprobe gives the duration as text. Anything missing or unreadable becomes -1, which fails the
// tests' lower bounds.
double duration(const Json& p) {
  try {
    return std::stod(p.at("format").at("duration").get<std::string>());
  } catch (...) {
    return -1;
  }
}
// One RGB pixel of the frame at `at` seconds.
std::array<int, 3> pixel(const std::string& path, double at, int x, int y) {
  // The conversion to RGB comes before the crop: with subsampled colour, the crop could not pick
  // out a single pixel at an odd position.
  auto run = run_subprocess({.argv = {"ffmpeg", "-v", "error", "-ss", std::to_string(at), "-i", path, "-frames:v", "1",
                                      "-vf", "format=rgb24,crop=1:1:" + std::to_string(x) + ":" + std::to_string(y), "-f", "rawvideo",
                                      "-pix_fmt", "rgb24", "-"}});
  if (!run || run->out.size() < 3) return {-1, -1, -1};
  return {static_cast<uint8_t>(run->out[0]), static_cast<uint8_t>(run->out[1]), static_cast<uint8_t>(run->out[2])};
}
::testing::AssertionResult near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 40) {
  // Lossy coding and the trip through YUV shift colours a little, so a channel may differ by up to
  // the tolerance: 215 passes for 255, 214 does not.
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tolerance)
      return ::testing::AssertionFailure() << "pixel " << got[0] << "," << got[1] << "," << got[2];
  return ::testing::AssertionSuccess();
}

// The X server, the sound server and the painted window are shared by the whole suite, while the
// environment, timings and capture inputs are set again for each test. Recorded files go below the
// temporary home, so names must differ between tests that check the exact file name.
class RecordingSession : public ::testing::Test {
 protected:
  // Stays null when Xvfb or FFmpeg is missing or the display won't start; SetUp then skips the
  // test.
  static inline std::unique_ptr<test::VirtualDisplay> display;
  static inline std::unique_ptr<test::TempDir> home;
  // Null when there is no working PulseAudio; just the microphone test depends on it.
  static inline std::unique_ptr<test::Running> pulse;
  static inline std::string pulse_server;
  static inline std::unique_ptr<test::XDriver> painter;

  static void SetUpTestSuite() {
    if (!test::on_path("Xvfb") || !test::on_path("ffmpeg")) return;
    display = std::make_unique<test::VirtualDisplay>();
    if (!display->start("640x360x24")) {
      display.reset();
      return;
    }
    home = std::make_unique<test::TempDir>();
    std::filesystem::create_directories(*home / "config");
    // This XDG file sets the user's videos folder, so recordings land in the temporary home
    // instead of the real one.
    std::ofstream(*home / "config" / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"" << (*home / "Videos").string() << "\"\n";
    // Known content: a red window over the left half of the screen.
    painter = std::make_unique<test::XDriver>(display->name);
    // The window covers x 0 to 319 of the 640, so a pixel at x 100 is red and one at x 500 is the
    // bare black screen.
    if (painter->ok()) painter->add_window({.title = "Red", .x = 0, .y = 0, .w = 320, .h = 360, .colour = 0xFF0000});
    if (test::on_path("pulseaudio")) {
      const auto runtime = *home / "pulse";
      std::filesystem::create_directories(runtime);
      pulse_server = "unix:" + (runtime / "native").string();
      pulse = std::make_unique<test::Running>();
      (void)pulse->start({.argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                   "-L", "module-null-source source_name=kavra_test_mic",
                                   "-L", "module-native-protocol-unix socket=" + (runtime / "native").string()},
                          .env = {{"HOME", home->path().string()}, {"XDG_RUNTIME_DIR", runtime.string()}}});
      // Ends when the socket appears or the server dies, so a failed start doesn't cost the full
      // 10 seconds.
      pulse->wait_until([&] { return pulse->finished() || std::filesystem::exists(runtime / "native"); }, 10s);
      if (pulse->finished()) pulse.reset();
    }
  }
  static void TearDownTestSuite() {
    // The order matters: the painter is a client of the display, and the sound server's socket
    // lies in the home folder, which therefore goes last.
    painter.reset();
    pulse.reset();
    display.reset();
    home.reset();
  }

  void SetUp() override {
    if (!display) GTEST_SKIP() << "no Xvfb or FFmpeg here";
    env.set("DISPLAY", display->name);
    env.set("XDG_CONFIG_HOME", (*home / "config").string());
    env.set("HOME", home->path().string());
    // Points sound clients at the suite's own server, not at one the user may be running.
    if (!pulse_server.empty()) env.set("PULSE_SERVER", pulse_server);
    ASSERT_TRUE(media::available_encoders());  // found once, before any test changes PATH
    // The setters return the previous values, which TearDown puts back, so a test may change
    // timings or inputs freely.
    old_timings = set_recording_timings(RecordingTimings{});
    old_inputs = set_capture_inputs(device_inputs());
    children_before = live_child_count();  // the X and sound servers
  }
  void TearDown() override {
    // TearDown runs even after a skip in SetUp, when the old values were never read and must not
    // be restored.
    if (!display) return;
    set_recording_timings(old_timings);
    set_capture_inputs(old_inputs);
  }

  // Asks for the full 640 x 360 screen. Keys in extra are added to the defaults or replace them.
  static Json options(const std::string& name, Json extra = Json::object()) {
    Json o = {{"area", {0, 0, 640, 360}}, {"fileName", name}};
    for (auto& [k, v] : extra.items()) o[k] = v;
    return {{"options", o}};
  }

  test::ScopedEnv env;
  RecordingTimings old_timings;
  CaptureInputs old_inputs;
  // The baseline for leaks: a count back at this number shows that the recording's FFmpeg is gone.
  size_t children_before = 0;
};

TEST_F(RecordingSession, RecordsTheScreenIntoAnH264FileOfTheElapsedLength) {
  EventLog log;
  auto before = std::chrono::steady_clock::now();
  auto started = command("start_recording", options("screen"));
  ASSERT_TRUE(started) << started.error();
  // The start answers only after watching FFmpeg for the start check, so it takes at least 1.5
  // seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 1500ms);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(command("stop_recording"));
  auto done = log.nth(1);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->first, "recording://done") << done->second.dump();
  const std::string path = done->second["path"];
  EXPECT_EQ(std::filesystem::path(path).filename(), "screen.mp4");
  EXPECT_EQ(std::filesystem::path(path).parent_path(), *home / "Videos" / "Kavra");
  EXPECT_TRUE(done->second["clicks"].is_array());
  const double elapsed = done->second["elapsedSec"];
  // The 1.5 s of the start check count as recorded time: with the 2 s sleep that makes 3.5, less a
  // little slack.
  EXPECT_GT(elapsed, 3.4);
  Json p = probe(path);
  EXPECT_EQ(codec(p, "video"), "h264");
  // No microphone was chosen, so the file must have no sound stream at all, not a silent one.
  EXPECT_EQ(codec(p, "audio"), "");
  // The file starts when FFmpeg's first frame does, a moment after the start instant.
  EXPECT_LE(duration(p), elapsed + 0.1);
  EXPECT_GE(duration(p), elapsed - 1.5);
  EXPECT_TRUE(near(pixel(path, 1.0, 100, 180), {255, 0, 0})) << "the red window";
  EXPECT_TRUE(near(pixel(path, 1.0, 500, 180), {0, 0, 0})) << "the bare screen";
  EXPECT_EQ(live_child_count(), children_before);
}

TEST_F(RecordingSession, RecordsTheMicrophoneAsAac) {
  if (!pulse) GTEST_SKIP() << "no PulseAudio here";
  auto devices = command("recording_devices");
  ASSERT_TRUE(devices) << devices.error();
  EXPECT_EQ((*devices)["mics"], Json::array({"kavra_test_mic"}));  // the output monitor is not offered
  EXPECT_EQ((*devices)["platform"], "linux");
  EventLog log;
  ASSERT_TRUE(command("start_recording", options("mic", {{"mic", "kavra_test_mic"}, {"fps", 15}})));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(command("stop_recording"));
  auto done = log.nth(1);
  ASSERT_TRUE(done && done->first == "recording://done");
  Json p = probe(done->second["path"]);
  EXPECT_EQ(codec(p, "video"), "h264");
  EXPECT_EQ(codec(p, "audio"), "aac");

  // A source that isn't there fails the start with the microphone's sentence.
  auto failed = command("start_recording", options("nomic", {{"mic", "no_such_source"}}));
  // The failure comes back as the command's own answer, and the file name claimed for it is
  // removed again.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kMicSentence);
  EXPECT_FALSE(std::filesystem::exists(*home / "Videos" / "Kavra" / "nomic.mp4"));
  EXPECT_TRUE(command("start_recording", options("after"))) << "the slot is free again";
  ASSERT_TRUE(command("stop_recording"));
  // The first event belongs to the "mic" recording. Waiting for the second lets the last recording
  // finish before TearDown changes the settings.
  ASSERT_TRUE(log.nth(2));
}

TEST_F(RecordingSession, PutsTheCameraBubbleInTheBottomRightCorner) {
  CaptureInputs inputs = device_inputs();
  // Replaces just the camera's input arguments with a plain blue picture; the scaling, circle mask
  // and overlay are the real ones. The device name is ignored.
  inputs.camera = [](const std::string&) {
    return std::vector<std::string>{"-f", "lavfi", "-i", "color=c=blue:s=320x240:r=30"};
  };
  set_capture_inputs(inputs);
  EventLog log;
  ASSERT_TRUE(command("start_recording", options("camera", {{"camera", "Test Camera"}})));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(command("stop_recording"));
  auto done = log.nth(1);
  ASSERT_TRUE(done && done->first == "recording://done");
  const std::string path = done->second["path"];
  // 640 x 360: F 360, bubble 100 px (radius 50), 12 px from the edges: its
  // square spans 528..627 x 248..347, centre (578, 298).
  EXPECT_TRUE(near(pixel(path, 1.0, 578, 298), {0, 0, 255})) << "the bubble's centre";
  // This point is 47 px left of and 47 px above the centre, about 66 away and so outside the
  // radius of 50. The next one is 42 away and inside. Both lie over the bare right half, so the
  // background is black, not red.
  EXPECT_TRUE(near(pixel(path, 1.0, 531, 251), {0, 0, 0})) << "the square's corner, outside the circle";
  EXPECT_TRUE(near(pixel(path, 1.0, 620, 298), {0, 0, 255})) << "inside near the right edge";
  EXPECT_TRUE(near(pixel(path, 1.0, 634, 298), {0, 0, 0})) << "the margin";
}

TEST_F(RecordingSession, RunsOneRecordingAtATime) {
  EventLog log;
  // Two starts at once: one runs, the other is told.
  auto a = std::async(std::launch::async, [] { return command("start_recording", options("one")); });
  auto b = std::async(std::launch::async, [] { return command("start_recording", options("two")); });
  auto ra = a.get(), rb = b.get();
  // Exactly one may succeed; which one is left to chance, so the error is read from whichever
  // failed.
  ASSERT_NE(ra.has_value(), rb.has_value());
  EXPECT_EQ((ra ? rb : ra).error(), kAlreadyRunning);
  EXPECT_EQ(live_child_count(), children_before + 1);
  auto third = command("start_recording", options("three"));
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), kAlreadyRunning);
  // Two stops: one saves, the other hears that nothing runs.
  ASSERT_TRUE(command("stop_recording"));
  ASSERT_TRUE(command("stop_recording"));
  auto first = log.nth(1), second = log.nth(2);
  ASSERT_TRUE(first && second);
  // The two events may come in either order, so they are compared as an unordered pair.
  std::multiset<std::string> names = {first->first, second->first};
  EXPECT_EQ(names, (std::multiset<std::string>{"recording://done", "recording://error"}));
  auto& error = first->first == "recording://error" ? first->second : second->second;
  EXPECT_EQ(error, Json({{"message", kNothingRunning}}));
  EXPECT_EQ(live_child_count(), children_before);
}

TEST_F(RecordingSession, AStopDuringTheStartStopsTheRecording) {
  EventLog log;
  auto start = std::async(std::launch::async, [] { return command("start_recording", options("quick stop")); });
  // 300 ms is well inside the 1.5 s check, so the stop arrives before the start has answered.
  std::this_thread::sleep_for(300ms);  // inside the start's check of FFmpeg
  ASSERT_TRUE(command("stop_recording"));
  // The start still reports success, although its recording was stopped while it waited.
  ASSERT_TRUE(start.get());
  auto done = log.nth(1);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->first, "recording://done") << done->second.dump();
  EXPECT_EQ(live_child_count(), children_before);
}

TEST_F(RecordingSession, QuittingFinishesTheFile) {
  EventLog log;
  ASSERT_TRUE(command("start_recording", options("at quit")));
  std::this_thread::sleep_for(1s);
  finish_recording_for_quit();  // what the program's quit runs before it kills its children
  // Counted right after the call returns: it must wait for FFmpeg to end, or the children would be
  // killed before the file is complete.
  EXPECT_EQ(live_child_count(), children_before);
  Json p = probe((*home / "Videos" / "Kavra" / "at quit.mp4").string());
  EXPECT_EQ(codec(p, "video"), "h264");
  EXPECT_GT(duration(p), 1.0);
  // Proving that no event comes means waiting out the whole limit, so it is 1 second here instead
  // of 30.
  EXPECT_FALSE(log.nth(1, 1s)) << "no event at quit";
  EXPECT_TRUE(command("start_recording", options("after quit"))) << "the slot is empty";
  ASSERT_TRUE(command("stop_recording"));
  ASSERT_TRUE(log.nth(1));
}

TEST_F(RecordingSession, KillsAnFfmpegThatIgnoresQuit) {
  test::TempDir bin;
  {
    // The block closes the script before it is run; Linux refuses to execute a file that is still
    // open for writing. In the script, exec makes sleep replace the shell, so the kill reaches the
    // one process there is.
    std::ofstream script(bin / "ffmpeg");
    // Writes something to the output (the last argument) and sleeps through "q".
    script << "#!/bin/sh\nfor last; do :; done\necho data > \"$last\"\nexec sleep 600\n";
  }
  std::filesystem::permissions(bin / "ffmpeg", std::filesystem::perms::owner_all);
  // The folder goes in front of the old PATH, so this ffmpeg is found first while the script can
  // still find sleep.
  env.set("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  // The script only has to live through 300 ms to count as started, and after the stop it gets 500
  // ms to quit before it is killed.
  set_recording_timings({.start_check = 300ms, .quit_wait = 500ms});
  EventLog log;
  ASSERT_TRUE(command("start_recording", options("stubborn")));
  auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(command("stop_recording"));
  auto done = log.nth(1, 10s);
  ASSERT_TRUE(done);
  // The output has some bytes in it, so even a forced kill ends as a saved recording, not an
  // error.
  EXPECT_EQ(done->first, "recording://done");
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(live_child_count(), children_before);
}

TEST_F(RecordingSession, AFileSurvivesFfmpegsKill) {
  EventLog log;
  ASSERT_TRUE(command("start_recording", options("killed")));
  std::this_thread::sleep_for(3s);
  // The FFmpeg that records is our only child.
  auto pids = run_subprocess({.argv = {"pgrep", "-P", std::to_string(::getpid()), "-x", "ffmpeg"}});
  ASSERT_TRUE(pids && pids->ok());
  // stoi stops at the newline after the first process id.
  const pid_t pid = std::stoi(pids->out);
  const auto start_of_kill = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Stopping works although FFmpeg is already dead, and what it wrote is reported as a finished
  // recording.
  ASSERT_TRUE(command("stop_recording"));
  auto done = log.nth(1);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->first, "recording://done");
  // The elapsed time runs on until the stop, so the time since the kill is taken off: 3.9 s
  // elapsed with 0.4 s since the kill leaves 3.5. The clock is read after the event has arrived,
  // so slightly too much is taken off.
  const double recorded = done->second["elapsedSec"].get<double>() -
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - start_of_kill).count();
  Json p = probe(done->second["path"]);
  EXPECT_EQ(codec(p, "video"), "h264");
  // A kill loses FFmpeg's start, the few frames the encoder still holds and
  // the last part-written fragment, never the file: the fragments written stay
  // playable. Usually under 1 s; up to 1.3 s seen with the machine's load at 30-40.
  EXPECT_GE(duration(p), recorded - 1.5);
  // The slack covers the small amount by which the recorded time is understated.
  EXPECT_LE(duration(p), recorded + 0.2);
}

}  // namespace
}  // namespace kavra::recording
