/*
 * Stores the upload queue as one JSON file that is read, changed and rewritten as a whole.
 * `load_queue` and `save_queue` take no lock themselves, so a change has to hold a `QueueLock`
 * from the load to the save, as `change_job` does; otherwise two writers could overwrite each
 * other's Jobs. A file that can't be read loads as an empty queue and raises a flag, which makes
 * the next save look at it again and move it aside before writing.
 */
#include "kestrow/queue.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "app/paths.hpp"
#include "kestrow/timing.hpp"
#include "log/log.hpp"
#include "util/atomic_write.hpp"

namespace kavra::kestrow {
namespace fs = std::filesystem;
namespace {

using namespace json_read;

// A queue far beyond any real one; more is read as damaged, not allocated.
constexpr uint64_t kMaxQueueBytes = uint64_t(256) << 20;

// Set when a load found the file unreadable: only then does a save look at
// the file again before replacing it (a queue of 1,000 Jobs is parsed once).
std::atomic<bool> g_seen_damaged{false};

// One mutex for all `QueueLock` objects of the process, built on first use and so independent of
// the order in which globals are set up.
std::mutex& queue_mutex() {
  static std::mutex m;
  return m;
}

Json opt_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json opt_number(const std::optional<double>& v) { return v && std::isfinite(*v) ? Json(*v) : Json(nullptr); }
Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// Reads one member by the record rules: `required` members must be there and
// not null; optional ones read as absent when missing or null.
struct Fields {
  // A reference, so the JSON object must outlive this reader.
  const Json& object;
  std::string failure;

  const Json* get(const char* key, bool required) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
      // The first failure is kept and later ones are ignored, so the message names the first
      // member that went wrong.
      if (required && failure.empty()) failure = missing_field(key);
      return nullptr;
    }
    return &*it;
  }
  template <class T, class Read>
  T required(const char* key, Read read) {
    const Json* v = get(key, true);
    // Reading goes on with a default value after a failure, which lets the callers list their
    // members without a check after each. The record may be used only once `failure` has been
    // found empty.
    if (!v) return T{};
    auto r = read(*v);
    if (!r) {
      // The key is put in front at each level, so a bad title inside a Job's package reads
      // "package: title: ...".
      if (failure.empty()) failure = std::string(key) + ": " + r.error();
      return T{};
    }
    return std::move(*r);
  }
  template <class T, class Read>
  std::optional<T> optional(const char* key, Read read) {
    const Json* v = get(key, false);
    if (!v) return std::nullopt;
    auto r = read(*v);
    // Optional covers a missing or null member, not a wrong one: a value that `read` refuses fails
    // the record here too.
    if (!r) {
      if (failure.empty()) failure = std::string(key) + ": " + r.error();
      return std::nullopt;
    }
    return std::move(*r);
  }
};

std::expected<Upload, std::string> upload_from_json(const Json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "an upload record"));
  Fields f{v, {}};
  Upload u;
  u.id = f.required<std::string>("id", as_string);
  u.offset = f.required<uint64_t>("offset", as_u64);
  if (!f.failure.empty()) return std::unexpected(f.failure);
  return u;
}

void move_damaged_aside(const fs::path& file) {
  auto text = read_file(file, kMaxQueueBytes);
  // `symlink_status` doesn't follow links, so a link whose target is gone still counts as a file
  // that is there. With nothing there, nothing needs to be kept.
  if (!text && !fs::exists(fs::symlink_status(file))) return;
  // The file may have been replaced since the load that raised the flag; one that parses now is
  // not moved.
  if (text && queue_from_text(*text)) return;
  fs::path aside = file;
  // The time in the name keeps apart copies from different moments, since a rename would replace
  // an existing file of the same name.
  aside += ".damaged-" + std::to_string(publish_now_ms());
  std::error_code ec;
  fs::rename(file, aside, ec);
  if (ec) log::warn("kestrow", "The upload queue file couldn't be read or moved aside (" + ec.message() + ").");
  else log::warn("kestrow", "The upload queue file couldn't be read; it was kept as " + aside.filename().string() + ".");
}

}  // namespace

Json package_to_json(const Package& p) {
  return Json{{"projectId", p.project_id},
              {"projectName", p.project_name},
              {"videoPath", p.video_path},
              {"coverPath", opt_text(p.cover_path)},
              {"coverTimeSec", opt_number(p.cover_time_sec)},
              {"clientId", p.client_id},
              {"title", p.title},
              {"hook", p.hook},
              {"caption", p.caption},
              {"hashtags", p.hashtags},
              {"srt", p.srt},
              {"language", p.language},
              {"durationSec", finite_or_null(p.duration_sec)},
              {"aspect", p.aspect}};
}

// The keys have to match those in `job_from_json`.
Json job_to_json(const Job& j) {
  Json upload = j.upload ? Json{{"id", j.upload->id}, {"offset", j.upload->offset}} : Json(nullptr);
  return Json{{"id", j.id},
              {"base", j.base},
              {"createdAt", j.created_at},
              {"package", package_to_json(j.package)},
              {"state", j.state},
              {"attempts", j.attempts},
              {"nextAttemptAt", j.next_attempt_at},
              {"error", opt_text(j.error)},
              {"videoMediaId", opt_text(j.video_media_id)},
              {"coverMediaId", opt_text(j.cover_media_id)},
              {"upload", upload},
              {"postId", opt_text(j.post_id)},
              {"remoteStatus", opt_text(j.remote_status)},
              {"scheduledAt", opt_text(j.scheduled_at)},
              {"links", j.links},
              {"checkedAt", j.checked_at ? Json(*j.checked_at) : Json(nullptr)}};
}

std::expected<Package, std::string> package_from_json(const Json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a package record"));
  Fields f{v, {}};
  Package p;
  p.project_id = f.required<std::string>("projectId", as_string);
  p.project_name = f.required<std::string>("projectName", as_string);
  p.video_path = f.required<std::string>("videoPath", as_string);
  p.cover_path = f.optional<std::string>("coverPath", as_string);
  p.cover_time_sec = f.optional<double>("coverTimeSec", as_f64);
  p.client_id = f.required<std::string>("clientId", as_string);
  p.title = f.required<std::string>("title", as_string);
  p.hook = f.required<std::string>("hook", as_string);
  p.caption = f.required<std::string>("caption", as_string);
  p.hashtags = f.required<std::vector<std::string>>("hashtags", as_string_list);
  p.srt = f.required<std::string>("srt", as_string);
  p.language = f.required<std::string>("language", as_string);
  p.duration_sec = f.required<double>("durationSec", as_f64);
  p.aspect = f.required<std::string>("aspect", as_string);
  if (!f.failure.empty()) return std::unexpected(f.failure);
  return p;
}

// A member added later should be read as optional: a required one would be missing from queue
// files already on disk, and a single failing record makes the whole file unreadable.
std::expected<Job, std::string> job_from_json(const Json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a job record"));
  Fields f{v, {}};
  Job j;
  j.id = f.required<std::string>("id", as_string);
  j.base = f.required<std::string>("base", as_string);
  j.created_at = f.required<uint64_t>("createdAt", as_u64);
  j.package = f.required<Package>("package", package_from_json);
  j.state = f.required<std::string>("state", as_string);
  j.attempts = f.required<uint32_t>("attempts", as_u32);
  j.next_attempt_at = f.required<uint64_t>("nextAttemptAt", as_u64);
  j.error = f.optional<std::string>("error", as_string);
  j.video_media_id = f.optional<std::string>("videoMediaId", as_string);
  j.cover_media_id = f.optional<std::string>("coverMediaId", as_string);
  j.upload = f.optional<Upload>("upload", upload_from_json);
  j.post_id = f.optional<std::string>("postId", as_string);
  j.remote_status = f.optional<std::string>("remoteStatus", as_string);
  j.scheduled_at = f.optional<std::string>("scheduledAt", as_string);
  j.links = f.required<std::vector<std::string>>("links", as_string_list);
  j.checked_at = f.optional<uint64_t>("checkedAt", as_u64);
  if (!f.failure.empty()) return std::unexpected(f.failure);
  return j;
}

std::string queue_to_text(const std::vector<Job>& jobs) {
  Json list = Json::array();
  for (const auto& j : jobs) list.push_back(job_to_json(j));
  // Invalid UTF-8, possible in a file path, is written as the replacement character; the default
  // handling would throw and nothing would be saved.
  return list.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<std::vector<Job>, std::string> queue_from_text(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_array()) return std::unexpected(invalid_type(*parsed, "a list of jobs"));
  std::vector<Job> jobs;
  jobs.reserve(parsed->size());
  for (const auto& record : *parsed) {
    auto job = job_from_json(record);
    // One bad record fails the whole list instead of being left out, because the next save would
    // otherwise erase it without a trace.
    if (!job) return std::unexpected(job.error());
    jobs.push_back(std::move(*job));
  }
  return jobs;
}

Json jobs_newest_first(std::vector<Job> jobs) {
  // Jobs with the same creation time keep their order from the queue. The sort works on the
  // function's own copy.
  std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.created_at > b.created_at; });
  Json list = Json::array();
  for (const auto& j : jobs) list.push_back(job_to_json(j));
  return list;
}

std::expected<fs::path, std::string> queue_file_path() {
  auto data = paths::app_data_dir();
  if (!data) return std::unexpected(paths::data_dir_error(data.error()) + ".");
  std::error_code ec;
  fs::create_directories(*data, ec);
  if (ec) return std::unexpected("We couldn't create the app data folder (" + ec.message() + ").");
  return *data / "kestrow-queue.json";
}

std::vector<Job> load_queue() {
  auto file = queue_file_path();
  if (!file) return {};
  auto text = read_file(*file, kMaxQueueBytes);
  if (!text) {
    std::error_code ec;
    // A missing file is simply an empty queue; one that exists but can't be read, or is over the
    // size limit, raises the flag.
    if (fs::exists(fs::symlink_status(*file, ec))) g_seen_damaged = true;
    return {};
  }
  auto jobs = queue_from_text(*text);
  if (!jobs) g_seen_damaged = true;
  return jobs ? std::move(*jobs) : std::vector<Job>{};
}

std::expected<void, std::string> save_queue(const std::vector<Job>& jobs) {
  auto file = queue_file_path();
  if (!file) return std::unexpected(file.error());
  // Has to happen before the write, which puts the new list in the old file's place. `exchange`
  // also clears the flag, so later saves skip the check until another load fails.
  if (g_seen_damaged.exchange(false)) move_damaged_aside(*file);
  auto written = atomic_write(*file, queue_to_text(jobs));
  if (!written) return std::unexpected("We couldn't save the upload queue (" + written.error() + ").");
  return {};
}

QueueLock::QueueLock() {
  // The mutex keeps out other threads, the file lock other processes. The mutex isn't recursive,
  // so a thread that holds a `QueueLock` must not create a second one.
  queue_mutex().lock();
  auto file = queue_file_path();
  if (!file) return;
  fs::path lock_file = file->parent_path() / "kestrow-queue.lock";
  // The lock sits on a file of its own because the queue file can be renamed, and a lock would
  // move away with it. `O_CLOEXEC` keeps the descriptor out of programs started meanwhile, which
  // could otherwise hold the lock on after it is closed here.
  fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;  // a read-only folder: the in-process lock still holds
  // A signal can interrupt the wait, which then starts again; any other error ends the loop
  // without the file lock.
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

QueueLock::~QueueLock() {
  // Closing the descriptor releases the file lock. It comes before the mutex is unlocked, in
  // reverse of the order of taking them.
  if (fd_ >= 0) ::close(fd_);
  queue_mutex().unlock();
}

std::expected<bool, std::string> change_job(std::string_view job_id, const std::function<void(Job&)>& change) {
  QueueLock lock;
  auto jobs = load_queue();
  auto it = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.id == job_id; });
  if (it == jobs.end()) return false;
  // `change` gets the record as it is in the file now, which may be newer than the caller's copy,
  // so it should set just the members it means to change. It runs under the lock and must not call
  // `change_job` itself.
  change(*it);
  auto saved = save_queue(jobs);
  if (!saved) return std::unexpected(saved.error());
  return true;
}

}  // namespace kavra::kestrow
