#pragma once
// The clock and the time limits of publishing, in one place so tests can make
// an hour of back-off pass in a moment. Production uses the defaults.
#include <chrono>
#include <cstdint>
#include <functional>

namespace kavra::kestrow {

struct PublishTiming {
  // Wall-clock milliseconds since the Unix epoch (0 before 1970).
  std::function<uint64_t()> now_ms;
  // Retry delay: base × 2^attempts, at most the cap.
  std::chrono::milliseconds retry_base{30000};
  std::chrono::milliseconds retry_cap{3600000};
  // The longest the worker sleeps before it looks at the queue again.
  std::chrono::milliseconds worker_sleep_cap{30000};
  // The cover's FFmpeg run.
  std::chrono::milliseconds cover_limit{60000};
  // An upload piece or answer that moves less than a byte a second this long.
  std::chrono::seconds idle_limit{120};
};

uint64_t system_now_ms();
const PublishTiming& publish_timing();
// Tests only; a default-made PublishTiming restores the real clock.
void set_publish_timing_for_tests(PublishTiming timing);
inline uint64_t publish_now_ms() { return publish_timing().now_ms(); }

}  // namespace kavra::kestrow

namespace kavra::kestrow {

// Set when the program quits: transfers under way stop and the worker ends.
void set_publishing_stopped(bool stopped);
bool publishing_stopped();

}  // namespace kavra::kestrow
