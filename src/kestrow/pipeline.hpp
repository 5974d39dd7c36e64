#pragma once
// One publishing run of a Job: cover picture, video upload, cover upload,
// draft post, in that order, each result saved in the queue before the next
// step so a run cut short carries on where it stopped. Ends with the Job
// "sent" and "publish://done", or with the failure booked by
// record_job_failure.
#include <cstdint>
#include <string>

#include "kestrow/queue.hpp"

namespace kavra::kestrow {

inline constexpr std::string_view kVideoChangedSentence = "The exported video changed after it was queued. Send it again.";

// The post's text: trimmed title, then hook and caption (trimmed, one line
// feed between), then the hashtags; the non-empty ones with a blank line
// between.
std::string post_text(const Package& package);
// The body of POST /v1/posts.
Json post_body(const Job& job);

struct RunOutcome {
  bool sent = false;
  // How long the worker leaves this Job alone, whatever the file says: a save
  // that failed must not make it run again at once.
  uint64_t pause_ms = 0;
};

// Runs `job` (a copy taken off the queue; the caller holds no lock).
RunOutcome publish_job(Job job);

}  // namespace kavra::kestrow
