/*
 * Runs each background render on a detached thread and reports the outcome as an event.
 * `start_background_job` checks what the render needs, derives the output names from a cache key
 * and registers the job before its thread starts. The thread then reuses a stored render or runs
 * the pipeline, removes the registry entry and emits the result. Cancelling goes through the same
 * registry, by job id.
 */
#include "background/job.hpp"

#include <mutex>
#include <thread>

#include "app/paths.hpp"
#include "ipc/events.hpp"
#include "media/cache_key.hpp"
#include "util/atomic_write.hpp"
#include "util/json.hpp"

namespace kavra::background {
namespace fs = std::filesystem;
namespace {

std::mutex row_lock;
// Replaces the catalogue row while it is set; `row_lock` guards it, and callers get a copy.
std::optional<setup_models::ModelEntry> test_row;

std::expected<std::pair<double, double>, std::string> render_or_reuse(BackgroundJob& job) {
  std::error_code ec;
  // Reuse needs both files: without a readable range file the render is made again, since the done
  // event has to report the range.
  if (fs::is_regular_file(job.render, ec))
    if (auto range = read_range_file(job.range_file)) return *range;
  fs::create_directories(job.cache, ec);
  if (ec) return std::unexpected("We couldn't create the cache folder (" + ec.message() + ").");
  auto range = background_pipeline(job);
  if (range) {
    // Saved only once the pipeline has succeeded, because this file is what lets a later request
    // take the video as finished.
    Json saved = Json::array({range->first, range->second});
    (void)atomic_write(job.range_file, saved.dump());  // without it the next request renders again
  }
  return range;
}

}  // namespace

std::expected<fs::path, std::string> background_models_dir() {
  auto models = setup_models::models_dir();
  if (!models) return std::unexpected(models.error());
  return *models / "background";
}

setup_models::ModelEntry person_finder_row() {
  std::lock_guard g(row_lock);
  return test_row ? *test_row : setup_models::background_models().front();
}

void set_person_finder_row_for_tests(std::optional<setup_models::ModelEntry> row) {
  std::lock_guard g(row_lock);
  test_row = std::move(row);
}

std::optional<std::pair<double, double>> read_range_file(const fs::path& file) {
  auto text = read_file(file, 4096);
  if (!text) return std::nullopt;
  auto value = json_read::parse_strict(*text);
  if (!value || !value->is_array() || value->size() != 2 || !(*value)[0].is_number() || !(*value)[1].is_number())
    return std::nullopt;
  return std::pair{(*value)[0].get<double>(), (*value)[1].get<double>()};
}

void run_background_job(BackgroundJob job) noexcept {
  try {
    std::expected<std::pair<double, double>, std::string> result = std::unexpected(std::string(kCouldNotStart));
    try {
      // Exceptions become an error result here, so the code below still unregisters the job and
      // sends an event; the outer handler is for failures in that step itself.
      result = render_or_reuse(job);
    } catch (const std::exception& e) {
      result = std::unexpected("The background render stopped unexpectedly (" + std::string(e.what()) + ").");
    } catch (...) {
      result = std::unexpected(std::string("The background render stopped unexpectedly."));
    }
    // The flag only labels a failure: a job that finished despite a late cancel is reported as
    // done.
    const bool cancelled = job.cancel && job.cancel->load();
    // Comes before the event, so a listener that reacts to the event no longer finds the job
    // registered.
    unregister(background_jobs(), job.job_id);
    Json payload = Json::object();
    payload["jobId"] = job.job_id;
    if (result) {
      payload["path"] = job.render.string();
      payload["start"] = result->first;
      payload["end"] = result->second;
      payload["mode"] = mode_json(job.mode);
      events::emit("background://done", payload);
    } else {
      payload["message"] = result.error();
      payload["cancelled"] = cancelled;
      events::emit("background://error", payload);
    }
  } catch (...) {
    // An event that cannot be sent is dropped; the thread must not take the program down.
    unregister(background_jobs(), job.job_id);
  }
}

std::expected<std::string, std::string> start_background_job(const std::string& path, double in_point,
                                                             std::optional<double> out_point, BackgroundMode mode,
                                                             std::optional<Options> options) {
  std::string id = next_background_job_id();
  const Options opts = options.value_or(Options{});
  auto models = background_models_dir();
  if (!models) return std::unexpected(models.error());
  const fs::path model = *models / kFinderFile;
  std::error_code ec;
  if (!fs::is_regular_file(model, ec)) return std::unexpected(kNeedsFinder);
  auto cache_root = paths::app_cache_dir();
  if (!cache_root) return std::unexpected(paths::cache_dir_error(cache_root.error()) + ".");
  const fs::path cache = *cache_root / "background";
  std::optional<PictureFacts> picture;
  if (opts.imagePath && !opts.imagePath->empty()) picture = picture_facts(*opts.imagePath);
  // The range, mode, options and picture facts go into the tag, and the resulting key names both
  // the video and its range file.
  auto key = media::media_cache_key_tagged(path, cache_tag(in_point, out_point, mode, opts, picture));
  if (!key) return std::unexpected(key.error());
  BackgroundJob job;
  job.job_id = id;
  job.source = path;
  job.in_point = in_point;
  job.out_point = out_point;
  job.mode = mode;
  job.options = opts;
  job.model = model;
  job.cache = cache;
  job.render = cache / (*key + (mode == BackgroundMode::Remove ? ".webm" : ".mp4"));
  job.range_file = cache / (*key + ".json");
  // Registered after the checks, so the early returns leave no entry behind, and before the thread
  // starts, so the entry exists for the job's whole run.
  job.cancel = register_job(background_jobs(), id);
  job.progress = ProgressState{id};
  try {
    // The lambda owns the job, so the thread needs nothing from this call's stack; `mutable` lets
    // it move the job onward.
    std::thread([job = std::move(job)]() mutable { run_background_job(std::move(job)); }).detach();
  } catch (const std::exception&) {
    // No thread was started that could remove the entry, so it is removed here.
    unregister(background_jobs(), id);
    return std::unexpected(kCouldNotStart);
  }
  return id;
}

void cancel_background_job(const std::string& job_id) { set_cancel_flag(background_jobs(), job_id); }

}  // namespace kavra::background
