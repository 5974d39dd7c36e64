/*
 * Tests the decoding shared by the analysis commands: FFmpeg's arguments, turning piped bytes into
 * samples, memory reserved, progress and quantiles. The last test goes through the dispatcher and
 * checks that each kind of failure has its own message.
 */
#include "analysis/decode.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "analysis_support.hpp"
#include "media/ffmpeg_tool.hpp"

namespace kavra::analysis {
namespace {

using testing::call_analysis;
using testing::FakeFfmpeg;

TEST(AnalysisDecode, BuildsTheExactArgumentList) {
  const std::string p = media::media_path_arg("/m/a.mp4");
  struct Case {
    double start;
    std::optional<double> length;
    uint32_t rate;
    std::vector<std::string> want;
  };
  const std::vector<std::string> tail16{"-i", p, "-vn", "-ac", "1", "-ar", "16000", "-f", "f32le", "pipe:1"};
  auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Options before -i apply to the input, so their place in the list matters. A start of 0 adds no
  // -ss, times have three decimals, and a length of zero or less becomes 0.010.
  const std::vector<Case> cases{
      {0, 30, 16000, with({"-hide_banner", "-loglevel", "error", "-t", "30.000"}, tail16)},
      {0, 0, 16000, with({"-hide_banner", "-loglevel", "error", "-t", "0.010"}, tail16)},
      {0, -4, 16000, with({"-hide_banner", "-loglevel", "error", "-t", "0.010"}, tail16)},
      {12.5, 1.25, 16000, with({"-hide_banner", "-loglevel", "error", "-ss", "12.500", "-t", "1.250"}, tail16)},
      {0, std::nullopt, 22050,
       {"-hide_banner", "-loglevel", "error", "-i", p, "-vn", "-ac", "1", "-ar", "22050", "-f", "f32le", "pipe:1"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_args({.path = "/m/a.mp4", .start = c.start, .length = c.length, .rate = c.rate}), c.want)
        << c.start << " " << c.length.value_or(-1);
}

TEST(AnalysisDecode, JoinsSamplesSplitAcrossReads) {
  const float values[4] = {0.5f, -1.25f, 3.0f, 1e-3f};
  uint8_t bytes[16];
  std::memcpy(bytes, values, sizeof bytes);
  std::vector<float> out;
  SampleAssembler assembler(out);
  // Six bytes are one float and half of the next. The two spare bytes must wait for the second
  // feed, where 2 + 10 = 12 bytes complete the other three.
  assembler.feed({bytes, 6});
  assembler.feed({bytes + 6, 10});
  EXPECT_EQ(out, std::vector<float>(values, values + 4));

  // Bytes left over at the end are no sample.
  std::vector<float> cut;
  SampleAssembler short_one(cut);
  short_one.feed({bytes, 7});
  EXPECT_EQ(cut, std::vector<float>{0.5f});
}

TEST(AnalysisDecode, ReservesAtMostOneHourUpFront) {
  // Thirty seconds reserve 481024 samples, and an unknown length just 1024. Huge lengths have to
  // be capped while still floating point, because converting an out-of-range double to an integer
  // is undefined.
  EXPECT_EQ(initial_reserve(30, 16000), 30u * 16000 + 1024);
  EXPECT_EQ(initial_reserve(std::nullopt, 22050), 1024u);
  EXPECT_EQ(initial_reserve(1e12, 16000), 3600u * 16000);
  EXPECT_EQ(initial_reserve(std::numeric_limits<double>::max(), 16000), 3600u * 16000);
  // A negative length counts as 0.01 s, which is 160 samples at 16 kHz.
  EXPECT_EQ(expected_samples(-3, 16000), 160u);
}

TEST(AnalysisDecode, ProgressIsAWholeClampedPercent) {
  // Halves round up, so 0.005 gives 1 and 0.0049 gives 0. Not-a-number passes no ordinary range
  // comparison and has to come out as 0.
  const std::vector<std::pair<double, double>> cases{
      {1.3, 100}, {-0.2, 0}, {0.5, 50}, {0.005, 1}, {0.0049, 0}, {std::nan(""), 0}};
  for (auto [fraction, want] : cases) EXPECT_EQ(progress_percent(fraction), want) << fraction;

  testing::AnalysisEventLog log("analysis://progress");
  emit_analysis_progress("beats", 0.734);
  ASSERT_EQ(log.seen().size(), 1u);
  // The percentage is whole but stays a floating-point value, so it is written as 73.0.
  EXPECT_EQ(log.seen()[0].dump(), R"({"task":"beats","percent":73.0})");
}

TEST(AnalysisDecode, QuantileRoundsTheIndexAndLeavesTheListAlone) {
  const std::vector<float> list{4, 1, 3, 2};
  EXPECT_EQ(quantile({}, 0.5f), 0);
  EXPECT_EQ(quantile(std::vector<float>{5}, 0.1f), 5);
  EXPECT_EQ(quantile(std::vector<float>{5}, 2), 5);
  EXPECT_EQ(quantile(list, 0.5f), 3);  // index 1.5 rounds to 2
  // Shares outside 0 to 1 are held to the ends: 2 gives the largest value and -1 the smallest.
  EXPECT_EQ(quantile(list, 2), 4);
  EXPECT_EQ(quantile(list, -1), 1);
  EXPECT_EQ(list, (std::vector<float>{4, 1, 3, 2}));
}

TEST(AnalysisDecode, AnswersOneSentenceForEachFailure) {
  test::TempHome home;
  auto silent_video = media::testing::shared_clip(1, false);
  Json args{{"path", silent_video.string()}, {"inPoint", 0}, {"outPoint", 1}};
  EXPECT_EQ(call_analysis("detect_emphasis", args).error(), kNoSound);
  {
    media::testing::NoFfmpeg gone;
    EXPECT_EQ(call_analysis("detect_emphasis", args).error(), media::kMissingFfmpeg);
  }
  {
    // Some sound, then a crash: never a short file.
    FakeFfmpeg crashing("head -c 64000 /dev/zero; kill -SEGV $$");
    // The script sends 16000 whole floats before killing itself, so nothing in the data shows the
    // crash. Only the way the process ended tells it apart from a finished decode.
    EXPECT_EQ(call_analysis("detect_emphasis", args).error(), kDecoderDied);
  }
  // Runs after the failures above, so a decoder left behind by one of them would show up here.
  EXPECT_FALSE(testing::ffmpeg_child_left());
}

}  // namespace
}  // namespace kavra::analysis
