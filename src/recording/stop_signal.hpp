#pragma once
// A stop request that also wakes a thread blocked in poll(): the flag says
// "stop", the pipe's read end turns readable at the same moment.
#include <atomic>

namespace kavra::recording {

class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void request();  // safe from any thread, any number of times
  bool requested() const { return set_.load(); }
  int wake_fd() const { return pipe_[0]; }  // readable once requested; -1 if no pipe could be made

 private:
  std::atomic<bool> set_{false};
  int pipe_[2] = {-1, -1};
};

}  // namespace kavra::recording
