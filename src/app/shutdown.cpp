#include "app/shutdown.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "captions/job.hpp"
#include "export/job.hpp"
#include "kestrow/timing.hpp"
#include "kestrow/worker.hpp"
#include "log/log.hpp"
#include "recording/session.hpp"
#include "reframe/analyze.hpp"
#include "util/cancel_registry.hpp"
#include "util/subprocess.hpp"

namespace kavra::app {

namespace {
constexpr const char* kTarget = "kavra_lib::app";
// Long enough for a cancelled export to notice and clean up after itself.
constexpr auto kJobsLimit = std::chrono::seconds(3);
constexpr auto kChildrenLimit = std::chrono::seconds(2);

}  // namespace

void shutdown_jobs_and_children() {
  try {
    exporting::cancel_all_exports();
    cancel_all(captions::caption_jobs());
    cancel_all(captions::caption_downloads());
    cancel_all(reframe::speaker_jobs());
    kestrow::set_publishing_stopped(true);  // transfers under way stop now
    // A running recording is asked to finish its file before its FFmpeg is killed.
    recording::finish_recording_for_quit();
    stop_all_children();
    kestrow::stop_publish_worker();

    // Each export removes its own partial file and work folder once its FFmpeg is gone.
    const auto deadline = std::chrono::steady_clock::now() + kJobsLimit;
    if (!exporting::wait_for_exports(kJobsLimit)) {
      log::warn(kTarget, "an export did not end in time; removing its files");
      exporting::remove_export_leftovers();
    }
    auto jobs_left = [] { return !registry_empty(captions::caption_jobs()) || !registry_empty(reframe::speaker_jobs()); };
    while (jobs_left() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!wait_for_children(kChildrenLimit))
      log::warn(kTarget, std::to_string(live_child_count()) + " child processes were not reaped in time");
  } catch (...) {
    // Quitting goes on whatever happens here.
  }
}

}  // namespace kavra::app
