// Loudness: the first-pass filter, reading loudnorm's block out of a log, the
// second-pass filter, and measuring a real mix with FFmpeg.
#include <gtest/gtest.h>

#include <cmath>

#include "../media/media_fixtures.hpp"
#include "export/loudness.hpp"
#include "ipc/dispatcher.hpp"
#include "media/ffmpeg_tool.hpp"

namespace kavra::exporting {
namespace {

using media::testing::NoFfmpeg;

// The braces in the first line come before the real block, so a reader that starts at the first
// "{" would pick up the wrong text.
constexpr const char* kLog = R"(Input #0 {ignored}
[Parsed_loudnorm_0 @ 0x55] 
{
	"input_i" : "-23.4",
	"input_tp" : "-3.10",
	"input_lra" : "6.80",
	"input_thresh" : "-33.60",
	"output_i" : "-14.02",
	"normalization_type" : "dynamic",
	"target_offset" : "0.20"
}
)";

// Targets from -30 to -5 are used as given, both ends included; -31, -4, a missing value and NaN
// fall back to -14. NaN compares false with both limits, so a check for "too low or too high"
// alone would let it through.
TEST(Loudness, FirstPassTarget) {
  struct Case {
    std::optional<double> loudness;
    const char* filter;
  } cases[] = {
      {-16, "loudnorm=I=-16:TP=-1:LRA=11"},   {-14.5, "loudnorm=I=-14.5:TP=-1:LRA=11"},
      {-30, "loudnorm=I=-30:TP=-1:LRA=11"},   {-5, "loudnorm=I=-5:TP=-1:LRA=11"},
      {-31, "loudnorm=I=-14:TP=-1:LRA=11"},   {-4, "loudnorm=I=-14:TP=-1:LRA=11"},
      {std::nullopt, "loudnorm=I=-14:TP=-1:LRA=11"}, {NAN, "loudnorm=I=-14:TP=-1:LRA=11"},
  };
  for (auto& c : cases) {
    ExportRequest r;
    r.loudness = c.loudness;
    EXPECT_EQ(loudnorm_filter(r), c.filter);
  }
}

TEST(Loudness, MeasurementBlockAndSecondPass) {
  // The readings are copied as text, so -3.10 keeps its last zero. target_offset turns into
  // offset, while output_i and normalization_type are not passed on.
  EXPECT_EQ(loudnorm_second_pass("loudnorm=I=-14:TP=-1:LRA=11", kLog),
            "loudnorm=I=-14:TP=-1:LRA=11:measured_I=-23.4:measured_TP=-3.10:measured_LRA=6.80:"
            "measured_thresh=-33.60:offset=0.20:linear=true");
  // A last "{" without its "}" hides an earlier complete block.
  EXPECT_FALSE(find_measurement_block(std::string(kLog) + "trailing { open"));
  EXPECT_FALSE(find_measurement_block("no block"));

  // -70 is the lowest reading that counts, and loudnorm writes -inf for silence, which must not
  // reach a second pass. Both functions are held to the same answer on each row, so a log with no
  // usable loudness gives no filter either.
  struct Case {
    const char* input_i;
    bool usable;
  } cases[] = {{"-70", true}, {"-70.1", false}, {"-inf", false}, {"x", false}, {"-23.40", true}};
  for (auto& c : cases) {
    const std::string log = std::string(R"({"input_i":")") + c.input_i +
                            R"(","input_tp":"-1","input_lra":"1","input_thresh":"-80","target_offset":"0"})";
    EXPECT_EQ(measured_loudness(log).has_value(), c.usable) << c.input_i;
    EXPECT_EQ(loudnorm_second_pass("f", log).has_value(), c.usable) << c.input_i;
  }
  // Without target_offset there is no second pass, yet the loudness is known.
  const std::string partial = R"({"input_i":"-20.0","input_tp":"-1","input_lra":"1","input_thresh":"-30"})";
  EXPECT_FALSE(loudnorm_second_pass("f", partial));
  EXPECT_EQ(measured_loudness(partial), -20.0);
}

// The indexes below follow the order of the arguments: four general options, six for the one
// input, then -filter_complex and its graph. Counted from the end, five arguments choose the
// output and the graph stands just before them. A new option anywhere shifts these positions.
TEST(Loudness, MeasureArgsDecodeOnlyTheMix) {
  ExportRequest r;
  VideoClip picture;
  picture.path = "/m/v.mp4";
  picture.end = 3;
  r.videoClips.push_back(picture);
  AudioClip a;
  a.path = "/m/a.wav";
  a.start = 0;
  a.end = 3;
  r.audioClips.push_back(a);
  auto args = loudness_measure_args(r, std::nullopt);
  // The result is wrapped twice, so both layers are tested before the double dereference below.
  ASSERT_TRUE(args && *args);
  const auto& v = **args;
  // The picture's input is left out; the sound's becomes input 0.
  EXPECT_EQ(std::vector<std::string>(v.begin() + 4, v.begin() + 10),
            (std::vector<std::string>{"-ss", "0", "-t", "3", "-i", "/m/a.wav"}));
  EXPECT_EQ(v[10], "-filter_complex");
  // The duration is the clip's end less its start, 3 - 0.
  EXPECT_TRUE(v[11].starts_with("[0:a]atrim=duration=3,")) << v[11];
  // loudnorm prints its block at the info level; a quieter level would leave nothing in the log to
  // read.
  EXPECT_EQ(std::vector<std::string>(v.begin(), v.begin() + 4),
            (std::vector<std::string>{"-hide_banner", "-nostats", "-loglevel", "info"}));
  EXPECT_TRUE(v[v.size() - 6].ends_with(";[aout]loudnorm=I=-14:TP=-1:LRA=11:print_format=json[ameasure]"));
  // The null output throws the sound away, since the log is all this pass is run for.
  EXPECT_EQ(std::vector<std::string>(v.end() - 5, v.end()),
            (std::vector<std::string>{"-map", "[ameasure]", "-f", "null", "-"}));
}

TEST(Loudness, CommandMeasuresARealMixAndAnswersNullForSilence) {
  auto tone = media::testing::shared_media("tone.m4a", {"-f", "lavfi", "-i", "sine=f=440:d=3:sample_rate=48000", "-c:a", "aac"});
  // outputPath is given because a request doesn't decode without it; the measuring pass writes no
  // file there.
  Json request = {{"aspect", "9:16"}, {"quality", "draft"}, {"fps", 30}, {"outputPath", "/tmp/x.mp4"},
                  {"audioClips", Json::array({{{"path", tone.string()}, {"start", 0}, {"end", 3}}})}};
  auto measured = ipc::call_command_blocking({.name = "measure_mix_loudness", .payload = Json{{"request", request}}});
  ASSERT_TRUE(measured) << measured.error();
  ASSERT_TRUE(measured->is_number()) << measured->dump();
  // A full-scale-ish sine measures loud; what matters is a real, finite reading.
  EXPECT_GT(measured->get<double>(), -40);
  EXPECT_LT(measured->get<double>(), 0);

  // No sound: null without ever starting FFmpeg.
  NoFfmpeg none;
  Json silent = request;
  silent["audioClips"] = Json::array();
  // The caption leaves something to draw but nothing to hear, so the null answer comes from the
  // missing sound and not from an empty request.
  silent["captions"] = Json::array({{{"text", "hi"}, {"start", 0}, {"end", 2}}});
  auto nothing = ipc::call_command_blocking({.name = "measure_mix_loudness", .payload = Json{{"request", silent}}});
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_TRUE(nothing->is_null());
  // With sound but no FFmpeg: the missing-FFmpeg sentence.
  auto missing = ipc::call_command_blocking({.name = "measure_mix_loudness", .payload = Json{{"request", request}}});
  // The request that gave a number above now fails, which proves that FFmpeg really is out of
  // reach and that the silent case did without it.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), media::kMissingFfmpeg);
}

}  // namespace
}  // namespace kavra::exporting
