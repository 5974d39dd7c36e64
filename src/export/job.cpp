// The export job registry, its ids and thread, and the final event.
#include "export/job.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "export/graph.hpp"
#include "export/graphics_frames.hpp"
#include "export/leftovers.hpp"
#include "ipc/events.hpp"

namespace kavra::exporting {

namespace fs = std::filesystem;

namespace {

// What a running export shares with the threads that cancel it or clean up after it. The
// registry's entries are read and changed under registry_lock; only `stop` is meant to be used
// without it, through a shared pointer that can outlive the entry.
struct Entry {
  bool cancelled = false;
  std::string partial;      // the hidden file FFmpeg writes
  std::string work_folder;  // the caption files' folder, once made
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  // The graphics folders the job reads, kept until its export has ended.
  std::vector<std::shared_ptr<GraphicsFolderHold>> graphics;
};

std::mutex registry_lock;
std::condition_variable registry_changed;  // a job left the registry
// Built on first use; callers hold registry_lock for as long as they use the reference.
std::map<std::string, Entry>& registry() {
  static std::map<std::string, Entry> jobs;
  return jobs;
}

// Keeps ids apart when two jobs start in the same millisecond.
std::atomic<uint64_t> job_counter{1};

// The graphics job folders a request reads frames from, held so that a newer
// graphics job does not remove them while this export runs.
std::vector<std::shared_ptr<GraphicsFolderHold>> hold_graphics(const ExportRequest& request) {
  std::vector<std::shared_ptr<GraphicsFolderHold>> holds;
  auto root = graphics_root();
  if (!root || request.graphics.empty()) return holds;
  const fs::path normal_root = root->lexically_normal();
  std::vector<fs::path> seen;
  for (auto& g : request.graphics) {
    // A pattern "<root>/j1/a.png" gives the folder "<root>/j1". The comparison is on text alone,
    // and only direct children of the graphics root are held; patterns elsewhere are passed over
    // without an error.
    const fs::path folder = fs::path(g.pattern).parent_path().lexically_normal();
    if (folder.parent_path() != normal_root || !folder.has_filename()) continue;
    // Rebuilt from the root as graphics_root spells it, not the normalised one, so the key equals
    // the path graphics_dir looks up.
    const fs::path held = *root / folder.filename();
    if (std::find(seen.begin(), seen.end(), held) != seen.end()) continue;
    seen.push_back(held);
    holds.push_back(std::make_shared<GraphicsFolderHold>(held));
  }
  return holds;
}

}  // namespace

// At 1700000000000 ms with the counter at 3 this gives "exp1700000000000-3". A clock set before
// the epoch counts as 0.
std::string make_export_job_id() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const long long ms = std::max<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count(), 0);
  return "exp" + std::to_string(ms) + "-" + std::to_string(job_counter.fetch_add(1));
}

std::expected<std::string, std::string> start_export(ExportRequest request) {
  // Written as a negated test so that a NaN end is refused as well.
  if (!(timeline_end(request) > 0)) return std::unexpected(std::string(kEmptyTimeline));
  const std::string id = make_export_job_id();
  Entry entry;
  // Taken on the caller's thread, so the folders are already held when this returns and a new
  // graphics job can begin.
  entry.graphics = hold_graphics(request);
  entry.partial = partial_output_path(request.outputPath, id);
  {
    std::lock_guard guard(registry_lock);
    // Registered before the thread starts, because the job finds its entry by id and a cancel may
    // arrive as soon as the caller has the id.
    registry()[id] = std::move(entry);
  }
  // Nothing joins this thread; wait_for_exports learns of its end from the registry.
  std::thread([id, request = std::move(request)] { run_export_job(id, request); }).detach();
  return id;
}

// Only marks the job: the entry stays until run_export_job removes it. An unknown or finished id
// is ignored.
void cancel_export(const std::string& job_id) {
  std::lock_guard guard(registry_lock);
  auto it = registry().find(job_id);
  if (it == registry().end()) return;
  it->second.cancelled = true;
  it->second.stop->store(true);
}

bool export_cancelled(const std::string& job_id) {
  std::lock_guard guard(registry_lock);
  auto it = registry().find(job_id);
  return it != registry().end() && it->second.cancelled;
}

void cancel_all_exports() {
  std::lock_guard guard(registry_lock);
  for (auto& [id, entry] : registry()) {
    entry.cancelled = true;
    entry.stop->store(true);
  }
}

// True once the registry is empty, false when `limit` passes first. A job leaves the registry
// before its final event is emitted, so true does not mean the event is out.
bool wait_for_exports(std::chrono::milliseconds limit) {
  std::unique_lock guard(registry_lock);
  return registry_changed.wait_for(guard, limit, [] { return registry().empty(); });
}

// Paths are copied under the lock and deleted after it is released, so slow disk work does not
// block cancels or ending jobs. Failures to delete are ignored.
void remove_export_leftovers() {
  std::vector<std::string> paths;
  {
    std::lock_guard guard(registry_lock);
    for (auto& [id, entry] : registry()) {
      paths.push_back(entry.partial);
      paths.push_back(entry.work_folder);
    }
  }
  for (auto& p : paths) {
    std::error_code ec;
    if (!p.empty()) fs::remove_all(p, ec);
  }
}

void note_export_work_folder(const std::string& job_id, const std::string& folder) {
  std::lock_guard guard(registry_lock);
  auto it = registry().find(job_id);
  if (it != registry().end()) it->second.work_folder = folder;
}

// Null once the job has left the registry; a pointer obtained earlier stays valid, since it shares
// ownership of the flag.
std::shared_ptr<std::atomic<bool>> export_stop_flag(const std::string& job_id) {
  std::lock_guard guard(registry_lock);
  auto it = registry().find(job_id);
  return it == registry().end() ? nullptr : it->second.stop;
}

// Body of the detached thread. An exception leaving it would end the process, so each failure
// becomes the text of the error event.
void run_export_job(const std::string& job_id, const ExportRequest& request) {
  std::expected<bool, std::string> outcome;
  try {
    // Files a killed export left behind go first; this export's own are noted
    // until it has tidied up after itself.
    sweep_export_leftovers();
    ExportNote note(job_id, request.outputPath);
    outcome = export_timeline(job_id, request);
  } catch (const std::exception& e) {
    outcome = std::unexpected("We couldn't finish the export. (" + std::string(e.what()) + ")");
  } catch (...) {
    outcome = std::unexpected(std::string("We couldn't finish the export."));
  }
  bool cancelled = false;
  Entry ended;  // its graphics folders are let go before the final event
  {
    std::lock_guard guard(registry_lock);
    auto it = registry().find(job_id);
    if (it != registry().end()) {
      cancelled = it->second.cancelled;
      // Moved out so the holds are released after registry_lock is, and their destructors never
      // take the graphics lock inside it. `cancelled` is read in the same locked step, so a cancel
      // arriving later finds no entry.
      ended = std::move(it->second);
      registry().erase(it);
    }
  }
  registry_changed.notify_all();
  ended.graphics.clear();
  try {
    // The outcome alone picks the event: a cancel that came too late to stop the export still ends
    // in "done".
    if (outcome) {
      events::emit("export://done", Json{{"jobId", job_id}, {"outputPath", request.outputPath}, {"copied", *outcome}});
    } else {
      events::emit("export://error", Json{{"jobId", job_id}, {"message", outcome.error()}, {"cancelled", cancelled}});
    }
  } catch (...) {
    // A window that cannot take the event changes nothing for the job.
  }
}

void emit_export_progress(const std::string& job_id, double percent, std::optional<double> eta_sec,
                          const std::string& stage) {
  // "etaSec" stays null when the estimate is absent, infinite or NaN, which JSON numbers cannot
  // express.
  Json payload{{"jobId", job_id}, {"percent", percent}, {"etaSec", nullptr}, {"stage", stage}};
  if (eta_sec && std::isfinite(*eta_sec)) payload["etaSec"] = *eta_sec;
  // A throw from here could otherwise unwind into run_export_job and turn a working export into a
  // failed one.
  try {
    events::emit("export://progress", payload);
  } catch (...) {
  }
}

}  // namespace kavra::exporting
