/*
 * Checks the performance settings from their JSON text to their use: parsing and writing, loading
 * and saving through a shared copy in memory, and working out threads, jobs and memory. Parsing is
 * all or nothing: one bad value refuses the whole text, and loading then falls back to the
 * defaults. The copy in memory belongs to the process, so the fixture resets it before and after
 * each store test. Those tests call load_perf_config with the folder first, as saving takes no
 * path of its own.
 */
#include "perf/perf_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "perf/effective.hpp"
#include "util/atomic_write.hpp"
#include "support/temp_home.hpp"

namespace kavra::perf {
namespace {

TEST(PerfConfigFile, ReadsOnlyWhollyValidFiles) {
  PerfConfig fast;
  fast.level = PerfLevel::Fast;
  PerfConfig off;
  off.gpu = GpuMode::Off;
  struct Case {
    const char* text;
    std::optional<PerfConfig> expect;  // none: refused (defaults are used)
  };
  // Unknown keys are ignored and absent ones keep their defaults, but a repeated key, a wrong type
  // or text after the object refuses everything. 4294967296 is 2^32, one more than 32 bits can
  // hold. Blank space after the object is allowed.
  const std::vector<Case> cases = {
      {"{}", PerfConfig{}},
      {R"({"level":"fast"})", fast},
      {R"({"gpu":"off","future":{"x":1}})", off},
      {R"({"reserveThreads":4,"level":"turbo"})", std::nullopt},
      {R"({"gpuIndex":-1})", std::nullopt},
      {R"({"reserveThreads":null})", std::nullopt},
      {R"({"reserveThreads":2.5})", std::nullopt},
      {R"({"reserveThreads":4294967296})", std::nullopt},
      {R"({"level":"fast","level":"quiet"})", std::nullopt},
      {R"({"level":"fast"} x)", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {"[]", std::nullopt},
      {"{}\n  \t", PerfConfig{}},
  };
  for (auto& c : cases) {
    auto parsed = parse_perf_config(c.text);
    EXPECT_EQ(parsed.has_value(), c.expect.has_value()) << c.text;
    // A mismatch is already reported above; reading an empty optional here would be undefined
    // behaviour.
    if (parsed && c.expect) {
      EXPECT_EQ(*parsed, *c.expect) << c.text;
    }
  }
}

TEST(PerfConfigFile, WritesAllSevenKeysInTheFileLayout) {
  PerfConfig c;
  // The whole text is compared: key order, two-space indent, null for unset values and no newline
  // at the end.
  EXPECT_EQ(serialize_perf_config(c),
            "{\n  \"gpu\": \"auto\",\n  \"gpuIndex\": null,\n  \"level\": \"balanced\",\n  \"memoryMb\": null,\n"
            "  \"reserveThreads\": 2,\n  \"pauseOnBattery\": null,\n  \"encoderOrder\": []\n}");
  c.encoderOrder = {"libx264", "mpeg4"};
  // A list with entries spreads over several lines, one entry on each, unlike the empty list
  // above.
  EXPECT_NE(serialize_perf_config(c).find("\"encoderOrder\": [\n    \"libx264\",\n    \"mpeg4\"\n  ]\n}"),
            std::string::npos);
}

struct PerfStore : ::testing::Test {
  // A member is built before SetUp and destroyed after TearDown, so the store is reset while the
  // folder still exists.
  test::TempHome home;
  void SetUp() override { reset_perf_config_for_tests(); }
  void TearDown() override { reset_perf_config_for_tests(); }
};

TEST_F(PerfStore, MissingFileGivesDefaultsAndTheFirstSaveCreatesIt) {
  load_perf_config(home.data());
  EXPECT_EQ(perf_snapshot(), PerfConfig{});
  // Loading alone must not create the file.
  EXPECT_FALSE(std::filesystem::exists(home.data() / "performance.json"));
  PerfConfig c;
  c.gpu = GpuMode::Off;
  ASSERT_TRUE(save_perf_config(c));
  EXPECT_EQ(*parse_perf_config(*read_file(home.data() / "performance.json")), c);
}

TEST_F(PerfStore, DamagedFileGivesDefaultsAndIsLeftAlone) {
  std::filesystem::create_directories(home.data());
  // The object itself is valid and asks for Fast, so a parser that stopped at its closing brace
  // would give the wrong level below.
  std::ofstream(home.data() / "performance.json") << R"({"level":"fast"} trailing)";
  load_perf_config(home.data());
  EXPECT_EQ(perf_snapshot(), PerfConfig{});
  EXPECT_EQ(*read_file(home.data() / "performance.json"), R"({"level":"fast"} trailing)");
}

TEST_F(PerfStore, PartialUpdatesDoNotLoseAnotherSave) {
  load_perf_config(home.data());
  PerfConfig user;
  user.level = PerfLevel::Quiet;
  ASSERT_TRUE(save_perf_config(user));
  // The callback edits the current settings, so Quiet from the save just before survives although
  // only encoderOrder is set here.
  ASSERT_TRUE(update_perf_config([](PerfConfig& c) { c.encoderOrder = {"libx264"}; }));
  PerfConfig now = perf_snapshot();
  EXPECT_EQ(now.level, PerfLevel::Quiet);
  EXPECT_EQ(now.encoderOrder, std::vector<std::string>{"libx264"});
}

TEST_F(PerfStore, FailedSaveKeepsThePreviousSettings) {
  // The settings file's place is taken by a folder: the write cannot succeed.
  std::filesystem::create_directories(home.data() / "performance.json" / "x");
  load_perf_config(home.data());
  PerfConfig c;
  c.level = PerfLevel::Fast;
  auto saved = save_perf_config(c);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("We couldn't save the performance settings (")) << saved.error();
  // Fast must not show in memory after a failed write, or the running program would disagree with
  // the disk.
  EXPECT_EQ(perf_snapshot(), PerfConfig{});
}

TEST(JobThreads, FollowsTheLevelTable) {
  struct Case {
    PerfLevel level;
    uint32_t reserve, processors, threads, jobs;
  };
  // The reserve comes off first: Balanced with 8 processors and 2 reserved gets 6 threads, and
  // Quiet gets half of those, 3. Threads stop at 4, 8 and 16 for the three levels and don't fall
  // below 1, even with 8 reserved out of 4. A processor count of 0 gives 2 threads. The jobs
  // follow the level alone.
  for (auto c : std::vector<Case>{{PerfLevel::Quiet, 2, 8, 3, 1},
                                  {PerfLevel::Balanced, 2, 8, 6, 2},
                                  {PerfLevel::Fast, 2, 8, 6, 3},
                                  {PerfLevel::Quiet, 2, 32, 4, 1},
                                  {PerfLevel::Balanced, 2, 32, 8, 2},
                                  {PerfLevel::Fast, 2, 64, 16, 3},
                                  {PerfLevel::Balanced, 8, 4, 1, 2},
                                  {PerfLevel::Quiet, 2, 2, 1, 1},
                                  {PerfLevel::Balanced, 2, 0, 2, 2}}) {
    PerfConfig config;
    config.level = c.level;
    config.reserveThreads = c.reserve;
    auto got = job_threads(config, c.processors);
    EXPECT_EQ(got.threads, c.threads) << c.processors << " " << c.reserve;
    EXPECT_EQ(got.jobs, c.jobs);
  }
}

TEST(MemoryBudget, ClampsToTheComputer) {
  PerfConfig c;
  // With no setting the budget is half the memory, and 2048 when the total is unknown (0).
  EXPECT_EQ(memory_budget_mb(c, 16384), 8192u);
  EXPECT_EQ(memory_budget_mb(c, 8192), 4096u);
  EXPECT_EQ(memory_budget_mb(c, 0), 2048u);
  c.memoryMb = 1000;
  // A setting is moved into range, not refused: 1000 rises to 2048, and below 30000 on a 32768
  // computer drops to 28672, which leaves 4096 free.
  EXPECT_EQ(memory_budget_mb(c, 16384), 2048u);
  c.memoryMb = 30000;
  EXPECT_EQ(memory_budget_mb(c, 32768), 28672u);
}

}  // namespace
}  // namespace kavra::perf
