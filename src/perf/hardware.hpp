#pragma once
// The computer as the program sees it: graphics adapters, processor, memory, power.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "perf/perf_config.hpp"

namespace kavra::perf {

struct GpuInfo {
  uint32_t index = 0;
  std::string name;
  uint64_t vramMb = 0;
  bool integrated = false;
};

struct HardwareSnapshot {
  std::vector<GpuInfo> gpus;
  std::string cpuName;
  uint32_t cpuThreads = 0;
  uint64_t ramTotalMb = 0;
  uint64_t ramFreeMb = 0;
  bool onBattery = false;
};

HardwareSnapshot hardware_snapshot();
// The adapter for AI work, or none (processor).
std::optional<GpuInfo> choose_adapter(const PerfConfig& config, const std::vector<GpuInfo>& gpus);

}  // namespace kavra::perf
