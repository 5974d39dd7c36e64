#pragma once
// The performance settings: how hard the program may work on this computer.
// Loaded once at start-up from performance.json in the app data folder; every
// heavy job takes its own copy with perf_snapshot() when it starts.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace kavra::perf {

enum class GpuMode { Auto, Off };
enum class PerfLevel { Quiet, Balanced, Fast };

struct PerfConfig {
  GpuMode gpu = GpuMode::Auto;
  std::optional<uint32_t> gpuIndex;
  PerfLevel level = PerfLevel::Balanced;
  std::optional<uint64_t> memoryMb;
  uint32_t reserveThreads = 2;
  std::optional<bool> pauseOnBattery;
  std::vector<std::string> encoderOrder;
  bool operator==(const PerfConfig&) const = default;
};

const char* to_text(GpuMode m);
const char* to_text(PerfLevel l);

// Reads a record: missing keys take their defaults, unknown keys are skipped;
// a wrong type, an unknown `gpu`/`level` text or a duplicate key fails the whole
// record with the reader's reason.
std::expected<PerfConfig, std::string> perf_config_from_json(const Json& value);
// Parses the bytes of performance.json (only white space may follow the object).
std::expected<PerfConfig, std::string> parse_perf_config(std::string_view bytes);
Json perf_config_to_json(const PerfConfig& config);
// The file's exact text: two-space indentation, no line break at the end.
std::string serialize_perf_config(const PerfConfig& config);

// Start-up: reads performance.json from `data_dir` (none: the folder could not
// be resolved, settings then live in memory only). Never fails.
void load_perf_config(const std::optional<std::filesystem::path>& data_dir);
PerfConfig perf_snapshot();
// Replaces the whole record; fails with "We couldn't save the performance settings ({e})."
std::expected<void, std::string> save_perf_config(const PerfConfig& config);
// Changes part of the current record under the save lock, so a concurrent
// save of another part is never lost (the speed test uses it for encoderOrder).
std::expected<PerfConfig, std::string> update_perf_config(const std::function<void(PerfConfig&)>& change);

// Forgets the loaded settings and path (tests).
void reset_perf_config_for_tests();

}  // namespace kavra::perf
