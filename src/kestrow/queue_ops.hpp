#pragma once
// What the queue commands do: add a reel, list, queue again, take out. Each
// change is one load-modify-save under the queue lock; the uploading is the
// worker's.
#include <expected>
#include <string>
#include <string_view>

#include "kestrow/queue.hpp"

namespace kavra::kestrow {

inline constexpr std::string_view kVideoMissingSentence = "We couldn't find the exported video. Export it again.";

// "job" + the time in ms + a random 16-bit number, both lower-case hex.
std::string make_job_id(uint64_t now_ms);

// Checks the key, the address and the video, saves a queued Job and starts
// the worker. Answers the Job's id or one sentence.
std::expected<std::string, std::string> enqueue_job(const std::string& base, const Package& package);
// The Job list newest first; starts the worker first.
Json list_jobs();
// A Job that isn't "sent" goes back to "queued" from its last finished step.
void retry_job(std::string_view job_id);
// Drops every Job with this id; saves also when none matched.
std::expected<void, std::string> remove_job(std::string_view job_id);

}  // namespace kavra::kestrow
