/*
 * Pins the exact results of the export's small helpers: number and filter texts, progress lines,
 * codec names, probe reading, encoder detection and keyframe expressions. Many tests compare whole
 * strings, so even a harmless change of formatting shows up here. Progress output passes through
 * two of the helpers, one that joins chunks into lines and one that reads a time from a line. The
 * encoder tests touch state shared by the whole process, an environment variable and the cached
 * detection results, and must clear it before and after use.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "export/keyframe_expr.hpp"
#include "export/support.hpp"

namespace kavra::exporting {
namespace {

// The three formats differ in precision and in their treatment of negatives. fmt_secs keeps three
// decimals and raises negatives to 0, fmt_num keeps five and drops the sign of a value that rounds
// to zero, and fmt_num4 keeps four and leaves "-0". NaN and infinity become "0" in all three, so
// neither can reach a filter text.
TEST(ExportNumberTexts, AreLocaleFreeAndTrimmed) {
  struct Case {
    double x;
    const char *secs, *num, *num4;
  };
  for (const Case& c : std::vector<Case>{{1.5, "1.5", "1.5", "1.5"},
                                         {2.0, "2", "2", "2"},
                                         {-3, "0", "-3", "-3"},
                                         {12.3456, "12.346", "12.3456", "12.3456"},
                                         {0.748811, "0.749", "0.74881", "0.7488"},
                                         {-0.000001, "0", "0", "-0"},
                                         {-0.00001, "0", "-0.00001", "-0"},
                                         {1.25, "1.25", "1.25", "1.25"},
                                         {NAN, "0", "0", "0"},
                                         {INFINITY, "0", "0", "0"}}) {
    EXPECT_EQ(fmt_secs(c.x), c.secs) << c.x;
    EXPECT_EQ(fmt_num(c.x), c.num) << c.x;
    EXPECT_EQ(fmt_num4(c.x), c.num4) << c.x;
  }
}

TEST(ExportFilterEscape, EscapesTwice) {
  // The text is unescaped twice when it is read, once for the option value and once for the graph.
  // A comma, bracket or semicolon matters only to the graph and gets one backslash. A colon gets
  // two, a quote three and a backslash four, because the second pass escapes the backslashes added
  // by the first.
  EXPECT_EQ(filter_escape("C:/Fonts,x/a'b[1];c\\d"), "C\\\\:/Fonts\\,x/a\\\\\\'b\\[1\\]\\;c\\\\\\\\d");
  EXPECT_EQ(filter_escape("/plain/path.ass"), "/plain/path.ass");
}

// Both keys hold microseconds, despite the "ms" in one name: 1500000 gives 1.5 s either way.
// Spaces around the line and the value are dropped, but one before the equals sign spoils the key.
// Negative times become 0, while a number too large for 64 bits gives no time at all.
TEST(ExportProgressLines, ReadOnlyTheTimeKeys) {
  const std::vector<std::pair<const char*, std::optional<double>>> cases = {
      {"out_time_ms=1500000", 1.5},
      {"out_time_us=2500000", 2.5},
      {"  out_time_us= 42 \n", 0.000042},
      {"out_time_us=-5", 0.0},
      {"out_time_us=+3000000", 3.0},
      {"out_time=00:00:01.500000", std::nullopt},
      {"out_time_us =5", std::nullopt},
      {"out_time_us=N/A", std::nullopt},
      {"out_time_us=", std::nullopt},
      {"out_time_us=99999999999999999999", std::nullopt},
      {"progress=end", std::nullopt},
  };
  for (auto& [line, want] : cases) EXPECT_EQ(parse_progress_time(line), want) << line;
}

// The match is case-sensitive, so "H264" comes back unchanged, as does a name of neither family.
TEST(ExportCodecFamilies, FollowTheEncoderNames) {
  for (auto [name, family] : std::vector<std::pair<const char*, const char*>>{{"hevc_nvenc", "hevc"},
                                                                              {"hevc", "hevc"},
                                                                              {"h264_nvenc", "h264"},
                                                                              {"libopenh264", "h264"},
                                                                              {"libx264", "h264"},
                                                                              {"h264", "h264"},
                                                                              {"H264", "H264"},
                                                                              {"av1", "av1"},
                                                                              {"mpeg4", "mpeg4"}})
    EXPECT_EQ(normalize_codec_name(name), family) << name;
}

TEST(ExportSaveFailed, RemovesTheFinishedFileAndExplains) {
  // The process id keeps test runs going on at the same time from deleting each other's file.
  auto path = std::filesystem::temp_directory_path() / ("kavra-save-failed-" + std::to_string(::getpid()) + ".mp4");
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the helper removes it.
  std::ofstream(path) << "x";
  EXPECT_EQ(save_failed_error(path.string(), "Permission denied"),
            "We made the video but couldn't save it there. Is the file open in another app? (Permission denied)");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ExportJsonHelpers, ReadStringsAndProbeFields) {
  Json j = Json::parse(R"({"a":"x","b":5})");
  EXPECT_EQ(json_string_field(j, "a"), "x");
  // A value of another type, or a document that is not an object, counts as a missing field and
  // does not throw.
  EXPECT_EQ(json_string_field(j, "b"), std::nullopt);
  EXPECT_EQ(json_string_field(Json::array(), "a"), std::nullopt);

  // Unknown keys such as "extra" are ignored, and the duration stays text as it was given. A known
  // key of the wrong type, like the width below, fails the whole probe.
  auto probe = probe_from_json(Json::parse(
      R"({"streams":[{"codec_name":"h264","width":1920,"height":1080,"r_frame_rate":"30/1","tags":{"rotate":"90"},"extra":1}],"format":{"duration":"4.000000"}})"));
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(probe->streams.at(0).codec_name, "h264");
  EXPECT_EQ(probe->streams.at(0).width, 1920u);
  EXPECT_EQ(probe->format->duration, "4.000000");
  EXPECT_FALSE(probe_from_json(Json::parse(R"({"streams":[{"width":"wide"}]})")));
}

TEST(ExportHevcEncoders, KeepListedCandidatesThatPassInOrder) {
  std::vector<std::string> tested;
  // Records each name it is asked about, so the test can tell a candidate that was tried and
  // failed from one that was never tried.
  auto smoke = [&](const std::string& name) {
    tested.push_back(name);
    return name != "hevc_qsv";
  };
  const std::string listing = " V....D hevc_qsv  Q\n V....D hevc_nvenc N\n V....D hevc_amfx A\n V....D hevc_mf M\n";
  ::unsetenv("KAVRA_DISABLE_NVENC");
  // The result follows the helper's own order of preference, not the listing, where hevc_qsv comes
  // first. That one is tried but fails its check.
  EXPECT_EQ(select_hevc_encoders(listing, smoke), (std::vector<std::string>{"hevc_nvenc", "hevc_mf"}));
  // Must stay ahead of the later selections, which append to the same list.
  EXPECT_EQ(tested, (std::vector<std::string>{"hevc_nvenc", "hevc_qsv", "hevc_mf"}));  // hevc_amf only inside a word
  ::setenv("KAVRA_DISABLE_NVENC", "true", 1);
  // The value "true" does not switch the encoder off; "1" does.
  EXPECT_EQ(select_hevc_encoders(listing, smoke), (std::vector<std::string>{"hevc_nvenc", "hevc_mf"}));
  ::setenv("KAVRA_DISABLE_NVENC", "1", 1);
  EXPECT_EQ(select_hevc_encoders(listing, smoke), (std::vector<std::string>{"hevc_mf"}));
  ::unsetenv("KAVRA_DISABLE_NVENC");
  EXPECT_TRUE(select_hevc_encoders(std::nullopt, smoke).empty());
}

TEST(ExportHevcEncoders, DetectionRunsOncePerProcess) {
  reset_hevc_detection_for_tests();  // whatever ran before in this process
  int runs = 0;
  EncoderChecks first{[&] {
                        ++runs;
                        return std::optional<std::string>("hevc_mf");
                      },
                      [](const std::string&) { return true; }};
  EncoderChecks second{[&] {
                         ++runs;
                         return std::optional<std::string>("hevc_qsv");
                       },
                       [](const std::string&) { return true; }};
  EXPECT_EQ(detect_hevc_encoders(first), (std::vector<std::string>{"hevc_mf"}));
  // The second set of checks is never run: the cached answer of the first comes back and the count
  // stays at 1.
  EXPECT_EQ(detect_hevc_encoders(second), (std::vector<std::string>{"hevc_mf"}));
  EXPECT_EQ(runs, 1);
  // Software detection has a cache of its own, so this check runs once more and brings the count
  // to 2. The next call would answer false but gets the cached true.
  EXPECT_TRUE(detect_software_hevc([&] { return ++runs, true; }));
  EXPECT_TRUE(detect_software_hevc([&] { return ++runs, false; }));
  EXPECT_EQ(runs, 2);
  reset_hevc_detection_for_tests();  // later tests detect this computer's encoders
}

// The time is cut between two chunks, "10" and "00000", and must come out as 1000000. A carriage
// return is stripped and an empty line is kept. The last line has no line break, so it is
// delivered only by finish.
TEST(ExportProgressLines, SplitChunksIntoLines) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  auto keep = [&](std::string_view l) { lines.emplace_back(l); };
  splitter.feed("frame=1\nout_time_us=10", keep);
  splitter.feed("00000\r\nprogress=continue\n\n", keep);
  splitter.feed("progress=end", keep);
  splitter.finish(keep);
  EXPECT_EQ(lines, (std::vector<std::string>{"frame=1", "out_time_us=1000000", "progress=continue", "", "progress=end"}));
}

TEST(KeyframeExpressions, BuildPiecewiseTexts) {
  EXPECT_EQ(lerp_expr({{0, 0.25}}, "t"), "0.25");
  // Each segment adds its slope times the time spent in it: (1-0)/(2-0) = 0.5, so t = 1 gives 0.5.
  // The clip holds the end values outside the keys.
  EXPECT_EQ(lerp_expr({{0, 0}, {2, 1}}, "t"), "0+0.5*(clip(t,0,2)-0)");
  // The flat first segment has slope 0 and adds no term.
  EXPECT_EQ(lerp_expr({{0, 0.3}, {1, 0.3}, {2, 0.5}}, "t"), "0.3+0.2*(clip(t,1,2)-1)");
  EXPECT_EQ(lerp_expr({{1, 0}, {1, 5}}, "t"), "0");  // a jump at one instant adds nothing
  EXPECT_EQ(lerp_expr({{0, 1}, {2, 0}}, "T"), "1+-0.5*(clip(T,0,2)-0)");

  EXPECT_EQ(keys_expr({}, "t"), "1");
  EXPECT_EQ(keys_expr({{3, 0.4, Ease::Linear}}, "t"), "0.4");
  // The easing of a segment comes from the key it starts at. Hold therefore keeps 0 until progress
  // reaches 1, then jumps to 90.
  EXPECT_EQ(keys_expr({{0, 0, Ease::Hold}, {1, 90, Ease::Ease}}, "t"), "0+90*gte(clip((t-0)/1,0,1),1)");
  // The variable's text is inserted as it stands, so a compound one must bring its own
  // parentheses.
  EXPECT_EQ(keys_expr({{0, 0, Ease::Linear}, {2, 1, Ease::Ease}}, "(T-0.2)"), "0+1*clip(((T-0.2)-0)/2,0,1)");
  // The two cubic halves meet at progress 0.5, where both give 0.5; here that is t = 0.25.
  EXPECT_EQ(keys_expr({{0, 1, Ease::Ease}, {0.5, 0, Ease::Ease}}, "t"),
            "1+-1*if(lt(clip((t-0)/0.5,0,1),0.5),4*pow(clip((t-0)/0.5,0,1),3),1-pow(-2*clip((t-0)/0.5,0,1)+2,3)/2)");

  EXPECT_EQ(ease_expr("out", "p"), "(1-pow(1-p,3))");
  EXPECT_EQ(ease_expr("in", "p"), "pow(p,3)");
  EXPECT_EQ(ease_expr("linear", "p"), "p");
  EXPECT_EQ(ease_expr("", "p"), "if(lt(p,0.5),4*pow(p,3),1-pow(-2*p+2,3)/2)");

  EXPECT_EQ(motion_axis_expr({}, 'x', 0.25, "t"), "0.25");
  // The key's offset is halved and added to the base, so the position runs from 0.5 at t = 0 to
  // 0.5 + 1/2 = 1 at t = 1.
  EXPECT_EQ(motion_axis_expr({{0, 1, 0, 0, Ease::Linear}, {1, 1, 1, 0, Ease::Linear}}, 'x', 0.5, "t"),
            "(0.5+(0+1*clip((t-0)/1,0,1))/2)");
}

TEST(KeyframeExpressions, CleanAndThinKeys) {
  auto keys = anim_keys({{2, 1, Ease::Ease}, {-1, 0.5, Ease::Hold}, {1, NAN, Ease::Ease}, {0, 0.2, Ease::Linear}});
  // The key with the NaN value is dropped, which leaves three of the four.
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].t, 0);  // -1 moved to 0, kept before the key at 0 that came later
  EXPECT_EQ(keys[0].v, 0.5);
  EXPECT_EQ(keys[1].v, 0.2);
  EXPECT_EQ(keys[2].t, 2);

  // Points on a line collapse to their ends; a bend stays.
  EXPECT_EQ(simplify_keys({{0, 0, 0}, {1, 0.1, 0.1}, {2, 0.2, 0.2}}).size(), 2u);
  EXPECT_EQ(simplify_keys({{0, 0, 0}, {1, 0.5, 0}, {2, 0, 0}}).size(), 3u);
  std::vector<TimedPoint> curve;
  // The sign flips at each step, so the points zigzag and the line test cannot thin them; only the
  // limit on their number can.
  for (int i = 0; i < 1000; ++i) curve.push_back({i * 0.1, 0.5 + 0.4 * std::sin(i * 0.05) * (i % 2 ? 1 : -1), 0});
  auto thinned = simplify_keys(curve);
  // 1000 kept points, every 3rd (1000 / 400 rounded up) between the two ends.
  EXPECT_EQ(thinned.size(), 334u);
  // Both ends must survive the thinning. Steps of 3 from index 0 land on 999, the last point,
  // which gives 999 / 3 + 1 = 334 points.
  EXPECT_EQ(thinned.front().t, curve.front().t);
  EXPECT_EQ(thinned.back().t, curve.back().t);
}

}  // namespace
}  // namespace kavra::exporting
