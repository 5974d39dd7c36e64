/*
 * Compares the colour command with FFmpeg's own signalstats on flat colours, then tests the line
 * reader alone. For the comparison, each colour is written to a file for the command, while a
 * second FFmpeg run measures the generated source directly. The reader takes log lines one at a
 * time and averages each figure at the end.
 */
#include "analysis/colour.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "analysis_support.hpp"

namespace kavra::analysis {
namespace {

namespace fs = std::filesystem;

// The first value FFmpeg's signalstats prints for `key` on the raw source.
double raw_signalstats(const std::string& source, const std::string& key) {
  SubprocessOptions o;
  // The metadata filter prints to FFmpeg's log, which goes to standard error, so that is the text
  // searched below.
  o.argv = {"ffmpeg", "-hide_banner", "-f", "lavfi", "-i", source, "-vf", "signalstats,metadata=print", "-f",
            "null", "-"};
  auto run = run_subprocess(std::move(o));
  EXPECT_TRUE(run && run->ok());
  std::smatch m;
  std::regex pattern("lavfi\\.signalstats\\." + key + "=([0-9.]+)");
  // Returns -1, which is more than the 0.6 tolerance away from any figure of 0 or above, so a
  // failed reading also fails the caller's comparison.
  if (!run || !std::regex_search(run->err, m, pattern)) return -1;
  return std::stod(m[1]);
}

TEST(ColorStats, MatchesTheRawFilterOnFlatColours) {
  test::TempHome home;
  for (const std::string colour : {"0x3080C0", "0xD04020"}) {
    // Full chroma resolution here and the lossless ffv1 codec below keep the file's pixels equal
    // to the source, so a difference comes from the measuring.
    const std::string source = "color=c=" + colour + ":s=320x180:r=10:d=2,format=yuv444p";
    auto file = media::testing::shared_media("flat-" + colour + ".mkv",
                                             {"-f", "lavfi", "-i", source, "-c:v", "ffv1"});
    auto got = testing::call_analysis("color_stats", Json{{"path", file.string()}, {"inPoint", 0}, {"outPoint", 2}});
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 6u);
    EXPECT_EQ(got->begin().key(), "yavg");
    const std::pair<const char*, const char*> keys[] = {{"yavg", "YAVG"}, {"ylow", "YLOW"}, {"yhigh", "YHIGH"},
                                                        {"sat", "SATAVG"}, {"u", "UAVG"},     {"v", "VAVG"}};
    for (auto [ours, theirs] : keys)
      EXPECT_NEAR((*got)[ours].get<double>(), raw_signalstats(source, theirs), 0.6) << colour << " " << ours;
  }
  EXPECT_EQ(testing::call_analysis("color_stats", Json{{"path", "/nonexistent.mkv"}, {"inPoint", 0}, {"outPoint", 1}})
                .error(),
            kNoColourStats);
}

TEST(ColorStats, SumsLinesAsTheyArrive) {
  SignalStatsReader reader;
  // The two YAVG readings average to (87.25 + 12.75) / 2 = 50. YLOW=x is skipped instead of
  // counting as zero, which would have made that average 5, and YMIN is no part of the result.
  for (const char* line : {"[Parsed_metadata] lavfi.signalstats.YAVG=87.25", "lavfi.signalstats.YAVG= 12.75 ",
                           "lavfi.signalstats.YMIN=3", "lavfi.signalstats.YLOW=x", "lavfi.signalstats.YLOW=10",
                           "lavfi.signalstats.YHIGH=200", "lavfi.signalstats.SATAVG=4", "lavfi.signalstats.UAVG=128",
                           "lavfi.signalstats.VAVG=127"}) {
    reader.line(line);
  }
  auto stats = reader.result();
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->yavg, 50);
  EXPECT_EQ(stats->ylow, 10);
  EXPECT_EQ(stats->vavg, 127);
}

}  // namespace
}  // namespace kavra::analysis
