#pragma once
// Reads a streamed answer body (HttpAnswer::pieces) by offset, a buffer at a
// time; both shells send file answers through it.
//
//   BodyReader reader(std::move(answer.pieces));
//   char buf[kBodyBuffer];
//   for (uint64_t at = 0; at < reader.length();) { auto n = reader.read(at, buf, sizeof buf); ... at += n; }
#include <cstddef>
#include <cstdint>
#include <vector>

#include "assets/http_answer.hpp"

namespace kavra::assets {

// How much of a body a shell holds at once.
inline constexpr size_t kBodyBuffer = 64 * 1024;

class BodyReader {
 public:
  explicit BodyReader(std::vector<BodyPiece> pieces);
  uint64_t length() const { return length_; }
  // Copies up to `max` bytes of the body from `offset` into `out`: the count,
  // 0 at the end, or -1 when a file can't be read (it shrank or failed).
  // Not thread-safe: one sender reads at a time.
  int64_t read(uint64_t offset, char* out, size_t max) const;

 private:
  std::vector<BodyPiece> pieces_;
  std::vector<uint64_t> starts_;  // each piece's first offset in the body
  uint64_t length_ = 0;
};

}  // namespace kavra::assets
