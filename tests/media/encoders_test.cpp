#include <gtest/gtest.h>

#include "ipc/dispatcher.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media_fixtures.hpp"
#include "perf/perf_config.hpp"

namespace kavra::media {
namespace {

using testing::NoFfmpeg;
using testing::ScopedEnv;
using Names = std::vector<std::string>;

TEST(DetectWorkingEncoders, KeepsListedCandidatesThatPassTheirTestEncode) {
  const std::string listing =
      " V....D h264_nvenc  NVIDIA NVENC H.264 encoder\n V....D libx264 libx264 H.264\n V.S... mpeg4\xC2\xA0MPEG-4\n"
      " V..... h264_qsv_extra (not a candidate)\n V..... xh264_amf\n";
  Names tested;
  auto smoke = [&](bool nvenc_passes) {
    return [&tested, nvenc_passes](const std::string& name) {
      tested.push_back(name);
      return name != "h264_nvenc" || nvenc_passes;
    };
  };
  struct Case {
    std::optional<std::string> disable_nvenc;
    bool nvenc_passes;
    Names working, tested;
  } cases[] = {
      {std::nullopt, true, {"h264_nvenc", "libx264", "mpeg4"}, {"h264_nvenc", "libx264", "mpeg4"}},
      {std::nullopt, false, {"libx264", "mpeg4"}, {"h264_nvenc", "libx264", "mpeg4"}},
      {"1", true, {"libx264", "mpeg4"}, {"libx264", "mpeg4"}},
      {"true", true, {"h264_nvenc", "libx264", "mpeg4"}, {"h264_nvenc", "libx264", "mpeg4"}},
      {"", true, {"h264_nvenc", "libx264", "mpeg4"}, {"h264_nvenc", "libx264", "mpeg4"}},
  };
  for (auto& c : cases) {
    ScopedEnv env;
    env.set("KAVRA_DISABLE_NVENC", c.disable_nvenc);
    tested.clear();
    EXPECT_EQ(detect_working_encoders(listing, smoke(c.nvenc_passes)), c.working) << c.disable_nvenc.value_or("-");
    EXPECT_EQ(tested, c.tested) << "only listed candidates are test-encoded";
  }
  EXPECT_TRUE(detect_working_encoders("", smoke(true)).empty());
}

TEST(SortByEncoderOrder, PreferredNamesFirstOthersKeepTheirOrder) {
  const std::tuple<Names, Names, Names> cases[] = {
      {{"h264_nvenc", "h264_mf", "mpeg4"}, {"mpeg4", "hevc_nvenc", "h264_mf"}, {"mpeg4", "h264_mf", "h264_nvenc"}},
      {{"h264_nvenc", "h264_mf", "mpeg4"}, {"h264_mf", "h264_mf"}, {"h264_mf", "h264_nvenc", "mpeg4"}},
      {{"libx264", "mpeg4"}, {}, {"libx264", "mpeg4"}},
      {{"h264_qsv", "libx264", "mpeg4"}, {"mpeg4"}, {"mpeg4", "h264_qsv", "libx264"}},
  };
  for (auto [names, preferred, expected] : cases) {
    sort_by_encoder_order(names, preferred);
    EXPECT_EQ(names, expected);
  }
}

std::string joined(const Names& args) {
  std::string s;
  for (auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

TEST(EncoderArgs, EachFamilyGetsItsRateControl) {
  const std::tuple<const char*, uint32_t, uint32_t, const char*> cases[] = {
      {"h264_nvenc", 1, 30,
       "-c:v h264_nvenc -preset p5 -rc vbr -cq 23 -b:v 10M -maxrate 15M -bufsize 20M -profile:v high -pix_fmt yuv420p "
       "-g 60 -r 30"},
      {"h264_qsv", 0, 25,
       "-c:v h264_qsv -preset medium -b:v 4M -maxrate 6M -bufsize 8M -profile:v high -pix_fmt nv12 -g 50 -r 25"},
      {"mpeg4", 3, 60, "-c:v mpeg4 -q:v 2 -pix_fmt yuv420p -g 120 -r 60"},
      {"hevc_mf", 2, 30, "-c:v hevc_mf -b:v 16M -maxrate 24M -tag:v hvc1 -pix_fmt yuv420p -g 60 -r 30"},
      {"hevc_nvenc", 3, 24,
       "-c:v hevc_nvenc -preset p5 -rc vbr -cq 19 -b:v 40M -maxrate 60M -bufsize 80M -profile:v main -tag:v hvc1 "
       "-pix_fmt yuv420p -g 48 -r 24"},
      {"h264_amf", 1, 30,
       "-c:v h264_amf -quality balanced -rc vbr_peak -b:v 10M -maxrate 15M -bufsize 20M -pix_fmt yuv420p -g 60 -r 30"},
      {"H264_NVENC", 1, 30, "-c:v H264_NVENC -b:v 10M -maxrate 15M -pix_fmt yuv420p -g 60 -r 30"},
      {"libopenh264", 0, 30, "-c:v libopenh264 -b:v 4M -maxrate 6M -pix_fmt yuv420p -g 60 -r 30"},
      {"libx264", 0, 30,
       "-c:v libx264 -preset veryfast -crf 28 -maxrate 6M -bufsize 8M -profile:v high -pix_fmt yuv420p -g 60 -r 30"},
      {"libx264", 3, 30,
       "-c:v libx264 -preset medium -crf 18 -maxrate 60M -bufsize 80M -profile:v high -pix_fmt yuv420p -g 60 -r 30"},
  };
  for (auto [name, quality, fps, expected] : cases) EXPECT_EQ(joined(encoder_args(name, quality, fps)), expected);
}

// The argument rows must be ones this FFmpeg accepts, at every quality.
TEST(EncoderArgs, SoftwareRowsEncodeWithTheRealFfmpeg) {
  for (std::string name : {"libx264", "mpeg4"}) {
    for (uint32_t quality = 0; quality <= 3; ++quality) {
      SubprocessOptions cmd = ffmpeg_command("ffmpeg");
      cmd.argv.insert(cmd.argv.end(), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                       "testsrc2=s=128x72:r=30:d=0.2"});
      auto args = encoder_args(name, quality, 30);
      cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
      cmd.argv.insert(cmd.argv.end(), {"-f", "mp4", "-y", "/dev/null"});
      auto run = run_subprocess(std::move(cmd));
      ASSERT_TRUE(run);
      EXPECT_TRUE(run->ok()) << name << " quality " << quality << ": " << run->err;
    }
  }
}

ipc::CommandResult detect() {
  return ipc::call_command_blocking(ipc::CommandRequest{.name = "detect_encoders", .payload = Json::object()});
}

TEST(AvailableEncoders, ChoosesLibx264HereAndFollowsTheSavedOrder) {
  perf::reset_perf_config_for_tests();
  perf::load_perf_config(std::nullopt);
  reset_encoders_for_tests();
  auto answer = detect();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Json{{"available", {"libx264", "mpeg4"}}, {"chosen", "libx264"}, {"fallback", false}}));

  // The preference applies on the very next call, without detecting again:
  // with FFmpeg gone the stored list still answers.
  ASSERT_TRUE(perf::update_perf_config([](perf::PerfConfig& c) { c.encoderOrder = {"mpeg4", "hevc_nvenc"}; }));
  NoFfmpeg gone;
  EXPECT_EQ(*detect(), (Json{{"available", {"mpeg4", "libx264"}}, {"chosen", "mpeg4"}, {"fallback", true}}));
  auto copy = available_encoders();
  copy->clear();
  EXPECT_EQ(available_encoders()->size(), 2u) << "callers get their own copy";
  perf::reset_perf_config_for_tests();
}

TEST(AvailableEncoders, AFailedDetectionIsTriedAgainOnTheNextCall) {
  perf::reset_perf_config_for_tests();
  perf::load_perf_config(std::nullopt);
  reset_encoders_for_tests();
  {
    NoFfmpeg gone;
    EXPECT_EQ(detect().error(), kMissingFfmpeg);
    EXPECT_EQ(list_ffmpeg_encoders().error(), kMissingFfmpeg);
    EXPECT_FALSE(smoke_test_encoder("libx264"));
  }
  auto answer = detect();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["chosen"], "libx264");
}

}  // namespace
}  // namespace kavra::media
