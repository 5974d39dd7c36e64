#pragma once
// Splits a child's output into lines, whatever sizes its chunks arrive in
// (for FFmpeg's "-progress" lines). A last line without its newline is kept
// back until more arrives.
#include <functional>
#include <string>
#include <string_view>

namespace kavra {

class LineReader {
 public:
  explicit LineReader(std::function<void(std::string_view)> on_line) : on_line_(std::move(on_line)) {}
  void feed(std::string_view chunk) {
    pending_.append(chunk);
    size_t start = 0;
    for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1)
      on_line_(std::string_view(pending_).substr(start, nl - start));
    pending_.erase(0, start);
  }

 private:
  std::function<void(std::string_view)> on_line_;
  std::string pending_;
};

}  // namespace kavra
