/*
 * Checks how cut times are found in a video and kept for later. The SceneLog tests work mostly on
 * text: a log is split into lines, a time and the score after it form one sample, and the samples
 * are thinned to cuts. The DetectShots tests run the whole command, on generated videos with known
 * cuts and on shell scripts run in FFmpeg's place, which print times on stderr and raw pictures on
 * stdout. Results are cached on disk, so each of these tests has a TempHome of its own.
 */
#include "analysis/shots.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "analysis_support.hpp"
#include "media/cache_key.hpp"
#include "media/ffmpeg_tool.hpp"
#include <fstream>

namespace kavra::analysis {
namespace {

namespace fs = std::filesystem;
using testing::call_analysis;
using testing::FakeFfmpeg;

// Feeds a log through the line splitter and the scene reader, as a run does.
std::vector<double> cuts_of_log(const std::string& log) {
  std::vector<SceneSample> samples;
  std::optional<double> pending;
  LogLineSplitter lines;
  auto on_line = [&](const std::string& line) {
    auto parsed = parse_scene_line(pending, line);
    // Taken over after each line, even when empty, so that an unreadable time also clears an older
    // one.
    pending = parsed.pending;
    if (parsed.sample) samples.push_back(*parsed.sample);
  };
  lines.feed(log, on_line);
  lines.finish(on_line);
  return shot_list(samples);
}

std::string scene_log(const std::vector<std::pair<std::string, std::string>>& frames, const char* end = "\n") {
  std::string log;
  for (auto& [time, score] : frames)
    log += "[Parsed_metadata_2 @ 0x1] frame:1 pts:1 pts_time:" + time + end +
           "[Parsed_metadata_2 @ 0x1] lavfi.scene_score=" + score + end;
  return log;
}

TEST(SceneLog, KeepsStrongCutsAtLeastOneSecondApart) {
  // 2.5 falls within a second of the stronger 2.0, and 0.39 misses the threshold that 0.4 just
  // meets. The high score at 0.0 is no cut, since the first shot starts there.
  EXPECT_EQ(cuts_of_log(scene_log({{"0.0", "0.9"}, {"2.0", "0.5"}, {"2.5", "0.45"}, {"4.0", "0.39"}, {"9.0", "0.4"}})),
            (std::vector<double>{2.0, 9.0}));
  // 0.5 s is too near the start to count, and once dropped it does not hold back 0.7.
  EXPECT_EQ(cuts_of_log(scene_log({{"0.5", "0.9"}, {"0.7", "0.8"}})), (std::vector<double>{0.7}));
  EXPECT_EQ(cuts_of_log(""), std::vector<double>{});
}

TEST(SceneLog, ReadsLinesJoinedByCarriageReturnsAndBadBytes) {
  // Stats lines end in "\r" and run straight into the next log line; a file
  // name that is not UTF-8 must not end the reading.
  std::string log = "Input #0, mov, from '/v/\xff\xfe.mp4':\n" +
                    scene_log({{"0", "0.1"}, {"3", "0.7"}}, "\r") + "frame=  1 fps=0.0 speed=9x\r" +
                    scene_log({{"6", "0.8"}});
  EXPECT_EQ(cuts_of_log(log), (std::vector<double>{3, 6}));
}

TEST(SceneLog, ATimeThatIsNotANumberDropsTheNextScore) {
  // The unreadable time wipes the pending 2.0; kept, it would give the next score the time of an
  // earlier frame.
  auto line = parse_scene_line(2.0, "frame:3 pts:9 pts_time:abc");
  EXPECT_FALSE(line.pending);
  EXPECT_FALSE(parse_scene_line(line.pending, "lavfi.scene_score=0.9").sample);
  EXPECT_FALSE(parse_scene_line(1.0, "frame:3 pts_time:   ").pending);
  auto paired = parse_scene_line(4.5, "x lavfi.scene_score= 0.75 ");
  ASSERT_TRUE(paired.sample);
  EXPECT_EQ(paired.sample->time, 4.5);
  EXPECT_EQ(paired.sample->score, 0.75);
  // A line with neither time nor score keeps the pending time, so other log lines may come between
  // the two.
  EXPECT_EQ(parse_scene_line(4.5, "something else").pending, 4.5);
}

TEST(SceneLog, BuildsTheCommandLine) {
  // The -hwaccel and -threads options stand before -i because they apply to the input. Level info
  // is needed for showinfo's lines, which carry the frame times, and passthrough neither drops nor
  // repeats frames, so pictures on stdout and times on stderr stay in step. Each picture is 64 ×
  // 36 × 3 = 6912 bytes.
  EXPECT_EQ(shot_args("/v/a.mp4", {"-hwaccel", "auto"}, 3),
            (std::vector<std::string>{"-hide_banner", "-nostdin", "-nostats", "-loglevel", "info", "-hwaccel", "auto",
                                      "-threads", "3", "-i", "/v/a.mp4", "-an", "-sn", "-dn", "-vf",
                                      "scale=64:36:flags=area,showinfo", "-fps_mode", "passthrough", "-f", "rawvideo",
                                      "-pix_fmt", "rgb24", "pipe:1"}));
}

// 12 s in four shots cut at 2.6, 5.2 and 9.4 s, between keyframes: one
// keyframe every 10 s and none placed at a cut.
fs::path cuts_between_keyframes() {
  // At 25 fps, -g 250 allows 10 s between keyframes, and scenecut=0 stops x264 from adding one
  // where the picture changes.
  return media::testing::shared_media(
      "cuts-between-keyframes.mp4",
      {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2.6", "-f", "lavfi", "-i", "smptebars=s=320x240:r=25:d=2.6",
       "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=4.2,negate", "-f", "lavfi", "-i",
       "rgbtestsrc=s=320x240:r=25:d=2.6", "-filter_complex", "[0][1][2][3]concat=n=4:v=1:a=0", "-c:v", "libx264",
       "-preset", "ultrafast", "-g", "250", "-x264-params", "scenecut=0", "-pix_fmt", "yuv420p"});
}

// One shot of a moving pattern, then another: a 2-frame white flash at 2 s,
// a 1-frame one at 3 s, and a fade through black from 4.5 to 5.5 s.
fs::path flashes_and_fade() {
  // Frames last 0.04 s, so 50 and 51 start the flash at 2 s and 75 is at 3 s. The first part fades
  // out until 5 s and the second fades in from there.
  return media::testing::shared_media(
      "flashes-and-fade.mp4",
      {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=5", "-f", "lavfi", "-i", "smptebars=s=320x240:r=25:d=3",
       "-filter_complex",
       "[0]drawbox=c=white:t=fill:enable='between(n,50,51)+eq(n,75)',fade=t=out:st=4.5:d=0.5[a];"
       "[1]fade=t=in:st=0:d=0.5[b];[a][b]concat=n=2:v=1:a=0",
       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// Flat single-colour pictures, 2 s each: red, blue (with a 2-frame white
// flash at 3 s), mid-grey fading to black over its last 0.4 s, dark blue.
// Only colour tells them apart: cuts at 2, 4 and 6 s.
fs::path flat_colours() {
  // The flash counts frames of the blue piece alone: its frame 25 is 1 s in, 3 s overall. Noise is
  // added after the join, so even flat pictures differ a little from frame to frame.
  return media::testing::shared_media(
      "flat-colours.mp4",
      {"-f", "lavfi", "-i", "color=c=red:s=320x240:r=25:d=2", "-f", "lavfi", "-i",
       "color=c=blue:s=320x240:r=25:d=2", "-f", "lavfi", "-i", "color=c=0x808080:s=320x240:r=25:d=2", "-f",
       "lavfi", "-i", "color=c=0x00008b:s=320x240:r=25:d=2", "-filter_complex",
       "[1]drawbox=c=white:t=fill:enable='between(n,25,26)'[b];[2]fade=t=out:st=1.6:d=0.4[g];"
       "[0][b][g][3]concat=n=4:v=1:a=0,noise=alls=5:allf=t",
       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

Json shot_args_json(const fs::path& path, double duration) {
  return Json{{"path", path.string()}, {"durationSec", duration}};
}

TEST(DetectShots, FindsCutsBetweenKeyframesToTheFrameThenAnswersFromTheCache) {
  test::TempHome home;
  // A name that is not UTF-8, so FFmpeg's log carries invalid bytes.
  test::TempDir dir;
  fs::path odd = dir.path() / "shots-\xff.mp4";
  fs::copy_file(cuts_between_keyframes(), odd);
  testing::AnalysisEventLog log("analysis://progress");
  auto got = call_analysis("detect_shots", shot_args_json(odd, 12));
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 3u) << got->dump();
  const double truth[] = {2.6, 5.2, 9.4};
  // One frame at 25 fps is 0.04 s; the rest is room for rounding.
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR((*got)[i].get<double>(), truth[i], 0.041) << got->dump();
  auto seen = log.seen();
  ASSERT_GE(seen.size(), 2u) << "progress while it runs";
  EXPECT_EQ(seen.back().dump(), R"({"task":"shots","percent":100.0})");
  // This name, suffix included, is spelled out in four tests, so they must change together.
  EXPECT_TRUE(fs::exists(home.cache() / "shots" / (*media::media_cache_key(odd) + "-v3.json")));

  // Without FFmpeg the second call can succeed only from the cache file, and with no run there is
  // no progress to report.
  media::testing::NoFfmpeg gone;
  testing::AnalysisEventLog quiet("analysis://progress");
  auto again = call_analysis("detect_shots", shot_args_json(odd, 12));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *got);
  EXPECT_TRUE(quiet.seen().empty());
}

TEST(DetectShots, AFlashIsNoCutAndAFadeThroughBlackIsOne) {
  test::TempHome home;
  auto got = call_analysis("detect_shots", shot_args_json(flashes_and_fade(), 8));
  ASSERT_TRUE(got) << got.error();
  // The flashes return to the same shot and add nothing, while the fade out and in counts once,
  // near its black middle at 5 s.
  ASSERT_EQ(got->size(), 1u) << got->dump();
  EXPECT_GT((*got)[0].get<double>(), 4.7) << got->dump();
  EXPECT_LT((*got)[0].get<double>(), 5.3) << got->dump();
}

TEST(DetectShots, ACutBetweenFlatPicturesOfDifferentColoursIsFound) {
  test::TempHome home;
  auto got = call_analysis("detect_shots", shot_args_json(flat_colours(), 8));
  ASSERT_TRUE(got) << got.error();
  // The grey piece fades from 5.6 s, yet its cut belongs at 6 s, where the next shot starts.
  ASSERT_EQ(got->size(), 3u) << got->dump();
  const double truth[] = {2, 4, 6};
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR((*got)[i].get<double>(), truth[i], 0.041) << got->dump();
}

TEST(DetectShots, ReadsAGoodCacheFileAndReplacesADamagedOne) {
  test::TempHome home;
  auto clip = media::testing::shared_clip();
  auto cache = home.cache() / "shots" / (*media::media_cache_key(clip) + "-v3.json");
  fs::create_directories(cache.parent_path());
  {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // command reads it. These times come from no run, so getting them back shows that the file was
    // used.
    std::ofstream(cache) << "[3.5, 12]\n";
    media::testing::NoFfmpeg gone;
    auto got = call_analysis("detect_shots", shot_args_json(clip, 2));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, Json::parse("[3.5, 12]"));
  }
  // An object, a list with a string in it, and two lists in a row: the file must hold exactly one
  // list of numbers.
  for (const char* damaged : {R"({"cuts": [1]})", "[1, \"2\"]", "[1] [2]"}) {
    std::ofstream(cache) << damaged;
    auto got = call_analysis("detect_shots", shot_args_json(clip, 0));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, Json::array()) << damaged;
    std::ifstream in(cache);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[]") << damaged;
  }
  EXPECT_EQ(call_analysis("detect_shots", shot_args_json("/nonexistent/v.mp4", 1)).error(), media::kMissingFile);
  EXPECT_EQ(call_analysis("detect_shots", shot_args_json(home.root(), 1)).error(), media::kMissingFile);
}

// One frame's log line and its 64×36 picture (noise, so no two are alike).
constexpr const char* kFrameShell =
    "frame() { echo \"[Parsed_showinfo_1 @ 0x1] n:$1 pts:$1 pts_time:$1\" >&2; head -c 6912 /dev/urandom; }; ";

// One frame every 50 ms, without end.
const std::string kEndlessScenes =
    std::string(kFrameShell) + "i=0; while true; do frame $i; i=$((i+1)); sleep 0.05; done";

TEST(DetectShots, StopsEveryRunOfThePathAndReapsTheChildren) {
  test::TempHome home;
  auto clip = media::testing::shared_clip();
  // The script has no end of its own, so these runs finish only through the cancel.
  FakeFfmpeg endless(kEndlessScenes);
  auto run = [&] { return call_analysis("detect_shots", shot_args_json(clip, 100)); };
  auto first = std::async(std::launch::async, run);
  auto second = std::async(std::launch::async, run);
  // Waits up to 4 s, 200 times 20 ms, for both runs to be counted; a cancel sent earlier could
  // find just one.
  for (int i = 0; i < 200 && shot_detections_running(clip.string()) < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(shot_detections_running(clip.string()), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(call_analysis("cancel_shots", Json{{"path", clip.string()}}), Json(nullptr));
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(first.get().error(), kStopped);
  EXPECT_EQ(second.get().error(), kStopped);
  EXPECT_EQ(shot_detections_running(clip.string()), 0u);
  EXPECT_FALSE(testing::ffmpeg_child_left());
  // A stopped run has seen only part of the video, so its cuts must not be cached as the full
  // answer.
  EXPECT_FALSE(fs::exists(home.cache() / "shots" / (*media::media_cache_key(clip) + "-v3.json")));
  // Nothing running: a no-op.
  EXPECT_EQ(call_analysis("cancel_shots", Json{{"path", "/nowhere.mp4"}}), Json(nullptr));
}

TEST(DetectShots, KeepsOnlyWhatACleanRunFound) {
  test::TempHome home;
  auto clip = media::testing::shared_clip();
  auto cache = home.cache() / "shots" / (*media::media_cache_key(clip) + "-v3.json");
  const std::string scenes = std::string(kFrameShell) + "frame 0; frame 4; ";
  {
    // An ordinary non-zero exit after some frames still answers the cuts found so far, but does
    // not cache them.
    FakeFfmpeg failing(scenes + "exit 1");
    auto got = call_analysis("detect_shots", shot_args_json(clip, 10));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->dump(), "[4.0]");
    EXPECT_FALSE(fs::exists(cache));
  }
  {
    // The shell ends itself with a signal instead of an exit code, which counts as a failure even
    // though frames had arrived.
    FakeFfmpeg crashing(scenes + "kill -SEGV $$");
    EXPECT_EQ(call_analysis("detect_shots", shot_args_json(clip, 10)).error(), kNoPicture);
  }
  {
    // Without a single frame there is nothing to judge, which is an error and not an empty list.
    FakeFfmpeg nothing("exit 1");
    EXPECT_EQ(call_analysis("detect_shots", shot_args_json(clip, 10)).error(), kNoPicture);
  }
  {
    media::testing::NoFfmpeg gone;
    EXPECT_EQ(call_analysis("detect_shots", shot_args_json(clip, 10)).error(), media::kMissingFfmpeg);
  }
  EXPECT_FALSE(fs::exists(cache));
}

}  // namespace
}  // namespace kavra::analysis
