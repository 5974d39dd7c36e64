#pragma once
// Worker threads for asynchronous commands and other short background work.
// Threads are reused when idle and added when all are busy, so one slow task
// (a download, a probe) never holds up the others.
#include <functional>

namespace kavra {

void run_in_background(std::function<void()> task);

}  // namespace kavra
