#pragma once
// What the performance settings mean on this computer: threads per job, jobs
// at once, the memory budget, the battery rule and the active adapter.
#include <cstdint>
#include <optional>
#include <string>

#include "perf/perf_config.hpp"

namespace kavra::perf {

struct JobThreads {
  uint32_t threads;
  uint32_t jobs;
};

// processors: what the system reports (0 is taken as 4).
JobThreads job_threads(const PerfConfig& config, uint32_t processors);
// Logical processors this process may use (never 0).
uint32_t system_processors();
// ram_total_mb: 0 when unknown.
uint64_t memory_budget_mb(const PerfConfig& config, uint64_t ram_total_mb);
bool effective_pause_on_battery(const PerfConfig& config);

// Where the last AI session and the speech engine were placed ("processor", …).
void set_ai_engine(const std::string& text);
std::optional<std::string> ai_engine();
void set_captions_engine(const std::string& text);
std::optional<std::string> captions_engine();
// Forgets both texts (tests).
void reset_engines_for_tests();

// PerfStatus: the record as `config` plus its effective values.
Json effective_perf(const PerfConfig& config);

}  // namespace kavra::perf
