#pragma once
// One capture FFmpeg: started, checked for 1.5 s, asked to quit with "q".
//
// Ownership: a CaptureProcess owns its FFmpeg and one thread. That thread
// starts FFmpeg (so the child's death-with-parent signal follows a thread that
// lives as long as the child), logs its standard error line by line as
// "recording: …", and owns wait(). Everyone else reads the outcome through
// exited()/wait_for(). The standard input is a pipe of our own, kept open until
// quit() writes "q". Destroying a CaptureProcess kills a still running FFmpeg
// and joins the thread, so no child is ever left behind.
#include <chrono>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording/capture_args.hpp"
#include "util/subprocess.hpp"

namespace kavra::recording {

class CaptureProcess {
 public:
  // Starts FFmpeg with these arguments and waits `start_check`: fails with
  // FFmpeg's whole error output when it ends sooner, with the missing-FFmpeg
  // sentence or "We couldn't start FFmpeg (…)." when it can't start.
  static std::expected<std::unique_ptr<CaptureProcess>, std::string> start(std::vector<std::string> args,
                                                                           std::chrono::milliseconds start_check);
  ~CaptureProcess();
  CaptureProcess(const CaptureProcess&) = delete;
  CaptureProcess& operator=(const CaptureProcess&) = delete;

  // The monotonic instant taken just before FFmpeg was started.
  std::chrono::steady_clock::time_point started_at() const { return started_at_; }
  pid_t pid() const;
  // Writes "q\n" once and closes the input (errors ignored: FFmpeg may be gone).
  void quit();
  // The outcome once FFmpeg has ended within `limit`, else none.
  std::optional<SubprocessResult> wait_for(std::chrono::milliseconds limit);
  void kill();

 private:
  CaptureProcess() = default;
  void run(std::vector<std::string> args, int stdin_read);
  void note_stderr(std::string_view chunk);

  std::chrono::steady_clock::time_point started_at_;
  std::unique_ptr<Subprocess> child_;
  mutable std::mutex lock_;  // guards child_ while the thread sets it, and the texts below
  std::string stderr_text_;  // kept for the start check's failure text
  std::string partial_line_;
  int stdin_write_ = -1;
  std::promise<std::expected<void, std::string>> started_;
  std::shared_future<SubprocessResult> result_;
  std::promise<SubprocessResult> result_promise_;
  std::thread thread_;
};

// Chooses the encoder, builds the command line and starts the capture; one
// user sentence when it fails (the full FFmpeg text goes to the log).
std::expected<std::unique_ptr<CaptureProcess>, std::string> run_capture(const RecordOptions& options,
                                                                        const std::string& output,
                                                                        const Monitor& monitor,
                                                                        const CaptureInputs& inputs,
                                                                        std::chrono::milliseconds start_check);

}  // namespace kavra::recording
