#pragma once
// Test support: the events of one feature ("reframe://…") a test saw, with
// waits for a job's events. Events are told apart by their payload's jobId.
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ipc/events.hpp"
#include "util/json.hpp"

namespace kavra::test {

class JobEventLog {
 public:
  explicit JobEventLog(std::string prefix) : prefix_(std::move(prefix)) {
    id_ = events::subscribe([this](const std::string& name, const Json& payload, const std::optional<std::string>&) {
      if (!name.starts_with(prefix_)) return;
      std::lock_guard g(lock_);
      seen_.push_back({name, payload});
      changed_.notify_all();
    });
  }
  ~JobEventLog() { events::unsubscribe(id_); }
  JobEventLog(const JobEventLog&) = delete;
  JobEventLog& operator=(const JobEventLog&) = delete;

  // The first event of the job that `match` accepts, waiting up to `limit`;
  // an empty name when none came.
  std::pair<std::string, Json> wait_for(const std::string& job,
                                        const std::function<bool(const std::string&, const Json&)>& match,
                                        std::chrono::seconds limit) {
    std::unique_lock g(lock_);
    std::pair<std::string, Json> found;
    changed_.wait_for(g, limit, [&] {
      for (auto& [n, p] : seen_)
        if (p.value("jobId", "") == job && match(n, p)) return (found = {n, p}), true;
      return false;
    });
    return found;
  }
  // The job's first event with one of these names.
  std::pair<std::string, Json> wait_end(const std::string& job, const std::vector<std::string>& names,
                                        std::chrono::seconds limit) {
    return wait_for(
        job, [&](const std::string& n, const Json&) { return std::find(names.begin(), names.end(), n) != names.end(); },
        limit);
  }
  std::vector<Json> all(const std::string& name, const std::string& job) {
    std::lock_guard g(lock_);
    std::vector<Json> out;
    for (auto& [n, p] : seen_)
      if (n == name && p.value("jobId", "") == job) out.push_back(p);
    return out;
  }

 private:
  std::string prefix_;
  int id_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> seen_;
};

}  // namespace kavra::test
