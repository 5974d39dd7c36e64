#pragma once
// The one way the program runs another program.
//
// Contract: the argv goes straight to exec (no shell, so nothing in an argument
// is ever interpreted); every descriptor but the three standard ones is closed
// in the child; standard output and standard error are drained together, so a
// child that fills one pipe never deadlocks on it; the child is always reaped;
// a death by signal is a failure, never exit status 0; cancelling kills it.
//
// Every live child is on one process-wide list. One watcher thread applies each
// child's cancel flag and time limit, also while the caller reads the output
// itself, and stop_all_children() ends them all when the program quits. A child
// also dies with the program when the program is killed: it asks for SIGKILL on
// its parent's death before it runs the program. That signal follows the thread
// that started the child, so a child must be waited for (or killed) by the
// thread that started it, or by one that outlives that thread.
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace kavra {

struct SubprocessOptions {
  std::vector<std::string> argv;           // argv[0] is looked up on PATH when it has no "/"
  std::optional<std::string> stdin_data;    // written to the child's input, then closed; none: /dev/null
  std::map<std::string, std::string> env;   // added to (or replacing in) the inherited environment
  std::string cwd;                          // empty: inherit
  // Called with each chunk as it arrives (on the waiting thread). When set, the
  // chunks of that stream are not kept in the result.
  std::function<void(std::string_view)> on_stdout;
  std::function<void(std::string_view)> on_stderr;
  std::shared_ptr<std::atomic<bool>> cancel;  // set to kill the child
  std::optional<std::chrono::milliseconds> timeout;  // from the start; then the child is killed
  size_t max_stderr_bytes = 1 << 20;         // keep only the tail beyond this
  // The caller reads standard output itself, through stdout_fd() (raw frames or
  // sample blocks straight into its own buffer). Standard error then goes to
  // /dev/null, since nobody would drain it. wait() closes the caller's end
  // first, so a child still writing ends (broken pipe) instead of blocking.
  bool caller_reads_stdout = false;
  // The child's standard input or output is this descriptor of the caller's
  // instead of a pipe to the caller: one end of a pipe between two children,
  // so their data never passes through this process. The caller keeps its own
  // descriptor and closes it. Not with `stdin_data`, `on_stdout` or
  // `caller_reads_stdout`.
  int stdin_from = -1;
  int stdout_to = -1;
};

struct SubprocessResult {
  int exit_code = -1;    // when it exited
  int term_signal = 0;   // when a signal ended it
  bool cancelled = false;
  bool timed_out = false;
  std::string out;
  std::string err;
  bool ok() const { return term_signal == 0 && exit_code == 0 && !cancelled && !timed_out; }
  // "exit status 1", "killed by signal 9", "cancelled", "timed out"
  std::string status_text() const;
};

class Subprocess {
 public:
  // Starts the child. Fails with the system's text when it cannot be started
  // (for a missing program: "No such file or directory"), or with kClosing once
  // the program has begun to quit.
  static std::expected<std::unique_ptr<Subprocess>, std::string> start(SubprocessOptions options);
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // Drains both streams until the child ends, then reaps it. Call once.
  SubprocessResult wait();
  // Kills the child (any thread); wait() then reports it as cancelled.
  void kill();
  pid_t pid() const { return pid_; }
  // Kills the child when its cancel flag is set, its time is up or the program
  // quits. The watcher thread calls it; wait() does too.
  void enforce_limits();
  // The read end of standard output when `caller_reads_stdout` is set, else -1.
  int stdout_fd() const { return options_.caller_reads_stdout ? out_fd_ : -1; }

 private:
  Subprocess() = default;
  SubprocessOptions options_;
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1, in_fd_ = -1;
  std::chrono::steady_clock::time_point started_;
  std::atomic<bool> killed_{false};
  std::atomic<bool> timed_out_{false};
  std::mutex reap_lock_;  // kill() and the final reap never overlap
  bool reaped_ = false;
};

inline constexpr const char* kClosing = "Kavra is closing";

// Quitting: from now on no child starts, and every live child is killed (its
// owner reaps it and sees it as cancelled). Safe to call more than once.
void stop_all_children();
// Waits until every child has been reaped, at most `limit`; answers whether
// none is left.
bool wait_for_children(std::chrono::milliseconds limit);
// How many children are started and not yet reaped.
size_t live_child_count();
// Tests only: lets children start again after stop_all_children().
void allow_children_again();

// Starts, drains and reaps in one call.
std::expected<SubprocessResult, std::string> run_subprocess(SubprocessOptions options);

// The program's own folder (the folder of /proc/self/exe).
std::string executable_dir();

}  // namespace kavra
