/*
 * Checks the encoder speed test, from its labels and ranking to the full command that measures,
 * reports and saves. The full run encodes for real, with graphics cards switched off and a fake
 * HEVC encoder listed, so that one candidate fails in a known way. Its reply, its progress events,
 * the saved settings and the temporary folder are then compared with each other. Encoder and
 * performance settings outlive a single test, so the tests reset them before use and put them back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/speed_test.hpp"
#include "media_fixtures.hpp"
#include "perf/perf_config.hpp"
#include "util/atomic_write.hpp"

namespace kavra::media {
namespace {

using testing::NoFfmpeg;
using testing::ScopedEnv;
using testing::TempDir;

// The label follows the kind of encoder and not the codec, so h264 and hevc names are mixed here.
// A name that fits no known kind, such as h264_vaapi_x, gets the same label as mpeg4.
TEST(EncoderLabel, NamesTheKindOfEncoder) {
  const std::pair<const char*, const char*> cases[] = {
      {"h264_nvenc", "NVIDIA graphics card"}, {"hevc_qsv", "Intel graphics"},       {"h264_amf", "AMD graphics card"},
      {"h264_mf", "Windows video engine"},    {"hevc_videotoolbox", "Mac video engine"},
      {"libopenh264", "processor"},           {"libx264", "processor"},
      {"mpeg4", "processor (basic quality)"}, {"h264_vaapi_x", "processor (basic quality)"}};
  for (auto [name, label] : cases) EXPECT_EQ(encoder_label(name), label) << name;
}

// The group counts before the speed: h264_qsv at 250 stays ahead of h264_mf at 300, and mpeg4
// comes last in spite of its 900. The two encoders that tie at 250 keep the order in which they
// were given.
TEST(RankSpeedResults, GraphicsCardsFirstMpeg4LastFasterFirstWithin) {
  std::vector<SpeedResult> results{
      {"h264_mf", "", 300}, {"h264_nvenc", "", 250}, {"mpeg4", "", 900}, {"hevc_nvenc", "", 400},
      {"libx264", "", 300}, {"h264_qsv", "", 250}};
  rank_speed_results(results);
  std::vector<std::string> order;
  for (auto& r : results) order.push_back(r.encoder);
  EXPECT_EQ(order, (std::vector<std::string>{"hevc_nvenc", "h264_nvenc", "h264_qsv", "h264_mf", "libx264", "mpeg4"}));
}

struct Recorder {
  Recorder() {
    // The subscription starts once all members exist, and the destructor ends it before they go,
    // because the callback writes through this object.
    id = events::subscribe([this](const std::string& event, const Json& payload, const std::optional<std::string>&) {
      std::lock_guard lock(m);
      if (event == "speedtest://progress") seen.push_back(payload);
    });
  }
  ~Recorder() { events::unsubscribe(id); }
  std::mutex m;
  std::vector<Json> seen;
  int id;
};

// Counts matching folders in the system's temporary directory. Other runs may have left some
// there, so the test compares the count before and after instead of expecting zero.
size_t speedtest_folders() {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (e.path().filename().string().starts_with("kavra-speedtest-")) ++n;
  return n;
}

// The whole test, once: real encodes of the 1080p clip with each working encoder.
TEST(SpeedTest, MeasuresRanksSavesTheOrderAndCleansUp) {
  TempDir data;
  perf::reset_perf_config_for_tests();
  perf::load_perf_config(data.path());
  // Resetting on both sides of the swap keeps encoder findings from crossing between this test and
  // its neighbours.
  reset_encoders_for_tests();
  auto real_source = set_hevc_encoder_source([] { return std::vector<std::string>{"hevc_nvenc"}; });  // listed, but can't encode here
  ScopedEnv no_gpu;
  no_gpu.set("KAVRA_NO_GPU", "1");
  const size_t folders_before = speedtest_folders();
  Recorder events;

  auto answer = ipc::call_command_blocking(ipc::CommandRequest{.name = "speed_test", .payload = Json::object()});
  // Restored before the first ASSERT, since a failing ASSERT leaves the test at once and the fake
  // list would stay in force for later tests.
  set_hevc_encoder_source(real_source);
  reset_encoders_for_tests();
  ASSERT_TRUE(answer) << answer.error();

  // Three encoders are tried but two are listed: the one that can't encode is left out without
  // failing the whole run.
  ASSERT_EQ((*answer)["encoders"].size(), 2u);
  EXPECT_EQ((*answer)["encoders"][0]["encoder"], "libx264");
  EXPECT_EQ((*answer)["encoders"][0]["label"], "processor");
  EXPECT_EQ((*answer)["encoders"][1]["encoder"], "mpeg4");
  EXPECT_GT((*answer)["encoders"][1]["fps"].get<double>(), 0);
  double decode = (*answer)["decodeFps"].get<double>();
  EXPECT_GT(decode, 0);
  // The lighter preview is suggested when decoding runs below 90 frames a second. The speed
  // depends on the machine, so the test checks the rule and not a fixed answer.
  EXPECT_EQ((*answer)["lightPreview"], decode < 90);

  std::vector<std::pair<int, std::string>> steps;
  for (auto& e : events.seen) steps.emplace_back(e["percent"].get<int>(), e["step"].get<std::string>());
  // Three encoders and one decode make four steps of 25 percent each. An event is sent as its step
  // starts, so the encoder that fails still has its line at 50.
  EXPECT_EQ(steps, (std::vector<std::pair<int, std::string>>{{0, "Testing the processor"},
                                                            {25, "Testing the processor (basic quality)"},
                                                            {50, "Testing the NVIDIA graphics card"},
                                                            {75, "Testing how smoothly the preview plays"},
                                                            {100, "Done"}}));

  // The saved order matches the reply, so the failed encoder isn't stored as a choice.
  EXPECT_EQ(perf::perf_snapshot().encoderOrder, (std::vector<std::string>{"libx264", "mpeg4"}));
  auto saved = read_file(data / "performance.json");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("\"libx264\""), std::string::npos) << *saved;
  EXPECT_EQ(speedtest_folders(), folders_before);
  perf::reset_perf_config_for_tests();
}

TEST(SpeedTest, WithoutFfmpegFailsBeforeAnyEventAndKeepsTheSettings) {
  perf::reset_perf_config_for_tests();
  // No folder is given, yet the update below succeeds, so the order to be protected is held in
  // memory.
  perf::load_perf_config(std::nullopt);
  ASSERT_TRUE(perf::update_perf_config([](perf::PerfConfig& c) { c.encoderOrder = {"mpeg4"}; }));
  reset_encoders_for_tests();
  Recorder events;
  NoFfmpeg gone;
  EXPECT_EQ(run_speed_test().error(), kMissingFfmpeg);
  // No event at all, not even the one at 0 percent, so the check for FFmpeg has to come before the
  // first step is announced.
  EXPECT_TRUE(events.seen.empty());
  EXPECT_EQ(perf::perf_snapshot().encoderOrder, std::vector<std::string>{"mpeg4"});
  perf::reset_perf_config_for_tests();
}

TEST(TimeFfmpegRun, AnswersSecondsOnlyForARunThatSucceeded) {
  // The null output discards the frames, so the timing needs no file on disk.
  auto ok = time_ffmpeg_run({"-hide_banner", "-f", "lavfi", "-i", "color=s=64x64:d=0.1", "-f", "null", "-"});
  ASSERT_TRUE(ok);
  EXPECT_GT(*ok, 0);
  EXPECT_EQ(time_ffmpeg_run({"-hide_banner", "-i", "/nonexistent.mp4", "-f", "null", "-"}), std::nullopt);
}

}  // namespace
}  // namespace kavra::media
