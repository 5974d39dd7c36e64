#include "kestrow/worker.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "kestrow/pipeline.hpp"
#include "kestrow/queue.hpp"
#include "kestrow/timing.hpp"
#include "log/log.hpp"

namespace kavra::kestrow {
namespace {

std::atomic<bool> g_running{false};
std::mutex g_thread_mutex;
std::mutex g_sleep_mutex;
std::condition_variable g_wake;

void wake_sleeping_worker() {
  { std::lock_guard lock(g_sleep_mutex); }
  g_wake.notify_all();
}

// The worker's thread, stopped and joined when the program ends: a worker that a
// command started and nothing stopped (or one that already ended and was never
// joined) would otherwise meet std::thread's destructor while joinable, which ends
// the process. Defined after what the worker sleeps on, so it goes first.
struct WorkerThread {
  std::thread thread;
  ~WorkerThread() {
    if (!thread.joinable()) return;
    set_publishing_stopped(true);
    wake_sleeping_worker();
    thread.join();
  }
} g_worker;

// The flock that keeps a second copy of the program from running Jobs.
class WorkerLock {
 public:
  ~WorkerLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() {
    if (fd_ >= 0) return true;
    auto queue = queue_file_path();
    if (!queue) return true;  // no folder: nothing to share with another copy
    auto file = queue->parent_path() / "kestrow-worker.lock";
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    return true;
  }

 private:
  int fd_ = -1;
};

void sleep_for(std::chrono::milliseconds span) {
  std::unique_lock lock(g_sleep_mutex);
  g_wake.wait_for(lock, span, [] { return publishing_stopped(); });
}

struct Choice {
  std::optional<Job> job;
  uint64_t wait_ms = 0;
  bool done = false;
};

Choice choose(std::map<std::string, uint64_t>& not_before, WorkerLock& worker_lock) {
  QueueLock lock;
  auto jobs = load_queue();
  bool any_pending = std::any_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.pending(); });
  if (!any_pending || publishing_stopped()) {
    if (publish_timing().worker_found_nothing) publish_timing().worker_found_nothing();
    // cleared under the queue lock: a command that saved a Job before this
    // load is seen above; one that saves after it finds the flag false
    g_running = false;
    return {.done = true};
  }
  uint64_t cap = static_cast<uint64_t>(publish_timing().worker_sleep_cap.count());
  if (!worker_lock.held()) return {.wait_ms = cap};
  uint64_t now = publish_now_ms();
  uint64_t earliest = UINT64_MAX;
  for (const auto& job : jobs) {
    if (!job.pending()) continue;
    auto held = not_before.find(job.id);
    uint64_t at = std::max(job.next_attempt_at, held == not_before.end() ? 0 : held->second);
    if (at <= now) return {.job = job};
    earliest = std::min(earliest, at);
  }
  return {.wait_ms = std::min(earliest - now, cap)};
}

void run_publish_worker() {
  std::map<std::string, uint64_t> not_before;
  WorkerLock worker_lock;
  for (;;) {
    std::optional<std::string> running_id;
    try {
      Choice next = choose(not_before, worker_lock);
      if (next.done) return;
      if (!next.job) {
        sleep_for(std::chrono::milliseconds(std::max<uint64_t>(next.wait_ms, 1)));
        continue;
      }
      running_id = next.job->id;
      RunOutcome outcome = publish_job(std::move(*next.job));
      not_before[*running_id] = publish_now_ms() + outcome.pause_ms;
    } catch (const std::exception& e) {
      log::error("kestrow", std::string("A publishing run failed unexpectedly: ") + e.what());
    } catch (...) {
      log::error("kestrow", "A publishing run failed unexpectedly.");
    }
    if (running_id && !not_before.contains(*running_id))
      not_before[*running_id] = publish_now_ms() + static_cast<uint64_t>(publish_timing().retry_base.count());
    if (!running_id && g_running) {
      // the choice itself failed: don't spin on it
      sleep_for(publish_timing().worker_sleep_cap);
    }
  }
}

void worker_body() {
  try {
    run_publish_worker();
  } catch (...) {
    g_running = false;
  }
}

}  // namespace

void ensure_publish_worker() {
  if (publishing_stopped()) return;
  if (g_running.exchange(true)) return;
  std::lock_guard guard(g_thread_mutex);
  if (g_worker.thread.joinable()) g_worker.thread.join();  // the last worker, already ended
  try {
    g_worker.thread = std::thread(worker_body);
  } catch (...) {
    // without a thread nobody would ever clear the flag
    g_running = false;
    log::error("kestrow", "The publishing worker couldn't start.");
  }
}

bool publish_worker_running() { return g_running; }

void stop_publish_worker() {
  set_publishing_stopped(true);
  wake_sleeping_worker();
  std::lock_guard guard(g_thread_mutex);
  if (g_worker.thread.joinable()) g_worker.thread.join();
}

void restart_publishing_for_tests() {
  stop_publish_worker();
  set_publishing_stopped(false);
}

}  // namespace kavra::kestrow
