/*
 * Runs one FFmpeg capture on a thread of its own and turns an early end into an error. start()
 * makes the input pipe, launches the thread and waits on two promises in turn: one says whether
 * FFmpeg started, the other carries its final result. The thread fulfils both in run() and
 * collects the error output, while callers end the capture through quit() or kill(). run_capture()
 * sits on top, picking encoder and area and turning FFmpeg's text into a user sentence.
 */
#include "recording/capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "log/log.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/utf8.hpp"

namespace kavra::recording {

namespace {
constexpr const char* kTarget = "kavra_lib::recording";
// Caps the text kept for a failed start; lines past it are still logged.
constexpr size_t kKeptErrorBytes = 64 * 1024;
}  // namespace

std::expected<std::unique_ptr<CaptureProcess>, std::string> CaptureProcess::start(
    std::vector<std::string> args, std::chrono::milliseconds start_check) {
  int fds[2];
  // Close-on-exec keeps the write end out of child processes; a copy held there would keep
  // FFmpeg's input open after quit() closes ours.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("We couldn't start FFmpeg (no pipe)."));
  std::unique_ptr<CaptureProcess> capture(new CaptureProcess());
  capture->stdin_write_ = fds[1];
  capture->result_ = capture->result_promise_.get_future().share();
  auto started = capture->started_.get_future();
  capture->thread_ = std::thread([p = capture.get(), args = std::move(args), read_end = fds[0]]() mutable {
    p->run(std::move(args), read_end);
  });
  if (auto ok = started.get(); !ok) return std::unexpected(ok.error());  // the destructor joins the thread

  // Accepted once FFmpeg has run for the whole check; an earlier end is a failure.
  auto remaining = start_check - (std::chrono::steady_clock::now() - capture->started_at_);
  // started_at_ was written before started_ was fulfilled, so the thread is done with it by now.
  // With a 1500 ms check and 200 ms already gone, 1300 ms are left to wait.
  if (remaining.count() > 0 && capture->result_.wait_for(remaining) == std::future_status::ready) {
    std::lock_guard guard(capture->lock_);
    std::string text = capture->stderr_text_ + capture->partial_line_;
    if (text.empty()) text = capture->result_.get().status_text();
    return std::unexpected(text);
  }
  return capture;
}

void CaptureProcess::run(std::vector<std::string> args, int stdin_read) {
  SubprocessResult result;
  try {
    auto cmd = media::ffmpeg_command("ffmpeg");
    cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
    cmd.stdin_from = stdin_read;
    cmd.on_stderr = [this](std::string_view chunk) { note_stderr(chunk); };
    started_at_ = std::chrono::steady_clock::now();
    auto child = Subprocess::start(std::move(cmd));
    ::close(stdin_read);
    if (!child) {
      started_.set_value(std::unexpected(media::start_failure(child.error(), "We couldn't start FFmpeg")));
      result_promise_.set_value(result);
      return;
    }
    {
      // Stored before started_ is fulfilled, so pid() and kill() find the child as soon as start()
      // returns.
      std::lock_guard guard(lock_);
      child_ = std::move(*child);
    }
    started_.set_value({});
    // Waits without the lock, which note_stderr(), pid() and kill() need while FFmpeg runs.
    result = child_->wait();
    note_stderr("\n");  // the last line without a line feed
  } catch (const std::exception& e) {
    log::error(kTarget, std::string("recording: ") + e.what());
    // After a successful start the promise is already set and set_value throws; the failure then
    // reaches the log alone.
    try {
      started_.set_value(std::unexpected(std::string("We couldn't start FFmpeg (") + e.what() + ")."));
    } catch (...) {  // already told
    }
  } catch (...) {
    try {
      started_.set_value(std::unexpected(std::string("We couldn't start FFmpeg (unknown error).")));
    } catch (...) {
    }
  }
  try {
    // After an exception this is the default result, so result_ still becomes ready.
    result_promise_.set_value(result);
  } catch (...) {  // set on the early return
  }
}

// Chunks can end mid-line, so the rest waits in partial_line_: "ab" followed by "c", a line feed
// and "de" logs "abc" and keeps "de".
void CaptureProcess::note_stderr(std::string_view chunk) {
  std::lock_guard guard(lock_);
  partial_line_.append(chunk);
  size_t start = 0, end;
  while ((end = partial_line_.find('\n', start)) != std::string::npos) {
    // Converted a whole line at a time, so a character split between two chunks is joined first.
    std::string line = lossy_utf8(std::string_view(partial_line_).substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.empty()) continue;
    log::warn(kTarget, "recording: " + line);
    if (stderr_text_.size() < kKeptErrorBytes) stderr_text_ += line + "\n";
  }
  partial_line_.erase(0, start);
}

pid_t CaptureProcess::pid() const {
  std::lock_guard guard(lock_);
  return child_ ? child_->pid() : -1;
}

void CaptureProcess::quit() {
  int fd;
  {
    std::lock_guard guard(lock_);
    // Taking the descriptor under the lock lets one caller write and close it; a second call sees
    // -1 and returns.
    fd = std::exchange(stdin_write_, -1);
  }
  if (fd < 0) return;
  (void)!::write(fd, "q\n", 2);  // FFmpeg may be gone already (SIGPIPE is ignored)
  ::close(fd);
}

std::optional<SubprocessResult> CaptureProcess::wait_for(std::chrono::milliseconds limit) {
  if (result_.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return result_.get();
}

void CaptureProcess::kill() {
  std::lock_guard guard(lock_);
  if (child_) child_->kill();
}

CaptureProcess::~CaptureProcess() {
  if (thread_.joinable()) {
    // Without a result FFmpeg may still be running, and join() would wait for its end.
    if (!wait_for(std::chrono::milliseconds(0))) kill();
    thread_.join();
  }
  if (stdin_write_ >= 0) ::close(stdin_write_);
}

std::expected<std::unique_ptr<CaptureProcess>, std::string> run_capture(const RecordOptions& options,
                                                                        const std::string& output,
                                                                        const Monitor& monitor,
                                                                        const CaptureInputs& inputs,
                                                                        std::chrono::milliseconds start_check) {
  auto encoders = media::available_encoders();
  if (!encoders) return std::unexpected(encoders.error());
  const std::string encoder = encoders->empty() ? "mpeg4" : encoders->front();
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    log::warn(kTarget, "recording with X11 failed: no X display (DISPLAY is not set)");
    return std::unexpected(std::string(kScreenSentence));
  }
  const Rect area = clamp_area_to_monitor(options.area, monitor);
  auto started = CaptureProcess::start(capture_ffmpeg_args(options, area, encoder, output, inputs), start_check);
  if (started) return started;
  log::warn(kTarget, "recording with X11 failed: " + started.error());
  // These are already user sentences; other text is matched to a source below.
  if (started.error() == media::kMissingFfmpeg || started.error().starts_with("We couldn't start FFmpeg"))
    return std::unexpected(started.error());
  return std::unexpected(capture_failure_sentence(started.error(), options.mic, options.camera));
}

}  // namespace kavra::recording
