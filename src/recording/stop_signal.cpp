#include "recording/stop_signal.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace kavra::recording {

StopSignal::StopSignal() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

StopSignal::~StopSignal() {
  for (int fd : pipe_)
    if (fd >= 0) ::close(fd);
}

void StopSignal::request() {
  if (set_.exchange(true) || pipe_[1] < 0) return;
  const char byte = 1;
  // The one byte is never read: the read end stays readable from now on.
  [[maybe_unused]] auto written = ::write(pipe_[1], &byte, 1);
}

}  // namespace kavra::recording
