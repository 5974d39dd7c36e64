#pragma once
// The computer as the program sees it: graphics adapters, processor, memory,
// power; and the adapter AI work runs on.
//
// The adapter list and the processor name are read once per process (the first
// hardware_snapshot; callers arriving meanwhile wait); memory, processor count
// and power are read fresh on every call. Nothing here fails: facts that cannot
// be read are empty, 0 or false. Callable from any thread.
//
// Adapters come from the Vulkan device list (its device numbers are the
// `index`, the number the speech engine's Vulkan back end takes too); CPU
// devices such as a software rasteriser are skipped but use up their position.
// Without a Vulkan loader the DRM cards under /sys/class/drm stand in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "perf/perf_config.hpp"
#include "util/json.hpp"

namespace kavra::perf {

// Below this much dedicated video memory an adapter counts as integrated.
inline constexpr uint64_t kDiscreteVramBytes = 512ull << 20;

struct GpuInfo {
  uint32_t index = 0;  // position in the enumeration, skipped positions counted
  std::string name;
  uint64_t vramMb = 0;  // dedicated video memory, rounded down
  bool integrated = false;
};

struct HardwareSnapshot {
  std::vector<GpuInfo> gpus;
  std::string cpuName;
  uint32_t cpuThreads = 0;  // never 0: 4 when the system reports none
  uint64_t ramTotalMb = 0;
  uint64_t ramFreeMb = 0;
  bool onBattery = false;
};

Json to_json(const GpuInfo& gpu);
Json to_json(const HardwareSnapshot& hw);

HardwareSnapshot hardware_snapshot();
// Logical processors this process may run on (4 when the system reports 0).
uint32_t processor_count();

// The adapter for AI work under these settings (a fresh snapshot), or none for
// the processor: "off" or KAVRA_NO_GPU (any value) give none; a pinned
// `gpuIndex` gives that adapter or none; otherwise discrete before integrated,
// then the most video memory, and among equals the one enumerated last.
std::optional<GpuInfo> choose_adapter(const PerfConfig& config);
// The same choice over a given adapter list.
std::optional<GpuInfo> choose_adapter(const PerfConfig& config, const std::vector<GpuInfo>& gpus);

// The pieces, exposed so they can be checked against made-up machines.
namespace hardware_detail {
// One device as an enumeration yields it; `software` devices are skipped.
struct RawAdapter {
  std::string name;
  uint64_t dedicated_bytes = 0;
  bool software = false;
  bool readable = true;  // false: its description could not be read
};
std::vector<GpuInfo> adapters_from(const std::vector<RawAdapter>& raw);
// The first "model name" line of /proc/cpuinfo, trimmed; empty without one.
std::string cpu_name_from_cpuinfo(std::string_view text);
// MemTotal and MemAvailable of /proc/meminfo in MiB (0 when absent).
std::pair<uint64_t, uint64_t> memory_from_meminfo(std::string_view text);
// True only when the power supplies say the computer is not on mains power.
bool on_battery_from(const std::filesystem::path& power_supply_dir);
// DRM cards (card0, card1, …) of a /sys/class/drm folder.
std::vector<RawAdapter> drm_adapters(const std::filesystem::path& drm_dir);
}  // namespace hardware_detail

}  // namespace kavra::perf
