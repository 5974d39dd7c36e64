/*
 * Holds the process-wide pointer to the running shell and the list of handlers told when a window
 * is gone.
 */
#include "shell/shell.hpp"

#include <atomic>

namespace kavra::shell {

namespace {
std::atomic<Shell*> running{nullptr};
}

Shell* current() { return running.load(); }
void set_current(Shell* shell) { running.store(shell); }

void Shell::on_window_destroyed(std::function<void(const std::string&)> handler) {
  std::lock_guard guard(destroyed_lock_);
  destroyed_handlers_.push_back(std::move(handler));
}

void Shell::notify_window_destroyed(const std::string& label) {
  std::vector<std::function<void(const std::string&)>> handlers;
  {
    std::lock_guard guard(destroyed_lock_);
    // The copy lets handlers run without the lock, so one may register another without deadlock.
    handlers = destroyed_handlers_;
  }
  for (auto& handler : handlers) handler(label);
}

}  // namespace kavra::shell
