/*
 * Works out concrete limits from the performance settings and the hardware, and gathers them in
 * one JSON record. The limits depend only on the arguments given; the two engine texts are shared
 * state, each behind its own mutex and handed out as copies. Until a text is set, the record
 * carries null for it.
 */
#include "perf/effective.hpp"

#include <algorithm>
#include <mutex>

#include "perf/hardware.hpp"

namespace kavra::perf {

// With 12 processors and 2 reserved, 10 are free: Quiet halves them to 5 and caps at 4, Fast gives
// 10, the default level 8. The reserve is compared before subtracting because unsigned numbers
// would wrap; at least one thread remains.
JobThreads job_threads(const PerfConfig& config, uint32_t processors) {
  if (processors == 0) processors = 4;
  uint32_t free = processors >= config.reserveThreads ? processors - config.reserveThreads : 0;
  free = std::max<uint32_t>(free, 1);
  switch (config.level) {
    case PerfLevel::Quiet: return {std::min<uint32_t>(std::max<uint32_t>(free / 2, 1), 4), 1};
    case PerfLevel::Fast: return {std::min<uint32_t>(free, 16), 3};
    default: return {std::min<uint32_t>(free, 8), 2};
  }
}

uint32_t system_processors() { return processor_count(); }

// For 16384 MB the default is 8192 and a larger wish stops at 12288, leaving 4096 for the rest of
// the computer. Unknown memory counts as 4096, which gives 2048.
uint64_t memory_budget_mb(const PerfConfig& config, uint64_t ram_total_mb) {
  uint64_t total = std::max<uint64_t>(ram_total_mb, 4096);
  uint64_t wanted = config.memoryMb ? *config.memoryMb : total / 2;
  uint64_t ceiling = std::max<uint64_t>(total - 4096, 2048);
  return wanted < 2048 ? 2048 : std::min(wanted, ceiling);
}

bool effective_pause_on_battery(const PerfConfig& config) {
  return config.pauseOnBattery ? *config.pauseOnBattery : config.level == PerfLevel::Quiet;
}

namespace {
std::mutex engine_lock;
std::optional<std::string> ai_engine_text;
std::mutex captions_lock;
std::optional<std::string> captions_engine_text;
}  // namespace

void set_ai_engine(const std::string& text) {
  std::lock_guard g(engine_lock);
  ai_engine_text = text;
}
std::optional<std::string> ai_engine() {
  std::lock_guard g(engine_lock);
  return ai_engine_text;
}
void reset_engines_for_tests() {
  {
    std::lock_guard g(engine_lock);
    ai_engine_text.reset();
  }
  std::lock_guard g(captions_lock);
  captions_engine_text.reset();
}
void set_captions_engine(const std::string& text) {
  std::lock_guard g(captions_lock);
  captions_engine_text = text;
}
std::optional<std::string> captions_engine() {
  std::lock_guard g(captions_lock);
  return captions_engine_text;
}

Json effective_perf(const PerfConfig& config) {
  auto [threads, jobs] = job_threads(config, system_processors());
  HardwareSnapshot hw = hardware_snapshot();
  // Chosen from the snapshot already taken, so no second one is needed.
  auto adapter = choose_adapter(config, hw.gpus);
  Json j = Json::object();
  j["config"] = perf_config_to_json(config);
  j["threads"] = threads;
  j["maxJobs"] = jobs;
  j["memoryBudgetMb"] = memory_budget_mb(config, hw.ramTotalMb);
  j["pauseOnBattery"] = effective_pause_on_battery(config);
  j["activeGpu"] = adapter ? Json(adapter->name) : Json(nullptr);
  j["gpuAi"] = true;
  auto ai = ai_engine();
  j["aiEngine"] = ai ? Json(*ai) : Json(nullptr);
  auto cap = captions_engine();
  j["captionsEngine"] = cap ? Json(*cap) : Json(nullptr);
  return j;
}

}  // namespace kavra::perf
