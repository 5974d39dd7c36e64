/*
 * Checks how stored performance settings turn into the values the program works with, and how the
 * commands read and replace them. The calculations are tested as plain functions with the
 * processor count and memory passed in, so the tables hold on any machine. The command tests go
 * through the dispatcher and compare the reply, the settings in memory and the file on disk. Those
 * settings and the engine notes are shared by the whole process, so the fixture clears them before
 * and after each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "ipc/dispatcher.hpp"
#include "perf/effective.hpp"
#include "perf/perf_config.hpp"
#include "support/temp_home.hpp"
#include "util/atomic_write.hpp"

namespace kavra::perf {
namespace {

namespace fs = std::filesystem;

PerfConfig with(PerfLevel level, uint32_t reserve = 2) {
  PerfConfig c;
  c.level = level;
  c.reserveThreads = reserve;
  return c;
}

TEST(JobThreads, FollowLevelProcessorsAndReserve) {
  using enum PerfLevel;
  struct Case {
    uint32_t processors, reserve;
    PerfLevel level;
    uint32_t threads, jobs;
  } cases[] = {
      {8, 2, Quiet, 3, 1},   {8, 2, Balanced, 6, 2}, {8, 2, Fast, 6, 3},
      {32, 2, Quiet, 4, 1},  {32, 2, Balanced, 8, 2}, {32, 2, Fast, 16, 3},
      {2, 2, Quiet, 1, 1},   {2, 2, Balanced, 1, 2},  {2, 2, Fast, 1, 3},
      {4, 8, Quiet, 1, 1},   {4, 8, Balanced, 1, 2},  {4, 8, Fast, 1, 3},
      {64, 2, Fast, 16, 3},  {0, 2, Balanced, 2, 2},  {0, 0, Fast, 4, 3},
      {3, 0, Quiet, 1, 1},
  };
  for (auto& c : cases) {
    auto got = job_threads(with(c.level, c.reserve), c.processors);
    EXPECT_EQ(got.threads, c.threads) << c.processors << " processors, reserve " << c.reserve << ", " << to_text(c.level);
    EXPECT_EQ(got.jobs, c.jobs) << c.processors << " processors, " << to_text(c.level);
  }
}

TEST(MemoryBudget, HalfOfMemoryWithinFloorAndCeiling) {
  struct Case {
    std::optional<uint64_t> wanted;
    uint64_t ram, budget;
  } cases[] = {
      {std::nullopt, 16384, 8192}, {std::nullopt, 8192, 4096}, {std::nullopt, 4096, 2048},
      {std::nullopt, 2000, 2048},  {std::nullopt, 0, 2048},     {1000, 16384, 2048},
      {30000, 32768, 28672},       {6000, 8192, 4096},          {3000, 16384, 3000},
  };
  for (auto& c : cases) {
    PerfConfig config;
    config.memoryMb = c.wanted;
    EXPECT_EQ(memory_budget_mb(config, c.ram), c.budget) << c.ram << " MiB, wanted " << c.wanted.value_or(0);
  }
}

// The setting has three states: unset pauses on Quiet only, while an explicit true or false
// overrides the level in either direction.
TEST(BatteryRule, UnsetFollowsTheLevel) {
  PerfConfig quiet = with(PerfLevel::Quiet);
  EXPECT_TRUE(effective_pause_on_battery(quiet));
  EXPECT_FALSE(effective_pause_on_battery(with(PerfLevel::Balanced)));
  quiet.pauseOnBattery = false;
  EXPECT_FALSE(effective_pause_on_battery(quiet));
  PerfConfig fast = with(PerfLevel::Fast);
  fast.pauseOnBattery = true;
  EXPECT_TRUE(effective_pause_on_battery(fast));
}

class PerfCommands : public ::testing::Test {
 protected:
  // Reset comes before the load, so each test starts from defaults bound to its own empty folder.
  void SetUp() override {
    dir_ = temp_.path();
    reset_perf_config_for_tests();
    reset_engines_for_tests();
    load_perf_config(dir_);
  }
  // The folder is removed with the fixture after this, so the shared settings must stop pointing
  // at it first.
  void TearDown() override {
    reset_perf_config_for_tests();
    reset_engines_for_tests();
  }
  static ipc::CommandResult call(const std::string& name, Json args) {
    ipc::CommandRequest r;
    r.name = name;
    r.payload = std::move(args);
    return ipc::call_command_blocking(std::move(r));
  }
  kavra::test::TempDir temp_;
  fs::path dir_;
};

TEST_F(PerfCommands, SetReplacesTheWholeRecordAndAnswersItsEffectiveValues) {
  // Level and reserve both differ from the defaults, so either one surviving the next call would
  // show up below.
  PerfConfig earlier = with(PerfLevel::Quiet, 6);
  ASSERT_TRUE(save_perf_config(earlier));
  auto answer = call("set_perf_config", {{"config", {{"gpu", "off"}}}});
  ASSERT_TRUE(answer) << answer.error();
  std::vector<std::string> keys;
  for (auto it = answer->begin(); it != answer->end(); ++it) keys.push_back(it.key());
  // The order of the fields is part of the check, not just their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"config", "threads", "maxJobs", "memoryBudgetMb", "pauseOnBattery",
                                            "activeGpu", "gpuAi", "aiEngine", "captionsEngine"}));
  // The fields left out of the request come back as defaults and not as the earlier values: only
  // gpu is set here.
  EXPECT_EQ((*answer)["config"], perf_config_to_json([] {
              PerfConfig c;
              c.gpu = GpuMode::Off;
              return c;
            }()));
  // Two jobs and no pause on battery are what Balanced gives; the Quiet saved before would give 1
  // and true.
  EXPECT_EQ((*answer)["maxJobs"], 2);
  EXPECT_EQ((*answer)["pauseOnBattery"], false);
  EXPECT_TRUE((*answer)["activeGpu"].is_null());
  // This stays true with gpu off, so it isn't derived from that setting.
  EXPECT_EQ((*answer)["gpuAi"], true);
  // Memory differs between machines, so only the floor can be checked.
  EXPECT_GE((*answer)["memoryBudgetMb"].get<uint64_t>(), 2048u);
  auto file = read_file(dir_ / "performance.json");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, serialize_perf_config(perf_snapshot()));
  EXPECT_EQ(perf_snapshot().gpu, GpuMode::Off);
  EXPECT_EQ(perf_snapshot().reserveThreads, 2u);
}

TEST_F(PerfCommands, BadRecordIsRefusedAndNothingIsSaved) {
  // Level names are case-sensitive, null doesn't stand for a default, and the record must be an
  // object. A missing record is refused with the same opening words.
  for (Json bad : {Json{{"level", "Fast"}}, Json{{"reserveThreads", nullptr}}, Json("fast")}) {
    auto answer = call("set_perf_config", {{"config", bad}});
    ASSERT_FALSE(answer) << bad.dump();
    EXPECT_TRUE(answer.error().starts_with("invalid args `config` for command `set_perf_config`: ")) << answer.error();
  }
  auto missing = call("set_perf_config", Json::object());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("invalid args `config` for command `set_perf_config`: ")) << missing.error();
  // The folder began empty, so a file here could only come from one of the refused calls.
  EXPECT_FALSE(fs::exists(dir_ / "performance.json"));
}

TEST_F(PerfCommands, ReadsCurrentSettingsAndTheLastEnginePlacement) {
  ASSERT_TRUE(save_perf_config(with(PerfLevel::Fast)));
  auto before = call("perf_config", Json::object());
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)["config"]["level"], "fast");
  EXPECT_EQ((*before)["maxJobs"], 3);
  // The expected count is worked out for the machine running the test, since the command uses the
  // real processor count.
  EXPECT_EQ((*before)["threads"], job_threads(with(PerfLevel::Fast), system_processors()).threads);
  EXPECT_TRUE((*before)["aiEngine"].is_null());
  set_ai_engine("graphics card (DirectML) for 120 of 130 steps, the rest on the processor");
  set_captions_engine("processor");
  // Saving settings after the engine notes are set shows that a save doesn't clear them: they are
  // kept apart from the record.
  ASSERT_TRUE(save_perf_config(with(PerfLevel::Quiet)));
  auto after = call("perf_config", Json::object());
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["aiEngine"], "graphics card (DirectML) for 120 of 130 steps, the rest on the processor");
  EXPECT_EQ((*after)["captionsEngine"], "processor");
  EXPECT_EQ((*after)["pauseOnBattery"], true);
}

}  // namespace
}  // namespace kavra::perf
