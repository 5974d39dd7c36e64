#pragma once
// Booking a failed publishing run: count it, then either queue the Job again
// after a growing pause (30 s doubled per failure, at most an hour) or, at the
// 8th failure in a row or a failure that can't pass by itself, give it up with
// "publish://failed". Only no answer (0), 429 and 5xx are worth another try.
#include <cstdint>
#include <string_view>

#include "kestrow/client.hpp"

namespace kavra::kestrow {

inline constexpr uint32_t kMaxRetries = 7;

bool is_retryable(uint16_t status);
// The pause after the failure that made `attempts`.
uint64_t retry_delay_ms(uint32_t attempts);

struct FailureOutcome {
  bool found = false;     // the Job was still in the queue
  bool gave_up = false;   // now "failed"
  uint64_t delay_ms = 0;  // the pause before the retry, when retried
};

// Takes the queue lock itself: the caller must not hold it. Emits
// "publish://failed" {jobId, error} when the Job is given up.
FailureOutcome record_job_failure(std::string_view job_id, const KestrowError& error);

}  // namespace kavra::kestrow
