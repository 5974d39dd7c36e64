#include <gtest/gtest.h>

#include <clocale>
#include <fstream>

#include "media/ffmpeg_tool.hpp"
#include "media/probe.hpp"
#include "media_fixtures.hpp"
#include "perf/perf_config.hpp"

namespace kavra::media {
namespace {

using testing::NoFfmpeg;
using testing::ScopedEnv;
using testing::TempDir;

TEST(ToolPath, PrefersAFileBesideTheExecutableButNotAFolder) {
  TempDir exe_dir;
  EXPECT_EQ(tool_path_in(exe_dir.path(), "ffmpeg"), "ffmpeg");
  std::filesystem::create_directory(exe_dir / "ffmpeg");
  EXPECT_EQ(tool_path_in(exe_dir.path(), "ffmpeg"), "ffmpeg");
  std::ofstream(exe_dir / "ffprobe") << "#!/bin/sh\n";
  EXPECT_EQ(tool_path_in(exe_dir.path(), "ffprobe"), (exe_dir / "ffprobe").string());
  EXPECT_EQ(tool_path_in({}, "ffprobe"), "ffprobe");
}

TEST(StartFailure, MissingProgramGivesTheMissingFfmpegSentenceOtherFailuresTheirOwnWords) {
  {
    NoFfmpeg gone;
    auto started = Subprocess::start(ffmpeg_command("ffmpeg"));
    ASSERT_FALSE(started);
    EXPECT_TRUE(is_program_missing(started.error()));
    EXPECT_EQ(start_failure(started.error(), "We couldn't open the file reader"), kMissingFfmpeg);
    EXPECT_EQ(ffmpeg_error_text(started.error()), kMissingFfmpeg);
  }
  TempDir dir;
  std::ofstream(dir / "not-executable") << "data";
  SubprocessOptions o;
  o.argv = {(dir / "not-executable").string()};
  auto started = Subprocess::start(std::move(o));
  ASSERT_FALSE(started);
  EXPECT_FALSE(is_program_missing(started.error()));
  EXPECT_EQ(start_failure(started.error(), "We couldn't open the file reader"),
            "We couldn't open the file reader (" + started.error() + ").");
  EXPECT_EQ(ffmpeg_error_text(started.error()), "We couldn't read the video (" + started.error() + ").");
}

TEST(HwaccelArgs, FollowTheGpuSettingAndTheNoGpuVariable) {
  perf::reset_perf_config_for_tests();
  perf::load_perf_config(std::nullopt);
  const std::vector<std::string> on{"-hwaccel", "auto"};
  {
    ScopedEnv env;
    env.set("KAVRA_NO_GPU", std::nullopt);
    EXPECT_EQ(hwaccel_args(), on);
  }
  {
    ScopedEnv env;
    env.set("KAVRA_NO_GPU", "");
    EXPECT_TRUE(hwaccel_args().empty());
  }
  ScopedEnv env;
  env.set("KAVRA_NO_GPU", std::nullopt);
  auto config = perf::perf_snapshot();
  config.gpu = perf::GpuMode::Off;
  ASSERT_TRUE(perf::save_perf_config(config));
  EXPECT_TRUE(hwaccel_args().empty());
  perf::reset_perf_config_for_tests();
}

TEST(ReadFull, FillsWhatTheStreamHoldsAndStopsAtItsEnd) {
  SubprocessOptions o;
  o.argv = {"printf", "0123456789"};
  o.caller_reads_stdout = true;
  auto child = Subprocess::start(std::move(o));
  ASSERT_TRUE(child);
  std::vector<uint8_t> empty;
  EXPECT_EQ(read_full((*child)->stdout_fd(), empty), 0u);
  std::vector<uint8_t> buffer(16);
  auto got = read_full((*child)->stdout_fd(), buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 10u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 10), "0123456789");
  EXPECT_TRUE((*child)->wait().ok());
}

TEST(FormatSeconds, ThreeDecimalsWithADotInAnyLocale) {
  // Try a locale whose decimal separator is a comma, when one is installed.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  std::string saved = previous ? previous : "C";
  for (const char* comma : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8"})
    if (std::setlocale(LC_ALL, comma)) break;
  const std::pair<double, const char*> cases[] = {
      {12.5, "12.500"}, {0, "0.000"}, {3599.9996, "3600.000"}, {0.0004, "0.000"}, {1e9, "1000000000.000"},
      {std::nan(""), "0.000"}, {-0.0, "0.000"}};
  for (auto [value, text] : cases) EXPECT_EQ(format_seconds(value), text) << value;
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(MediaPathArg, NamesThatLookLikeOptionsOrProtocolsStillReachTheFile) {
  TempDir dir;
  std::filesystem::copy_file(testing::shared_clip(1, false), dir / "source.mp4");
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (std::string name : {"-clip.mp4", "concat:clip.mp4", "pipe:0"}) {
    std::filesystem::copy_file("source.mp4", name);
    EXPECT_EQ(media_path_arg(name), (dir / name).string());
    auto info = probe_file(name);
    ASSERT_TRUE(info) << name << ": " << info.error();
    EXPECT_EQ(info->path, name);
    EXPECT_TRUE(info->hasVideo) << name;
  }
  std::filesystem::current_path(previous);
}

TEST(CleanFfmpegErrors, DropsDeviceProbingNoiseAndKeepsTheRealError) {
  EXPECT_EQ(clean_ffmpeg_errors("[AVHWDeviceContext @ 0x55] Cannot load libcuda.so.1\n"
                                "Device creation failed: -1.\n"
                                "  x.mp4: Invalid data found when processing input\n\n"),
            "x.mp4: Invalid data found when processing input");
  EXPECT_EQ(clean_ffmpeg_errors("bad \xff byte"), "bad \xEF\xBF\xBD byte");

  // The real thing: a failing run with decode acceleration on this computer.
  SubprocessOptions o = ffmpeg_command("ffmpeg");
  o.argv.insert(o.argv.end(), {"-hide_banner", "-loglevel", "error", "-hwaccel", "auto", "-i",
                               media_path_arg(testing::shared_clip(1, false)), "-vf", "scale=100000:-1", "-f", "null", "-"});
  auto run = run_subprocess(std::move(o));
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->ok());
  std::string text = clean_ffmpeg_errors(run->err);
  EXPECT_NE(text, "");
  EXPECT_EQ(text.find("Device creation failed"), std::string::npos) << text;
  EXPECT_EQ(text.find("AVHWDeviceContext"), std::string::npos) << text;
}

TEST(FfmpegErrorLine, QuotesTheLastLineThatSaysSomethingShortAndClean) {
  const std::string graph(700, 'x');
  struct Case {
    std::string err, line;
  };
  const Case cases[] = {
      {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d0c0a2c740] moov atom not found\n/v/a.mp4: Invalid data found when processing "
       "input\n",
       "/v/a.mp4: Invalid data found when processing input"},
      {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d0c0a2c740] moov atom not found\n", "moov atom not found"},
      {"[Parsed_scale_0 @ 0x1] [swscaler @ 0x2] Picture size 100000x1 is invalid\nConversion failed!\n\n",
       "Picture size 100000x1 is invalid"},
      {"[aac @ 0xABC] Too many \xff bits\n", "Too many \xEF\xBF\xBD bits"},
      {"Value 1" + std::string(308, '0') + ".000 for parameter 'start' out of range", "Value 100000\u2026.000 for parameter 'start' out of range"},
      {"[x @ 0x1]   \nConversion failed!\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ffmpeg_error_line(c.err, "kavra_lib::media"), c.line) << c.err;
  std::string line = ffmpeg_error_line("Error parsing filterchain '" + graph + "' around: end\n", "kavra_lib::media");
  EXPECT_TRUE(line.starts_with("Error parsing filterchain 'xxx")) << line;
  EXPECT_TRUE(line.ends_with("xxx' around: end")) << line;
  EXPECT_NE(line.find("\u2026"), std::string::npos);
  EXPECT_LE(line.size(), 162u);  // 160 characters, one of them three bytes long

  // The real thing: FFmpeg echoes a long filter graph it cannot parse.
  SubprocessOptions o = ffmpeg_command("ffmpeg");
  o.argv.insert(o.argv.end(), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=s=16x16:d=0.1",
                               "-vf", "scale=16:16," + graph + "=1", "-f", "null", "-"});
  auto run = run_subprocess(std::move(o));
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->ok());
  line = ffmpeg_error_line(run->err, "kavra_lib::media");
  EXPECT_NE(line, "");
  EXPECT_LE(line.size(), 162u) << line;
  EXPECT_TRUE(line.starts_with("No such filter: 'xxx")) << line;
}

}  // namespace
}  // namespace kavra::media
