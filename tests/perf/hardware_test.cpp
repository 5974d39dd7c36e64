/*
 * Checks how raw adapter data becomes a list of usable graphics cards, how one card is chosen from
 * that list, and how processor, memory, battery and DRM facts are read from text and folder trees.
 * The hardware_detail tests feed in made-up strings or a temporary folder, so their results don't
 * depend on the machine. The last test runs the registered command against the real computer, so
 * it can only check key names and ranges. One test changes the process environment and has to undo
 * that for the tests after it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "ipc/dispatcher.hpp"
#include "perf/hardware.hpp"
#include "support/temp_home.hpp"

namespace kavra::perf {
namespace {

namespace fs = std::filesystem;
using hardware_detail::RawAdapter;

// 64 bits wide, so a product such as 16384 * MiB (2^34) doesn't overflow as it would in 32 bits.
constexpr uint64_t MiB = 1ull << 20;

// Makes the parent folders first, because an ofstream doesn't create them. The unnamed stream
// closes at the end of its statement, so the text is on disk before the caller reads it.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(Adapters, SkippedPositionsStillCountAndMemoryDecidesIntegrated) {
  // The third field set to true drops the first entry, and the fourth set to false drops the
  // unreadable one. Both still use up a position, so the cards that remain are numbered 1, 3 and
  // 4.
  auto gpus = hardware_detail::adapters_from({
      {"Software rasteriser", 0, true},
      {"  Card A \n", 4096 * MiB},
      {"Unreadable", 8192 * MiB, false, false},
      {"Card B", 512 * MiB},
      {"Card C", 512 * MiB - 1},
  });
  ASSERT_EQ(gpus.size(), 3u);
  EXPECT_EQ(gpus[0].index, 1u);
  EXPECT_EQ(gpus[0].name, "Card A");
  EXPECT_EQ(gpus[0].vramMb, 4096u);
  EXPECT_FALSE(gpus[0].integrated);
  EXPECT_EQ(gpus[1].index, 3u);
  EXPECT_FALSE(gpus[1].integrated) << "exactly 512 MiB is discrete";
  EXPECT_EQ(gpus[2].index, 4u);
  // One byte short of 512 MiB rounds down to 511 and falls on the integrated side of the limit.
  EXPECT_EQ(gpus[2].vramMb, 511u);
  EXPECT_TRUE(gpus[2].integrated);
}

TEST(Adapters, ChoiceFollowsSettingsAndMemory) {
  const GpuInfo igpu{0, "Integrated", 128, true};
  const GpuInfo dgpu{1, "Discrete", 4096, false};
  const GpuInfo dgpu_same{2, "Discrete twin", 4096, false};
  const GpuInfo igpu_big{3, "Integrated, more memory", 500, true};
  PerfConfig pinned;
  pinned.gpuIndex = 0;
  PerfConfig pinned_missing;
  pinned_missing.gpuIndex = 7;
  PerfConfig off;
  off.gpu = GpuMode::Off;
  off.gpuIndex = 0;
  struct Case {
    const char* what;
    PerfConfig config;
    std::vector<GpuInfo> gpus;
    // The index field of the expected adapter, not its place in the list; empty means that the
    // processor does the work.
    std::optional<uint32_t> chosen;
  } cases[] = {
      {"no adapters", {}, {}, std::nullopt},
      {"discrete beats integrated", {}, {igpu, dgpu}, 1},
      {"discrete beats integrated, other order", {}, {dgpu, igpu}, 1},
      {"equal pair: the one enumerated last", {}, {dgpu, dgpu_same}, 2},
      {"more memory among integrated", {}, {igpu, igpu_big}, 3},
      {"pinned index wins over a better card", pinned, {igpu, dgpu}, 0},
      {"pinned index that no adapter has: processor", pinned_missing, {igpu, dgpu}, std::nullopt},
      {"off ignores the pin", off, {igpu, dgpu}, std::nullopt},
  };
  for (auto& c : cases) {
    auto got = choose_adapter(c.config, c.gpus);
    EXPECT_EQ(got ? std::optional(got->index) : std::nullopt, c.chosen) << c.what;
  }
}

TEST(Adapters, NoGpuVariableMeansProcessorWhateverItsValue) {
  // The presence of the variable decides, not its text, so even an empty value or "0" switches the
  // card off.
  for (const char* value : {"", "0", "1"}) {
    setenv("KAVRA_NO_GPU", value, 1);
    EXPECT_FALSE(choose_adapter(PerfConfig{}, {{0, "Discrete", 8192, false}})) << value;
    // The overload without a list has to agree, whatever cards this machine has.
    EXPECT_FALSE(choose_adapter(PerfConfig{})) << value;
  }
  // Left set, the variable would make later choose_adapter calls in this process answer with no
  // card.
  unsetenv("KAVRA_NO_GPU");
}

TEST(SystemFacts, ProcessorNameAndMemoryAreParsed) {
  // The first model name line wins and the blanks around its value are trimmed.
  EXPECT_EQ(hardware_detail::cpu_name_from_cpuinfo("processor\t: 0\nvendor_id\t: X\nmodel name\t:  AMD EPYC 9B14  \n"
                                                   "model name\t: second\n"),
            "AMD EPYC 9B14");
  EXPECT_EQ(hardware_detail::cpu_name_from_cpuinfo("processor\t: 0\nHardware\t: something\n"), "");
  // The values are in kB and come back divided by 1024: 16777216 gives 16384 and 1049600 gives
  // 1025. MemFree is only 1 kB, so reading it in place of MemAvailable would show up as 0.
  auto [total, avail] = hardware_detail::memory_from_meminfo(
      "MemTotal:       16777216 kB\nMemFree:  1 kB\nMemAvailable:    1049600 kB\n");
  EXPECT_EQ(total, 16384u);
  EXPECT_EQ(avail, 1025u);
  auto [none_total, none_avail] = hardware_detail::memory_from_meminfo("");
  EXPECT_EQ(none_total, 0u);
  EXPECT_EQ(none_avail, 0u);
}

// A supply that is online, USB included, outweighs a battery that says Discharging. A mains supply
// that is offline means battery power even when the battery is Full. With no charger listed, a
// battery counts only while it discharges.
TEST(SystemFacts, BatteryOnlyWhenNotOnMains) {
  struct Supply {
    // An empty online or status means that the loop below doesn't write that file at all.
    std::string name, type, online, status;
  };
  struct Case {
    const char* what;
    std::vector<Supply> supplies;
    bool on_battery;
  } cases[] = {
      {"desktop without supplies", {}, false},
      {"charger plugged in", {{"AC", "Mains", "1", ""}, {"BAT0", "Battery", "", "Charging"}}, false},
      {"charger pulled", {{"AC", "Mains", "0", ""}, {"BAT0", "Battery", "", "Discharging"}}, true},
      {"charger pulled, battery full", {{"AC", "Mains", "0", ""}, {"BAT0", "Battery", "", "Full"}}, true},
      {"USB-C charger", {{"ucsi", "USB", "1", ""}, {"BAT0", "Battery", "", "Discharging"}}, false},
      {"battery alone, discharging", {{"BAT1", "Battery", "", "Discharging"}}, true},
      {"a mouse battery on a desktop", {{"hid", "Battery", "", "Full"}}, false},
  };
  for (auto& c : cases) {
    // A new folder for each case, so supplies of one case can't be found by the next.
    kavra::test::TempDir temp;
    const fs::path& dir = temp.path();
    for (auto& s : c.supplies) {
      write(dir / s.name / "type", s.type + "\n");
      if (!s.online.empty()) write(dir / s.name / "online", s.online + "\n");
      if (!s.status.empty()) write(dir / s.name / "status", s.status + "\n");
    }
    EXPECT_EQ(hardware_detail::on_battery_from(dir), c.on_battery) << c.what;
  }
}

TEST(SystemFacts, DrmCardsStandInWhenThereIsNoVulkan) {
  kavra::test::TempDir temp;
  const fs::path& dir = temp.path();
  // Lays out one card as sysfs does: device/driver is a link whose target carries the driver's
  // name, and uevent holds the PCI id. An empty vram leaves the memory file out.
  auto card = [&](const std::string& name, const std::string& driver, const std::string& pci, const std::string& vram) {
    fs::create_directories(dir / "drivers" / driver);
    fs::create_directories(dir / name / "device");
    fs::create_directory_symlink(dir / "drivers" / driver, dir / name / "device" / "driver");
    write(dir / name / "device" / "uevent", "DRIVER=" + driver + "\nPCI_ID=" + pci + "\n");
    if (!vram.empty()) write(dir / name / "device" / "mem_info_vram_total", vram + "\n");
  };
  // This card is dropped from the result, yet the other two keep the indexes 1 and 2.
  card("card0", "simpledrm", "", "");
  card("card1", "amdgpu", "1002:73BF", std::to_string(16384 * MiB));
  // Without a memory file the card is taken as integrated, as the last check shows.
  card("card2", "i915", "8086:9A49", "");
  // A connector's entry also begins with "card1" but must not become a third adapter.
  fs::create_directories(dir / "card1-HDMI-A-1");
  auto gpus = hardware_detail::adapters_from(hardware_detail::drm_adapters(dir));
  ASSERT_EQ(gpus.size(), 2u);
  EXPECT_EQ(gpus[0].index, 1u);
  EXPECT_EQ(gpus[0].name, "amdgpu (1002:73BF)");
  EXPECT_EQ(gpus[0].vramMb, 16384u);
  EXPECT_FALSE(gpus[0].integrated);
  EXPECT_EQ(gpus[1].index, 2u);
  EXPECT_TRUE(gpus[1].integrated);
}

TEST(HardwareInfo, AnswersTheSnapshotOfThisComputer) {
  ipc::CommandRequest r;
  r.name = "hardware_info";
  auto answer = ipc::call_command_blocking(r);
  ASSERT_TRUE(answer) << answer.error();
  std::vector<std::string> keys;
  // Collected in the order of iteration, so the comparison checks the order of the keys as well as
  // their names.
  for (auto it = answer->begin(); it != answer->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"gpus", "cpuName", "cpuThreads", "ramTotalMb", "ramFreeMb", "onBattery"}));
  EXPECT_GE((*answer)["cpuThreads"].get<uint32_t>(), 1u);
  EXPECT_GT((*answer)["ramTotalMb"].get<uint64_t>(), 0u);
  EXPECT_LE((*answer)["ramFreeMb"].get<uint64_t>(), (*answer)["ramTotalMb"].get<uint64_t>());
  for (auto& g : (*answer)["gpus"]) EXPECT_EQ(g["name"].get<std::string>().find("llvmpipe"), std::string::npos);
}

}  // namespace
}  // namespace kavra::perf
