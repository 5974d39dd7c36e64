#pragma once
// The export events a test saw, with waits for a job's final event.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ipc/events.hpp"
#include "util/json.hpp"

namespace kavra::exporting {

// Collects the export events of one test.
class ExportEvents {
 public:
  ExportEvents() {
    id_ = events::subscribe([this](const std::string& name, const Json& payload, const std::optional<std::string>&) {
      if (!name.starts_with("export://")) return;
      std::lock_guard guard(lock_);
      seen_.push_back({name, payload});
      changed_.notify_all();
    });
  }
  ~ExportEvents() { events::unsubscribe(id_); }

  // The final event of the job (done or error), waiting up to two minutes.
  std::pair<std::string, Json> final_of(const std::string& job) {
    std::unique_lock guard(lock_);
    std::pair<std::string, Json> found;
    changed_.wait_for(guard, std::chrono::minutes(2), [&] {
      for (auto& e : seen_)
        if (e.second["jobId"] == job && e.first != "export://progress") return found = e, true;
      return false;
    });
    return found;
  }
  std::vector<Json> progress_of(const std::string& job) {
    std::lock_guard guard(lock_);
    std::vector<Json> out;
    for (auto& e : seen_)
      if (e.first == "export://progress" && e.second["jobId"] == job) out.push_back(e.second);
    return out;
  }

 private:
  int id_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> seen_;
};

}  // namespace kavra::exporting
