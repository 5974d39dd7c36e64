#include "util/subprocess.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kavra {

namespace {
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// ---- The list of live children and its watcher ----

struct LiveChildren {
  std::mutex lock;
  std::condition_variable changed;  // a child left the list, or one joined it
  std::set<Subprocess*> children;
  bool watcher_running = false;
  std::atomic<bool> closing{false};
};

LiveChildren& live() {
  static LiveChildren* l = new LiveChildren();  // never destroyed: children may end while the process exits
  return *l;
}

// Looks at every live child a few times a second; ends when none is left and
// is started again with the next child.
void watch_children() {
  try {
    LiveChildren& l = live();
    std::unique_lock guard(l.lock);
    while (!l.children.empty()) {
      for (Subprocess* child : l.children) child->enforce_limits();
      l.changed.wait_for(guard, std::chrono::milliseconds(50));
    }
    l.watcher_running = false;
  } catch (...) {
    std::lock_guard guard(live().lock);
    live().watcher_running = false;
  }
}

void add_live(Subprocess* child) {
  LiveChildren& l = live();
  std::lock_guard guard(l.lock);
  l.children.insert(child);
  if (!l.watcher_running) {
    try {
      std::thread(watch_children).detach();
      l.watcher_running = true;
    } catch (...) {
      // Without a watcher, wait() still applies the limits while it drains.
    }
  }
  l.changed.notify_all();
}

void remove_live(Subprocess* child) {
  LiveChildren& l = live();
  std::lock_guard guard(l.lock);
  l.children.erase(child);
  l.changed.notify_all();
}

// ---- Starting a child ----

// The program file for argv[0]: as given when it holds a "/", else the first
// executable regular file of that name on PATH.
std::optional<std::string> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string_view::npos) end = dirs.size();
    std::string dir(dirs.substr(start, end - start));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Everything the child needs, made before it exists: between the clone and the
// exec it shares the parent's memory and may only make plain system calls.
struct ChildPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  int in_fd;   // -1: /dev/null
  int out_fd;
  int err_fd;  // -1: /dev/null
  const char* cwd;  // null: inherit
  pid_t parent;
  int report_fd;  // the child writes its errno here when it can't run the program
};

[[noreturn]] void child_fails(const ChildPlan& plan, int error) {
  while (::write(plan.report_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  _exit(127);
}

int open_null(int flags) { return ::open("/dev/null", flags | O_CLOEXEC); }

int child_main(void* arg) {
  const ChildPlan& plan = *static_cast<const ChildPlan*>(arg);
  // The parent's handlers must never run here; the program starts with defaults.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && (old.sa_handler != SIG_IGN || s == SIGPIPE))
      ::sigaction(s, &defaults, nullptr);
  }
  // Die with the program. If it already died, the parent is now another process.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fails(plan, errno);
  if (::getppid() != plan.parent) _exit(127);

  // Move the three sources above 2 first, so no dup2 below overwrites another.
  int in = plan.in_fd >= 0 ? plan.in_fd : open_null(O_RDONLY);
  int err = plan.err_fd >= 0 ? plan.err_fd : open_null(O_WRONLY);
  if (in < 0 || err < 0) child_fails(plan, errno);
  int sources[3] = {::fcntl(in, F_DUPFD_CLOEXEC, 3), ::fcntl(plan.out_fd, F_DUPFD_CLOEXEC, 3),
                    ::fcntl(err, F_DUPFD_CLOEXEC, 3)};
  for (int target = 0; target < 3; ++target)
    if (sources[target] < 0 || ::dup2(sources[target], target) < 0) child_fails(plan, errno);
  // Only the three standard streams (and, until the exec, the report pipe) stay open.
  const unsigned report = static_cast<unsigned>(plan.report_fd);
  if (report > 3) ::close_range(3, report - 1, 0);
  ::close_range(report + 1, ~0U, 0);
  if (plan.cwd && ::chdir(plan.cwd) != 0) child_fails(plan, errno);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  child_fails(plan, errno);
}

// Runs child_main in a new process that shares this memory until it runs the
// program (the way posix_spawn starts children, without copying the page
// tables). Answers the child's id, or the errno that stopped it.
std::expected<pid_t, int> clone_child(ChildPlan& plan) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno);
  if (report[1] < 3) {  // the standard streams are closed here; keep it clear of them
    int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
    ::close(report[1]);
    if (moved < 0) {
      int e = errno;
      ::close(report[0]);
      return std::unexpected(e);
    }
    report[1] = moved;
  }
  plan.report_fd = report[1];
  plan.parent = ::getpid();

  constexpr size_t kStack = 256 * 1024;
  std::unique_ptr<char[]> stack(new (std::nothrow) char[kStack]);
  if (!stack) {
    ::close(report[0]), ::close(report[1]);
    return std::unexpected(ENOMEM);
  }
  // No signal handler may run in the child while it borrows this memory.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  void* top = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(stack.get() + kStack)) & ~uintptr_t{15});
  pid_t pid = ::clone(child_main, top, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  int clone_error = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return std::unexpected(clone_error);
  }
  int child_error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(child_error);
  }
  return pid;
}
}  // namespace

std::string SubprocessResult::status_text() const {
  if (cancelled) return "cancelled";
  if (timed_out) return "timed out";
  if (term_signal) return "killed by signal " + std::to_string(term_signal);
  return "exit status " + std::to_string(exit_code);
}

std::expected<std::unique_ptr<Subprocess>, std::string> Subprocess::start(SubprocessOptions options) {
  ignore_sigpipe_once();
  if (options.argv.empty()) return std::unexpected("no program given");
  if (live().closing) return std::unexpected(kClosing);
  auto program = find_program(options.argv.front());
  if (!program) return std::unexpected(std::strerror(ENOENT));

  if ((options.stdin_from >= 0 && options.stdin_data) ||
      (options.stdout_to >= 0 && (options.on_stdout || options.caller_reads_stdout)))
    return std::unexpected("a standard stream was given twice");

  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1], &in_pipe[0], &in_pipe[1]}) close_fd(*fd);
  };
  if (options.stdout_to < 0 && pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
  if ((!options.caller_reads_stdout && pipe2(err_pipe, O_CLOEXEC) != 0) ||
      (options.stdin_data && pipe2(in_pipe, O_CLOEXEC) != 0)) {
    int e = errno;
    close_all();
    return std::unexpected(std::strerror(e));
  }

  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    if (!options.env.contains(name)) env_store.emplace_back(entry);
  }
  for (auto& [k, v] : options.env) env_store.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  ChildPlan plan{};
  plan.program = program->c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.in_fd = options.stdin_from >= 0 ? options.stdin_from : in_pipe[0];
  plan.out_fd = options.stdout_to >= 0 ? options.stdout_to : out_pipe[1];
  plan.err_fd = err_pipe[1];
  plan.cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  auto pid = clone_child(plan);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  close_fd(in_pipe[0]);
  if (!pid) {
    close_all();
    return std::unexpected(std::strerror(pid.error()));
  }
  auto child = std::unique_ptr<Subprocess>(new Subprocess());
  child->options_ = std::move(options);
  child->pid_ = *pid;
  child->started_ = std::chrono::steady_clock::now();
  child->out_fd_ = out_pipe[0];
  child->err_fd_ = err_pipe[0];
  child->in_fd_ = in_pipe[1];
  if (child->in_fd_ >= 0) fcntl(child->in_fd_, F_SETFL, fcntl(child->in_fd_, F_GETFL) | O_NONBLOCK);
  add_live(child.get());
  // A quit that began while this child was starting ends it at once.
  child->enforce_limits();
  return child;
}

Subprocess::~Subprocess() {
  if (pid_ > 0) remove_live(this);
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(in_fd_);
}

void Subprocess::kill() {
  // Under the lock the child is at most a zombie, whose id nobody else can own yet.
  std::lock_guard hold(reap_lock_);
  killed_ = true;
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

void Subprocess::enforce_limits() {
  if (killed_) return;
  if (live().closing || (options_.cancel && options_.cancel->load())) {
    kill();
  } else if (options_.timeout && std::chrono::steady_clock::now() - started_ > *options_.timeout) {
    timed_out_ = true;
    kill();
  }
}

SubprocessResult Subprocess::wait() {
  SubprocessResult result;
  const std::string& input = options_.stdin_data ? *options_.stdin_data : std::string();
  size_t written = 0;
  if (in_fd_ >= 0 && input.empty()) close_fd(in_fd_);
  char buf[65536];
  if (options_.caller_reads_stdout) close_fd(out_fd_);

  while (out_fd_ >= 0 || err_fd_ >= 0) {
    enforce_limits();
    pollfd fds[3];
    int n = 0, out_i = -1, err_i = -1, in_i = -1;
    if (out_fd_ >= 0) fds[out_i = n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[err_i = n++] = {err_fd_, POLLIN, 0};
    if (in_fd_ >= 0) fds[in_i = n++] = {in_fd_, POLLOUT, 0};
    int ready = ::poll(fds, n, 100);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int idx, int& fd, bool is_out) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) return;
      if (got <= 0) {
        close_fd(fd);
        return;
      }
      std::string_view chunk(buf, static_cast<size_t>(got));
      if (is_out) {
        if (options_.on_stdout) options_.on_stdout(chunk);
        else result.out.append(chunk);
      } else {
        if (options_.on_stderr) options_.on_stderr(chunk);
        else {
          result.err.append(chunk);
          if (result.err.size() > options_.max_stderr_bytes)
            result.err.erase(0, result.err.size() - options_.max_stderr_bytes);
        }
      }
    };
    drain(out_i, out_fd_, true);
    drain(err_i, err_fd_, false);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(in_fd_, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) close_fd(in_fd_);
      if (written >= input.size()) close_fd(in_fd_);
    }
  }
  close_fd(in_fd_);
  int status = 0;
  // The pipes can close while the child lives on (it closed them itself, or the
  // caller read its output): keep honouring cancel, timeout and quitting until
  // it ends. The child is first only seen to end (WNOWAIT leaves it a zombie),
  // then reaped under the lock, so a kill() from another thread never reaches a
  // process id the system has handed on.
  for (;;) {
    siginfo_t info{};
    int got = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG);
    if (got == 0 && info.si_pid == pid_) break;
    if (got < 0 && errno != EINTR) break;
    if (got == 0) {
      enforce_limits();
      ::usleep(5'000);
    }
  }
  {
    std::lock_guard hold(reap_lock_);
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  remove_live(this);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  result.timed_out = timed_out_;
  result.cancelled = killed_ && !result.timed_out;
  return result;
}

std::expected<SubprocessResult, std::string> run_subprocess(SubprocessOptions options) {
  auto child = Subprocess::start(std::move(options));
  if (!child) return std::unexpected(child.error());
  return (*child)->wait();
}

void stop_all_children() {
  LiveChildren& l = live();
  std::lock_guard guard(l.lock);
  l.closing = true;
  for (Subprocess* child : l.children) child->enforce_limits();
}

bool wait_for_children(std::chrono::milliseconds limit) {
  LiveChildren& l = live();
  std::unique_lock guard(l.lock);
  return l.changed.wait_for(guard, limit, [&] { return l.children.empty(); });
}

size_t live_child_count() {
  std::lock_guard guard(live().lock);
  return live().children.size();
}

void allow_children_again() { live().closing = false; }

std::string executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

}  // namespace kavra
