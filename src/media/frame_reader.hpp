#pragma once
// Frames from a decoder to a consumer thread, with recycled buffers.
//
//   auto frames = std::make_shared<Channel<std::vector<uint8_t>>>(4);   // bounded
//   auto pool = std::make_shared<Channel<std::vector<uint8_t>>>();      // unbounded
//   for (int i = 0; i < 6; ++i) pool->send(std::vector<uint8_t>(size));
//   std::thread reader([&] { read_frames_from_decoder(*pool, *frames, decoder); });
//   while (auto frame = frames->receive()) { use(*frame); pool->send(std::move(*frame)); }
//   frames->close_receiver(); pool->close_sender();   // a reader waiting on either stops
//   decoder.stop(); reader.join(); decoder.finish();
//
// A channel has one sending side and one receiving side, each closed once:
// closing the sender lets the receiver drain what is queued and then see the
// end; closing the receiver makes every later send fail at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "media/readers.hpp"

namespace kavra::media {

template <class T>
class Channel {
 public:
  // capacity 0: unbounded.
  explicit Channel(size_t capacity = 0) : capacity_(capacity) {}

  // Waits for room; false (the value dropped) once the receiver is closed.
  bool send(T value) {
    std::unique_lock g(lock_);
    room_.wait(g, [&] { return receiver_closed_ || capacity_ == 0 || queue_.size() < capacity_; });
    if (receiver_closed_ || sender_closed_) return false;
    queue_.push_back(std::move(value));
    ready_.notify_one();
    return true;
  }
  // Waits for a value; none once the sender is closed and the queue is empty,
  // or once the receiver itself is closed.
  std::optional<T> receive() {
    std::unique_lock g(lock_);
    ready_.wait(g, [&] { return receiver_closed_ || sender_closed_ || !queue_.empty(); });
    if (receiver_closed_ || queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    room_.notify_one();
    return value;
  }
  void close_sender() {
    std::lock_guard g(lock_);
    sender_closed_ = true;
    ready_.notify_all();
    room_.notify_all();
  }
  void close_receiver() {
    std::lock_guard g(lock_);
    receiver_closed_ = true;
    queue_.clear();
    ready_.notify_all();
    room_.notify_all();
  }

 private:
  size_t capacity_;
  std::mutex lock_;
  std::condition_variable ready_, room_;
  std::deque<T> queue_;
  bool sender_closed_ = false, receiver_closed_ = false;
};

using FrameBuffer = std::vector<uint8_t>;
using FrameChannel = Channel<FrameBuffer>;

// The reader thread's body: takes an empty buffer from `pool`, fills it whole
// from the decoder and sends it on `frames`, until the pool is closed, a read
// fails, the stream ends (a partial last buffer is dropped) or the frames'
// receiver is gone. At the end it closes its sides of both channels (the
// frames' sender, so the consumer sees the end). Never throws.
void read_frames_from_decoder(FrameChannel& pool, FrameChannel& frames, RangeDecoder& decoder) noexcept;

}  // namespace kavra::media
