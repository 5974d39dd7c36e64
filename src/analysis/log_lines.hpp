#pragma once
// FFmpeg's log as lines while it runs: fed with standard error's chunks as
// they arrive, so the pipe is always drained and nothing waits for the end.
#include <string>
#include <string_view>

namespace kavra::analysis {

// Splits a byte stream into lines at "\n" and "\r" (FFmpeg ends its stats
// lines with "\r") and hands each, decoded lossily as UTF-8, to `on_line`.
class LogLineSplitter {
 public:
  template <class OnLine>
  void feed(std::string_view chunk, OnLine&& on_line) {
    for (char c : chunk) {
      if (c == '\n' || c == '\r') {
        flush(on_line);
      } else if (pending_.size() < kLongestLine) {
        pending_ += c;
      }
    }
  }
  template <class OnLine>
  void finish(OnLine&& on_line) {
    flush(on_line);
  }

 private:
  static constexpr size_t kLongestLine = 64 * 1024;  // a longer line is cut, never held whole
  template <class OnLine>
  void flush(OnLine& on_line) {
    if (pending_.empty()) return;
    on_line(decode(pending_));
    pending_.clear();
  }
  static std::string decode(const std::string& bytes);
  std::string pending_;
};

}  // namespace kavra::analysis
