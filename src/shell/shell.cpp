#include "shell/shell.hpp"

#include <atomic>

namespace kavra::shell {

namespace {
std::atomic<Shell*> running{nullptr};
}

Shell* current() { return running.load(); }
void set_current(Shell* shell) { running.store(shell); }

}  // namespace kavra::shell
