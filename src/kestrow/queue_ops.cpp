/*
 * Turns the screens' requests into changes of the stored queue and leaves the sending to the
 * worker. Adding, retrying and listing make sure the worker runs; adding and retrying do so only
 * after their change is saved and the lock released. Nothing is remembered between calls, since
 * each one loads the file again.
 */
#include "kestrow/queue_ops.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "kestrow/client.hpp"
#include "kestrow/timing.hpp"
#include "kestrow/worker.hpp"
#include "log/log.hpp"
#include "util/random.hpp"

namespace kavra::kestrow {

// Neither number is padded, so the length varies: 1000 ms with the random value 0x000f gives
// "job3e8f".
std::string make_job_id(uint64_t now_ms) {
  unsigned random = static_cast<unsigned>(std::stoul(random_hex(2), nullptr, 16));
  char id[48];
  std::snprintf(id, sizeof id, "job%llx%x", static_cast<unsigned long long>(now_ms), random);
  return id;
}

std::expected<std::string, std::string> enqueue_job(const std::string& base, const Package& package) {
  if (!read_kestrow_key()) return std::unexpected(std::string(kNotConnectedSentence));
  if (auto url = kestrow_url(base, ""); !url) return std::unexpected(url.error());
  struct stat st {};
  // lstat doesn't follow links, so a symbolic link is refused even when it leads to a readable
  // video.
  if (::lstat(package.video_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::access(package.video_path.c_str(), R_OK) != 0)
    return std::unexpected(std::string(kVideoMissingSentence));

  Job job;
  job.id = make_job_id(publish_now_ms());
  job.created_at = publish_now_ms();
  job.base = base;
  job.package = package;
  job.state = kStateQueued;
  {
    QueueLock lock;
    auto jobs = load_queue();
    jobs.push_back(job);
    auto saved = save_queue(jobs);
    if (!saved) return std::unexpected(saved.error());
  }
  ensure_publish_worker();
  return job.id;
}

Json list_jobs() {
  ensure_publish_worker();
  return jobs_newest_first(load_queue());
}

void retry_job(std::string_view job_id) {
  auto changed = change_job(job_id, [](Job& job) {
    // A sent Job stays as it is, or the worker would post it twice. For the others the media ids
    // and the upload position are kept, which lets the next run carry on.
    if (job.state == kStateSent) return;
    job.state = kStateQueued;
    job.attempts = 0;
    job.next_attempt_at = 0;
    job.error.reset();
  });
  if (!changed) log::warn("kestrow", changed.error());
  ensure_publish_worker();
}

std::expected<void, std::string> remove_job(std::string_view job_id) {
  // Locks by hand because change_job can only alter a Job, not drop it.
  QueueLock lock;
  auto jobs = load_queue();
  std::erase_if(jobs, [&](const Job& j) { return j.id == job_id; });
  return save_queue(jobs);
}

}  // namespace kavra::kestrow
