/*
 * Holds the publishing clock and limits, and the flag that tells transfers to stop, as
 * process-wide state. Whatever timing is set passes through with_clock, so publish_now_ms can call
 * the clock without checking it.
 */
#include "kestrow/timing.hpp"

#include <atomic>
#include <mutex>

namespace kavra::kestrow {
namespace {

PublishTiming with_clock(PublishTiming t) {
  // Calling an empty std::function throws, so a missing clock becomes the real one.
  if (!t.now_ms) t.now_ms = system_now_ms;
  return t;
}

PublishTiming& current() {
  static PublishTiming timing = with_clock({});
  return timing;
}

}  // namespace

uint64_t system_now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A negative time cast to unsigned would become a huge one.
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

const PublishTiming& publish_timing() { return current(); }

void set_publish_timing_for_tests(PublishTiming timing) { current() = with_clock(std::move(timing)); }

}  // namespace kavra::kestrow

namespace kavra::kestrow {
namespace {
// Atomic, so one thread can set it while another is sending.
std::atomic<bool> g_stopped{false};
}
void set_publishing_stopped(bool stopped) { g_stopped = stopped; }
bool publishing_stopped() { return g_stopped; }
}  // namespace kavra::kestrow
