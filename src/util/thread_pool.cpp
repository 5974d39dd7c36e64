#include "util/thread_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kavra {

namespace {
struct Pool {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  size_t idle = 0;

  void worker() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      ++idle;
      // Idle threads linger a while for the next task, then end.
      bool got = wake.wait_for(guard, std::chrono::seconds(30), [&] { return !tasks.empty(); });
      --idle;
      if (!got) return;
      auto task = std::move(tasks.front());
      tasks.pop_front();
      guard.unlock();
      task();
      guard.lock();
    }
  }
};

Pool& pool() {
  static Pool* p = new Pool();  // never destroyed: tasks may still run while the process exits
  return *p;
}
}  // namespace

void run_in_background(std::function<void()> task) {
  Pool& p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  p.tasks.push_back(std::move(task));
  if (p.idle >= p.tasks.size()) {
    p.wake.notify_one();
  } else {
    std::thread([&p] { p.worker(); }).detach();
  }
}

}  // namespace kavra
