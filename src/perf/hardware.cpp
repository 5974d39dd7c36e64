#include "perf/hardware.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kavra::perf {

namespace {
uint64_t meminfo_mb(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      std::istringstream s(line.substr(key.size() + 1));
      uint64_t kb = 0;
      s >> kb;
      return kb / 1024;
    }
  }
  return 0;
}
}  // namespace

HardwareSnapshot hardware_snapshot() {
  HardwareSnapshot hw;
  hw.cpuThreads = std::thread::hardware_concurrency();
  hw.ramTotalMb = meminfo_mb("MemTotal");
  hw.ramFreeMb = meminfo_mb("MemAvailable");
  return hw;
}

std::optional<GpuInfo> choose_adapter(const PerfConfig& config, const std::vector<GpuInfo>& gpus) {
  if (config.gpu == GpuMode::Off || std::getenv("KAVRA_NO_GPU")) return std::nullopt;
  if (config.gpuIndex) {
    for (auto& g : gpus)
      if (g.index == *config.gpuIndex) return g;
    return std::nullopt;
  }
  std::optional<GpuInfo> best;
  for (auto& g : gpus) {
    auto discrete = [](const GpuInfo& x) { return x.vramMb >= 512; };
    if (!best || discrete(g) > discrete(*best) || (discrete(g) == discrete(*best) && g.vramMb >= best->vramMb))
      best = g;
  }
  return best;
}

}  // namespace kavra::perf
