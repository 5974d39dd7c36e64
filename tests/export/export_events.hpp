#pragma once
// The export events a test saw, with waits for a job's final event.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/job_events.hpp"
#include "util/json.hpp"

namespace kavra::exporting {

// Collects the export events of one test.
class ExportEvents {
 public:
  // The final event of the job (done or error), waiting up to two minutes.
  std::pair<std::string, Json> final_of(const std::string& job) {
    return log_.wait_for(
        job, [](const std::string& name, const Json&) { return name != "export://progress"; }, std::chrono::minutes(2));
  }
  std::vector<Json> progress_of(const std::string& job) { return log_.all("export://progress", job); }

 private:
  test::JobEventLog log_{"export://"};
};

}  // namespace kavra::exporting
