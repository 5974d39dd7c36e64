/*
 * Decides what a failed run does to its Job: wait and try again, or stop for good. The decision is
 * made inside change_job, on the attempt count just loaded from the file, and carried out of the
 * callback in the outcome.
 */
#include "kestrow/retry.hpp"

#include <algorithm>

#include "ipc/events.hpp"
#include "kestrow/queue.hpp"
#include "kestrow/timing.hpp"
#include "log/log.hpp"

namespace kavra::kestrow {

bool is_retryable(uint16_t status) { return status == 0 || status == 429 || status >= 500; }

// With the default times, attempt 1 waits 60 s and attempt 6 waits 1,920 s; attempt 7 would be
// 3,840 s and is cut to 3,600 s.
uint64_t retry_delay_ms(uint32_t attempts) {
  const auto& t = publish_timing();
  uint64_t base = static_cast<uint64_t>(t.retry_base.count());
  uint64_t cap = static_cast<uint64_t>(t.retry_cap.count());
  // past 2^20 the cap has long been reached; this keeps the shift in range
  uint64_t delay = attempts >= 20 ? cap : base << attempts;
  return std::min(delay, cap);
}

FailureOutcome record_job_failure(std::string_view job_id, const KestrowError& error) {
  FailureOutcome outcome;
  auto changed = change_job(job_id, [&](Job& job) {
    outcome.found = true;
    if (job.attempts < UINT32_MAX) job.attempts += 1;
    job.error = error.message;
    // The count already includes this failure, so 7 still queues a retry and 8 gives up.
    if (job.attempts <= kMaxRetries && is_retryable(error.status)) {
      outcome.delay_ms = retry_delay_ms(job.attempts);
      job.state = kStateQueued;
      job.next_attempt_at = publish_now_ms() + outcome.delay_ms;
    } else {
      outcome.gave_up = true;
      job.state = kStateFailed;
    }
  });
  if (!changed) log::warn("kestrow", changed.error());
  // Emitted after change_job has returned, because the queue lock must not be held across an
  // event.
  if (outcome.gave_up) events::emit("publish://failed", Json{{"jobId", std::string(job_id)}, {"error", error.message}});
  return outcome;
}

}  // namespace kavra::kestrow
