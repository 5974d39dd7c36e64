/*
 * Runs one screen recording from claiming its output file to reporting the result. A start
 * reserves the slot, claims a file, launches the capture, starts the input watch thread and then
 * puts the recording into the slot. A stop takes it out, asks the capture to quit, joins the watch
 * and checks the file before emitting an event. The slot's lock covers just the hand-over, so the
 * slow steps run without it; the settings have a lock of their own. A stop must not run on the
 * watch thread, because it joins that thread.
 */
#include "recording/session.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "app/paths.hpp"
#include "ipc/events.hpp"
#include "log/log.hpp"
#include "recording/capture.hpp"
#include "recording/input_watch.hpp"
#include "recording/monitor.hpp"
#include "shell/shell.hpp"
#include "util/thread_pool.hpp"
#include "util/utf8.hpp"

namespace kavra::recording {

namespace {

constexpr const char* kTarget = "kavra_lib::recording";
constexpr auto kQuitWaitWhenClosing = std::chrono::seconds(3);

struct ActiveRecording {
  std::unique_ptr<CaptureProcess> capture;
  std::filesystem::path output;
  std::chrono::steady_clock::time_point start;
  // Shared with the watch thread, whose lambda keeps its own references to this and to clicks.
  std::shared_ptr<StopSignal> stop = std::make_shared<StopSignal>();
  std::shared_ptr<ClickList> clicks = std::make_shared<ClickList>();
  // Must be joined before this object goes, as destroying a joinable std::thread ends the program.
  std::thread watch;
  bool hide_kavra = false;
};

// The slot: empty, reserved by a start in progress, or holding the recording.
struct Slot {
  std::mutex lock;
  // Notified when starting turns false, whether the start worked or failed.
  std::condition_variable start_ended;
  bool starting = false;
  std::unique_ptr<ActiveRecording> recording;
};
Slot& slot() {
  static Slot s;
  return s;
}

std::mutex settings_lock;
RecordingTimings& timings() {
  static RecordingTimings t;
  return t;
}
// Made from device_inputs() on first use. Callers hold settings_lock, since this returns a
// reference to the shared value.
CaptureInputs& inputs() {
  static CaptureInputs i = device_inputs();
  return i;
}
RecordingTimings current_timings() {
  std::lock_guard guard(settings_lock);
  return timings();
}
CaptureInputs current_inputs() {
  std::lock_guard guard(settings_lock);
  return inputs();
}

// Best effort: a failed window operation is dropped and the recording goes on.
void window_op(shell::Shell* shell, const char* op) {
  if (shell) (void)shell->shell_op(op, Json::object(), "main");
}

void open_control_bar(shell::Shell* shell) {
  if (!shell) return;
  const Monitor m = primary_monitor_rect(shell);
  // Centred at the top in logical pixels, 130 being half the bar's width. A 3840 px wide monitor
  // at 0 with scale 2 gives 3840 * 0.5 / 2 - 130 = 830.
  const double x = (m.rect.x + m.rect.w * 0.5) / m.scale - 130, y = m.rect.y / m.scale + 12;
  Json geometry = {{"x", x},        {"y", y},          {"w", 260},           {"h", 52},
                   {"title", "Kavra recording"},       {"focus", false},     {"resizable", false},
                   {"alwaysOnTop", true},              {"skipTaskbar", true}};
  if (auto opened = shell->open_window("rec-control", geometry); !opened)
    log::warn(kTarget, "recording control window: " + opened.error());
}

std::expected<std::filesystem::path, std::string> kavra_videos_folder() {
  auto base = paths::user_dir("VIDEOS");
  if (!base) return std::unexpected(std::string("unknown path"));
  auto folder = *base / "Kavra";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder))
    return std::unexpected("We couldn't make the Kavra videos folder (" + (ec ? ec.message() : "not a folder") + ").");
  return folder;
}

// For starts that fail: a stop waiting in take_recording wakes at once and finds no recording,
// instead of sitting out its limit.
void free_reservation() {
  std::lock_guard guard(slot().lock);
  slot().starting = false;
  slot().start_ended.notify_all();
}

// The running recording, taken out of the slot. A stop that comes while a start
// is still checking FFmpeg (Stop pressed right after Start) waits for that
// start, so it stops the recording instead of missing it.
std::unique_ptr<ActiveRecording> take_recording(std::chrono::seconds limit) {
  std::unique_lock guard(slot().lock);
  // If the limit passes while the start is still going, the slot is empty and the caller gets
  // null, the same as when nothing is running.
  slot().start_ended.wait_for(guard, limit, [] { return !slot().starting; });
  return std::move(slot().recording);
}

// The recording's end, whoever asked for it.
struct Ending {
  bool clean = false;
  double elapsed = 0;
};
Ending end_recording(ActiveRecording& r, std::chrono::milliseconds quit_wait) {
  Ending e;
  r.stop->request();
  // Measured before FFmpeg is asked to quit, so the time it spends closing the file isn't counted.
  e.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start).count();
  r.capture->quit();
  auto result = r.capture->wait_for(quit_wait);
  // No result within quit_wait: the capture is killed, and clean stays false even if the second
  // wait gets a result.
  if (!result) {
    r.capture->kill();
    result = r.capture->wait_for(std::chrono::seconds(10));
  } else {
    e.clean = result->ok();
  }
  if (r.watch.joinable()) r.watch.join();
  return e;
}

}  // namespace

RecordingTimings set_recording_timings(const RecordingTimings& t) {
  std::lock_guard guard(settings_lock);
  return std::exchange(timings(), t);
}

CaptureInputs set_capture_inputs(const CaptureInputs& i) {
  std::lock_guard guard(settings_lock);
  return std::exchange(inputs(), i);
}

// Goes by code point, so characters of several bytes stay whole. For example " a/b.mp4.mp4 "
// becomes "a-b": the slash turns into a dash, the ends are trimmed and both endings are cut.
std::string recording_base_name(const std::string& wanted) {
  std::string safe;
  const std::string text = lossy_utf8(wanted);
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = code_point_at(text, i);
    // strchr compares just the low byte and also matches the terminating 0, so 0 and code points
    // from 128 up are ruled out; U+013A would otherwise pass for ':'.
    const bool bad = std::strchr("\\/:*?\"<>|", static_cast<int>(cp)) != nullptr && cp != 0 && cp < 128;
    const bool control = cp <= 31 || (cp >= 127 && cp <= 159);
    if (bad || control) safe += '-';
    else safe.append(text, i, len);
    i += len;
  }
  std::string name(trim_unicode_space(safe));
  while (name.ends_with(".mp4")) name.resize(name.size() - 4);
  return name.empty() ? "Screen recording" : name;
}

std::expected<std::filesystem::path, std::string> claim_recording_file(const std::filesystem::path& folder,
                                                                       const std::string& base) {
  // With a.mp4 taken, O_EXCL fails with EEXIST and "a (2).mp4" is tried next. Any other error ends
  // the search. The empty file left behind is what holds the name until the capture writes to it.
  for (int n = 1;; ++n) {
    auto path = folder / (n == 1 ? base + ".mp4" : base + " (" + std::to_string(n) + ").mp4");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST || n > 100000)
      return std::unexpected("We couldn't make the Kavra videos folder (" + std::string(std::strerror(errno)) + ").");
  }
}

std::expected<void, std::string> start_recording(shell::Shell* shell, const RecordOptions& options) {
  {
    std::lock_guard guard(slot().lock);
    if (slot().starting || slot().recording) return std::unexpected(std::string(kAlreadyRunning));
    slot().starting = true;
  }
  std::filesystem::path output;
  bool minimised = false;
  try {
    const Monitor monitor = primary_monitor_rect(shell);
    auto folder = kavra_videos_folder();
    if (!folder) {
      free_reservation();
      return std::unexpected(folder.error());
    }
    auto claimed = claim_recording_file(*folder, recording_base_name(options.file_name));
    if (!claimed) {
      free_reservation();
      return std::unexpected(claimed.error());
    }
    output = *claimed;
    // Has to come before run_capture, or the main window would be in the first frames.
    if (options.hide_kavra) {
      window_op(shell, "window|minimize");
      minimised = true;
    }
    const RecordingTimings t = current_timings();
    auto capture = run_capture(options, output.string(), monitor, current_inputs(), t.start_check);
    if (!capture) {
      std::error_code ec;
      std::filesystem::remove(output, ec);  // our own empty file, never the user's
      if (minimised) window_op(shell, "window|unminimize");
      free_reservation();
      return std::unexpected(capture.error());
    }

    auto r = std::make_unique<ActiveRecording>();
    r->capture = std::move(*capture);
    r->output = output;
    r->start = r->capture->started_at();
    r->hide_kavra = options.hide_kavra;
    const Rect area = clamp_area_to_monitor(options.area, monitor);
    // The stop goes to a background thread because finish_recording joins this one; called
    // directly, it would wait for itself. Stop keys pressed before the slot is filled are not
    // lost, since take_recording waits for starting to clear.
    r->watch = std::thread([area, start = r->start, stop = r->stop, clicks = r->clicks, shell] {
      watch_recording_input(area, start, *stop, *clicks, [shell] { run_in_background([shell] { finish_recording(shell); }); });
    });
    {
      std::lock_guard guard(slot().lock);
      slot().recording = std::move(r);
      slot().starting = false;
      slot().start_ended.notify_all();
    }
    log::info(kTarget, "recording to " + output.string());
    open_control_bar(shell);
    return {};
  } catch (const std::exception& e) {
    if (minimised) window_op(shell, "window|unminimize");
    free_reservation();
    return std::unexpected("Something went wrong while starting the recording (" + std::string(e.what()) + ").");
  }
}

void finish_recording(shell::Shell* shell) {
  try {
    std::unique_ptr<ActiveRecording> r = take_recording(std::chrono::seconds(60));
    if (!r) {
      events::emit("recording://error", {{"message", kNothingRunning}});
      return;
    }
    Ending e;
    try {
      e = end_recording(*r, current_timings().quit_wait);
    } catch (const std::exception& ex) {
      log::error(kTarget, std::string("recording: stopping failed: ") + ex.what());
    }
    if (shell) {
      shell->close_window("rec-control");
      if (r->hide_kavra) {
        window_op(shell, "window|unminimize");
        window_op(shell, "window|set_focus");
      }
    }
    std::error_code ec;
    auto size = std::filesystem::file_size(r->output, ec);
    // An unclean exit alone doesn't fail the recording: a missing or empty file does, and the
    // empty one is removed.
    if (ec || size == 0) {
      std::filesystem::remove(r->output, ec);
      events::emit("recording://error", {{"message", kDidNotSave}});
      return;
    }
    if (!e.clean) log::warn(kTarget, "recording: FFmpeg did not exit cleanly; the file may be cut short");
    Json clicks = Json::array();
    for (const auto& c : r->clicks->copy()) clicks.push_back(click_to_json(c));
    events::emit("recording://done", {{"path", r->output.string()}, {"clicks", clicks}, {"elapsedSec", e.elapsed}});
  } catch (const std::exception& ex) {
    log::error(kTarget, std::string("recording: the stop failed: ") + ex.what());
  } catch (...) {
    log::error(kTarget, "recording: the stop failed");
  }
}

// Waits far less than a normal stop: up to 5 seconds for a start in progress and 3 for FFmpeg to
// quit. Windows are left as they are.
void finish_recording_for_quit() {
  try {
    std::unique_ptr<ActiveRecording> r = take_recording(std::chrono::seconds(5));
    if (!r) return;
    (void)end_recording(*r, std::chrono::duration_cast<std::chrono::milliseconds>(kQuitWaitWhenClosing));
    log::info(kTarget, "recording saved as the program closed: " + r->output.string());
  } catch (...) {
    // Quitting goes on; the children are killed after this.
  }
}

}  // namespace kavra::recording
