/*
 * Maps an offset in the whole body to the text or file piece that holds it, using the start
 * offsets summed up in the constructor, and copies from that one piece; no read position is kept.
 */
#include "assets/body_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kavra::assets {

OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

namespace {
uint64_t piece_length(const BodyPiece& p) { return p.file ? p.file->length : p.text.size(); }
}  // namespace

BodyReader::BodyReader(std::vector<BodyPiece> pieces) : pieces_(std::move(pieces)) {
  starts_.reserve(pieces_.size());
  for (const BodyPiece& p : pieces_) {
    starts_.push_back(length_);
    length_ += piece_length(p);
  }
}

int64_t BodyReader::read(uint64_t offset, char* out, size_t max) const {
  if (offset >= length_ || max == 0) return 0;
  // The piece holding `offset`: the last one starting at or before it.
  size_t i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
  while (i < pieces_.size() && piece_length(pieces_[i]) == 0) ++i;
  if (i >= pieces_.size()) return 0;
  const BodyPiece& p = pieces_[i];
  const uint64_t within = offset - starts_[i];
  // Stops at the piece's end, so a read may return less than `max`: with pieces of 10 and 100
  // bytes, asking for 50 at offset 4 gives 6.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(max, piece_length(p) - within));
  if (!p.file) {
    std::memcpy(out, p.text.data() + within, n);
    return static_cast<int64_t>(n);
  }
  for (;;) {
    ssize_t got = ::pread(p.file->file->fd, out, n, static_cast<off_t>(p.file->offset + within));
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes here means the file ends before its recorded length, so it counts as an error,
    // not as the end.
    return got > 0 ? got : -1;
  }
}

}  // namespace kavra::assets
