/*
 * Gathers what the computer has, from Vulkan and the kernel's text files, and picks the graphics
 * adapter to use. The parsers take text or a folder as arguments, and hardware_snapshot feeds them
 * the real ones. Adapters and the processor name are found once per process and shared by later
 * snapshots; memory, thread count and battery state are read anew each time. Vulkan is asked
 * first, and the DRM folder only when no Vulkan list could be had. Both give raw adapters that
 * pass through the same filter before choose_adapter sees them.
 */
#include "perf/hardware.hpp"

#include <dlfcn.h>
#include <sched.h>
#include <vulkan/vulkan_core.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

namespace kavra::perf {

namespace fs = std::filesystem;

Json to_json(const GpuInfo& gpu) {
  Json j = Json::object();
  j["index"] = gpu.index;
  j["name"] = gpu.name;
  j["vramMb"] = gpu.vramMb;
  j["integrated"] = gpu.integrated;
  return j;
}

Json to_json(const HardwareSnapshot& hw) {
  Json j = Json::object();
  j["gpus"] = Json::array();
  for (auto& g : hw.gpus) j["gpus"].push_back(to_json(g));
  j["cpuName"] = hw.cpuName;
  j["cpuThreads"] = hw.cpuThreads;
  j["ramTotalMb"] = hw.ramTotalMb;
  j["ramFreeMb"] = hw.ramFreeMb;
  j["onBattery"] = hw.onBattery;
  return j;
}

namespace hardware_detail {

namespace {
std::string trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

// A file that can't be opened reads as empty text, which the callers take as a missing fact.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

// The index is the position in the raw list, so skipping an adapter leaves a gap and doesn't
// renumber the rest; choose_adapter matches a pinned index against it. The shift turns bytes into
// MiB, and less than kDiscreteVramBytes marks the adapter as integrated.
std::vector<GpuInfo> adapters_from(const std::vector<RawAdapter>& raw) {
  std::vector<GpuInfo> out;
  for (size_t i = 0; i < raw.size(); ++i) {
    const RawAdapter& a = raw[i];
    if (!a.readable || a.software) continue;
    out.push_back(GpuInfo{static_cast<uint32_t>(i), trim(a.name), a.dedicated_bytes >> 20,
                          a.dedicated_bytes < kDiscreteVramBytes});
  }
  return out;
}

// Takes the first matching line, as the file can repeat the name for each processor. The part
// before the colon is trimmed because it is padded. Without such a line the name is empty.
std::string cpu_name_from_cpuinfo(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && trim(line.substr(0, colon)) == "model name")
      return trim(line.substr(colon + 1));
    pos = end + 1;
  }
  return {};
}

// Each field is searched from the start, so their order doesn't matter. 16384000 kB becomes 16000;
// a field that is missing or not a number gives 0.
std::pair<uint64_t, uint64_t> memory_from_meminfo(std::string_view text) {
  auto field_mb = [&](std::string_view key) -> uint64_t {
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(pos, end - pos);
      // The colon right after the key keeps longer names with the same beginning from matching.
      if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
        std::istringstream s{std::string(line.substr(key.size() + 1))};
        uint64_t kib = 0;
        std::string unit;
        if (!(s >> kib)) return 0;
        s >> unit;
        uint64_t bytes = unit == "kB" || unit.empty() ? kib * 1024 : kib;
        return bytes >> 20;
      }
      pos = end + 1;
    }
    return 0;
  };
  return {field_mb("MemTotal"), field_mb("MemAvailable")};
}

// An online supply outweighs a discharging battery. Without either, an offline mains supply next
// to a battery still means battery power. USB supplies count only when online, because an unused
// port doesn't show that the computer is unplugged. A missing or empty folder gives false.
bool on_battery_from(const fs::path& dir) {
  std::error_code ec;
  bool mains_seen = false, mains_online = false, battery_seen = false, discharging = false;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string type = trim(read_text(it->path() / "type"));
    if (type == "Mains" || type == "USB") {
      if (type == "Mains") mains_seen = true;
      if (trim(read_text(it->path() / "online")) == "1") mains_online = true;
    } else if (type == "Battery") {
      battery_seen = true;
      if (trim(read_text(it->path() / "status")) == "Discharging") discharging = true;
    }
  }
  if (mains_online) return false;
  if (discharging) return true;
  return mains_seen && battery_seen;
}

std::vector<RawAdapter> drm_adapters(const fs::path& drm_dir) {
  static const std::regex card(R"(card(\d+))");
  std::vector<std::pair<int, fs::path>> cards;
  std::error_code ec;
  for (auto it = fs::directory_iterator(drm_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::smatch m;
    std::string name = it->path().filename().string();
    // The whole name must match, so connector entries such as card0-HDMI-A-1 are left out.
    if (std::regex_match(name, m, card)) cards.emplace_back(std::stoi(m[1]), it->path());
  }
  // Directory order is arbitrary, and the position here becomes the adapter index. Sorting by
  // number puts card2 before card10.
  std::sort(cards.begin(), cards.end());
  // Firmware framebuffers and virtual test devices draw with the processor.
  static const std::vector<std::string> software = {"simpledrm", "vkms", "vgem", "efidrm", "vesadrm", "ofdrm"};
  std::vector<RawAdapter> out;
  for (auto& [n, path] : cards) {
    RawAdapter a;
    fs::path device = path / "device";
    std::string driver = fs::read_symlink(device / "driver", ec).filename().string();
    if (ec) driver.clear();
    std::string pci;
    std::istringstream uevent(read_text(device / "uevent"));
    for (std::string line; std::getline(uevent, line);)
      if (line.starts_with("PCI_ID=")) pci = line.substr(7);
    // Without a driver link the folder name stands in; the PCI id tells different models with one
    // driver apart.
    a.name = driver.empty() ? path.filename().string() : driver;
    if (!pci.empty()) a.name += " (" + pci + ")";
    std::string vram = trim(read_text(device / "mem_info_vram_total"));
    if (!vram.empty()) a.dedicated_bytes = std::strtoull(vram.c_str(), nullptr, 10);
    a.software = std::find(software.begin(), software.end(), driver) != software.end();
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace hardware_detail

namespace {

using hardware_detail::RawAdapter;

// The Vulkan device list through the system's loader, opened at run time so the
// program also starts on a machine without one. nullopt: no loader or instance.
std::optional<std::vector<RawAdapter>> vulkan_adapters() {
  void* lib = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return std::nullopt;
  auto get_proc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(lib, "vkGetInstanceProcAddr"));
  std::optional<std::vector<RawAdapter>> result;
  // Only global functions can be looked up without an instance; the others are fetched once it
  // exists.
  auto create = get_proc ? reinterpret_cast<PFN_vkCreateInstance>(get_proc(nullptr, "vkCreateInstance")) : nullptr;
  VkInstance instance = VK_NULL_HANDLE;
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Kavra Rozovav";
  app.apiVersion = VK_API_VERSION_1_0;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  if (create && create(&info, nullptr, &instance) == VK_SUCCESS) {
    auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(get_proc(instance, "vkDestroyInstance"));
    auto enumerate =
        reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(get_proc(instance, "vkEnumeratePhysicalDevices"));
    auto props =
        reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(get_proc(instance, "vkGetPhysicalDeviceProperties"));
    auto memory = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(
        get_proc(instance, "vkGetPhysicalDeviceMemoryProperties"));
    uint32_t count = 0;
    if (enumerate && props && memory && enumerate(instance, &count, nullptr) == VK_SUCCESS) {
      std::vector<VkPhysicalDevice> devices(count);
      // The first call gave the count, this one fills the list. VK_INCOMPLETE is positive and
      // passes too; count then holds how many were written, so the resize drops unused entries.
      if (count == 0 || enumerate(instance, &count, devices.data()) >= VK_SUCCESS) {
        devices.resize(count);
        // Set only once enumeration has worked. An empty list is still an answer and keeps
        // slow_facts from trying the DRM folder.
        result.emplace();
        for (VkPhysicalDevice d : devices) {
          VkPhysicalDeviceProperties p{};
          props(d, &p);
          VkPhysicalDeviceMemoryProperties m{};
          memory(d, &m);
          RawAdapter a;
          a.name = std::string(p.deviceName, strnlen(p.deviceName, sizeof p.deviceName));
          a.software = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
          // An integrated adapter's device-local heap is borrowed system memory,
          // not memory of its own. Otherwise the largest device-local heap: a
          // second, host-visible window onto the same memory is not extra.
          if (p.deviceType != VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU)
            for (uint32_t h = 0; h < m.memoryHeapCount; ++h)
              if (m.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
                a.dedicated_bytes = std::max<uint64_t>(a.dedicated_bytes, m.memoryHeaps[h].size);
          result->push_back(std::move(a));
        }
      }
    }
    if (destroy) destroy(instance, nullptr);
  }
  // The loader stays open: drivers may have left threads or handlers behind.
  return result;
}

std::string read_file_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct SlowFacts {
  std::vector<GpuInfo> gpus;
  std::string cpu_name;
};

// Runs the costly lookups once; threads that arrive meanwhile wait in call_once. An adapter added
// later isn't seen.
const SlowFacts& slow_facts() {
  static std::once_flag once;
  static SlowFacts facts;
  std::call_once(once, [] {
    auto raw = vulkan_adapters();
    if (!raw) raw = hardware_detail::drm_adapters("/sys/class/drm");
    facts.gpus = hardware_detail::adapters_from(*raw);
    facts.cpu_name = hardware_detail::cpu_name_from_cpuinfo(read_file_text("/proc/cpuinfo"));
  });
  return facts;
}

}  // namespace

// Counts the processors in the affinity mask, which can be fewer than the machine has; a failed
// call gives 4.
uint32_t processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  return n > 0 ? static_cast<uint32_t>(n) : 4;
}

HardwareSnapshot hardware_snapshot() {
  const SlowFacts& slow = slow_facts();
  HardwareSnapshot hw;
  hw.gpus = slow.gpus;
  hw.cpuName = slow.cpu_name;
  auto [total, avail] = hardware_detail::memory_from_meminfo(read_file_text("/proc/meminfo"));
  hw.ramTotalMb = total;
  hw.ramFreeMb = avail;
  hw.cpuThreads = processor_count();
  hw.onBattery = hardware_detail::on_battery_from("/sys/class/power_supply");
  return hw;
}

// KAVRA_NO_GPU works by being set at all, even to an empty value.
std::optional<GpuInfo> choose_adapter(const PerfConfig& config, const std::vector<GpuInfo>& gpus) {
  if (config.gpu == GpuMode::Off || std::getenv("KAVRA_NO_GPU")) return std::nullopt;
  if (config.gpuIndex) {
    for (auto& g : gpus)
      if (g.index == *config.gpuIndex) return g;
    return std::nullopt;  // a pinned adapter that is gone means the processor, not another card
  }
  // Pairs compare left to right, so a discrete adapter with 4096 MB beats an integrated one with
  // 8192 MB, and memory decides only between adapters of the same kind.
  const GpuInfo* best = nullptr;
  for (auto& g : gpus) {
    // >= so that among equals the one enumerated last wins.
    if (!best || std::pair(!g.integrated, g.vramMb) >= std::pair(!best->integrated, best->vramMb)) best = &g;
  }
  return best ? std::optional<GpuInfo>(*best) : std::nullopt;
}

// Checks the switches before the other overload does, so that no snapshot is taken and no driver
// loaded when the answer is no adapter.
std::optional<GpuInfo> choose_adapter(const PerfConfig& config) {
  if (config.gpu == GpuMode::Off || std::getenv("KAVRA_NO_GPU")) return std::nullopt;
  return choose_adapter(config, hardware_snapshot().gpus);
}

}  // namespace kavra::perf
