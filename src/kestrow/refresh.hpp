#pragma once
// What became of the posts: for the 20 newest sent Jobs, ask the service about
// the post and keep its status, scheduled time and published links. The
// answer is the whole Job list, newest first, like kestrow_jobs.
#include "util/json.hpp"

namespace kavra::kestrow {

inline constexpr size_t kRefreshBatch = 20;

// Never fails: a post that can't be asked about keeps what it had; a post the
// service no longer knows becomes "deleted". Starts the worker first.
Json refresh_sent_posts();

}  // namespace kavra::kestrow
