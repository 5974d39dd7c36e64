#pragma once
// The publishing queue: every reel on its way to Kestrow, and every reel sent,
// kept as one JSON array in "kestrow-queue.json" in the app data folder. There
// is no copy in memory: a change takes the queue lock, loads the whole file,
// changes it and writes it back whole.
//
//   change_job(id, [](Job& job) { job.state = "uploading"; });
//
// The file is read strictly (a record that breaks a rule makes the file
// unreadable as a whole) and written with every key present, null where
// absent, so the web screens can read the same records. A file that can't be
// read is moved aside ("kestrow-queue.json.damaged-<ms>") before the next save
// replaces it, so nothing it held is lost unseen.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace kavra::kestrow {

struct Package {
  std::string project_id;
  std::string project_name;
  std::string video_path;
  std::optional<std::string> cover_path;
  std::optional<double> cover_time_sec;
  std::string client_id;
  std::string title;
  std::string hook;
  std::string caption;
  std::vector<std::string> hashtags;
  std::string srt;
  std::string language;
  double duration_sec = 0;
  std::string aspect;
};

struct Upload {
  std::string id;
  uint64_t offset = 0;
};

inline constexpr std::string_view kStateQueued = "queued";
inline constexpr std::string_view kStateUploading = "uploading";
inline constexpr std::string_view kStateCreating = "creating";
inline constexpr std::string_view kStateSent = "sent";
inline constexpr std::string_view kStateFailed = "failed";

struct Job {
  std::string id;
  std::string base;
  uint64_t created_at = 0;
  Package package;
  std::string state;
  uint32_t attempts = 0;
  uint64_t next_attempt_at = 0;
  std::optional<std::string> error;
  std::optional<std::string> video_media_id;
  std::optional<std::string> cover_media_id;
  std::optional<Upload> upload;
  std::optional<std::string> post_id;
  std::optional<std::string> remote_status;
  std::optional<std::string> scheduled_at;
  std::vector<std::string> links;
  std::optional<uint64_t> checked_at;

  // Neither "sent" nor "failed": waiting or under way.
  bool pending() const { return state != kStateSent && state != kStateFailed; }
};

// Records as JSON: every key, in the file's order, null where absent.
Json package_to_json(const Package& package);
Json job_to_json(const Job& job);
// Strict readers: the reason a record is unreadable.
std::expected<Package, std::string> package_from_json(const Json& value);
std::expected<Job, std::string> job_from_json(const Json& value);

// The file's text: two-space indentation, "[]" for an empty queue, no final
// line feed. And its reader, which takes the text whole or not at all.
std::string queue_to_text(const std::vector<Job>& jobs);
std::expected<std::vector<Job>, std::string> queue_from_text(std::string_view text);

// The Jobs newest first (stable for equal `createdAt`), as the screens get them.
Json jobs_newest_first(std::vector<Job> jobs);

// "<app data>/kestrow-queue.json"; creates the folder. Or one sentence.
std::expected<std::filesystem::path, std::string> queue_file_path();

// Never fails: a missing or unreadable file is an empty queue.
std::vector<Job> load_queue();
// Replaces the file in one step, or "We couldn't save the upload queue (…).".
std::expected<void, std::string> save_queue(const std::vector<Job>& jobs);

// The queue lock: one process-wide mutex, not re-entrant, plus an flock on
// "kestrow-queue.lock" so two copies of the program never interleave a
// load-modify-save. Never held across a request, a sleep or an event.
class QueueLock {
 public:
  QueueLock();
  ~QueueLock();
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  int fd_ = -1;
};

// Under the lock: load, change the first Job with this id, save. False when
// no such Job is there (nothing written); a failed save is the error.
std::expected<bool, std::string> change_job(std::string_view job_id, const std::function<void(Job&)>& change);

}  // namespace kavra::kestrow
