#include "util/subprocess.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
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

  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out_pipe[0]), ::close(out_pipe[1]);
    return std::unexpected(std::strerror(e));
  }
  if (options.stdin_data && pipe2(in_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out_pipe[0]), ::close(out_pipe[1]), ::close(err_pipe[0]), ::close(err_pipe[1]);
    return std::unexpected(std::strerror(e));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_data)
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  if (options.caller_reads_stdout)
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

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

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (in_pipe[0] >= 0) ::close(in_pipe[0]);
  if (rc != 0) {
    ::close(out_pipe[0]), ::close(err_pipe[0]);
    if (in_pipe[1] >= 0) ::close(in_pipe[1]);
    return std::unexpected(std::strerror(rc));
  }
  auto child = std::unique_ptr<Subprocess>(new Subprocess());
  child->options_ = std::move(options);
  child->pid_ = pid;
  child->out_fd_ = out_pipe[0];
  child->err_fd_ = err_pipe[0];
  if (child->options_.caller_reads_stdout) close_fd(child->err_fd_);
  child->in_fd_ = in_pipe[1];
  if (child->in_fd_ >= 0) fcntl(child->in_fd_, F_SETFL, fcntl(child->in_fd_, F_GETFL) | O_NONBLOCK);
  return child;
}

Subprocess::~Subprocess() {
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

SubprocessResult Subprocess::wait() {
  SubprocessResult result;
  const auto started = std::chrono::steady_clock::now();
  const std::string& input = options_.stdin_data ? *options_.stdin_data : std::string();
  size_t written = 0;
  if (in_fd_ >= 0 && input.empty()) close_fd(in_fd_);
  char buf[65536];
  if (options_.caller_reads_stdout) close_fd(out_fd_);

  while (out_fd_ >= 0 || err_fd_ >= 0) {
    if (!killed_ && options_.cancel && options_.cancel->load()) kill();
    if (!killed_ && options_.timeout && std::chrono::steady_clock::now() - started > *options_.timeout) {
      result.timed_out = true;
      kill();
    }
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
  // caller read its output): keep honouring cancel and timeout until it ends.
  const bool watch = options_.cancel || options_.timeout;
  // The child is first only seen to end (WNOWAIT leaves it a zombie), then
  // reaped under the lock, so a kill() from another thread never reaches a
  // process id the system has handed on.
  for (;;) {
    siginfo_t info{};
    int got = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (watch ? WNOHANG : 0));
    if (got == 0 && info.si_pid == pid_) break;
    if (got < 0 && errno != EINTR) break;
    if (got == 0) {
      if (!killed_ && options_.cancel && options_.cancel->load()) kill();
      if (!killed_ && options_.timeout && std::chrono::steady_clock::now() - started > *options_.timeout) {
        result.timed_out = true;
        kill();
      }
      ::usleep(10'000);
    }
  }
  {
    std::lock_guard hold(reap_lock_);
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  result.cancelled = killed_ && !result.timed_out;
  return result;
}

std::expected<SubprocessResult, std::string> run_subprocess(SubprocessOptions options) {
  auto child = Subprocess::start(std::move(options));
  if (!child) return std::unexpected(child.error());
  return (*child)->wait();
}

std::string executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

}  // namespace kavra
