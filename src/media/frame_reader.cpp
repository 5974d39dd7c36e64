/*
 * Moves whole frames from a decoder to a consumer, reusing the buffers that come back through the
 * pool.
 */
#include "media/frame_reader.hpp"

#include "log/log.hpp"

namespace kavra::media {

void read_frames_from_decoder(FrameChannel& pool, FrameChannel& frames, RangeDecoder& decoder) noexcept {
  try {
    while (auto buffer = pool.receive()) {
      auto n = decoder.read_full(*buffer);
      if (!n || *n < buffer->size()) break;
      if (!frames.send(std::move(*buffer))) break;
    }
  } catch (const std::exception& e) {
    log::warn("kavra_lib::media::frame_reader", std::string("the frame reader stopped: ") + e.what());
  } catch (...) {
  }
  // Reached after exceptions too; otherwise the consumer would wait forever for another frame.
  pool.close_receiver();
  frames.close_sender();
}

}  // namespace kavra::media
