// The render cache: spans rendered through the commands as the page calls
// them, cancelled while FFmpeg writes, a cache folder left by a crash, the
// prune table, and a windowed span drawn exactly as the whole graph draws it.
#include "export/render_cache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "../media/media_fixtures.hpp"
#include "../support/temp_home.hpp"
#include "ipc/dispatcher.hpp"
#include "log/log.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/probe.hpp"
#include "util/subprocess.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// outputPath must be present for the request to decode, but the span's file is named from its key:
// "first1" becomes first1.mp4 in the cache folder.
Json span_request(const fs::path& clip, double end = 2) {
  return {{"aspect", "9:16"},
          {"quality", "standard"},
          {"fps", 15},
          {"outputPath", ""},
          {"videoClips", Json::array({{{"path", clip.string()}, {"start", 0}, {"end", end}}})}};
}

ipc::CommandResult call(const std::string& name, Json args) {
  return ipc::call_command_blocking({.name = name, .payload = std::move(args)});
}

// start and end are seconds on the request's timeline, so 0.5 to 1.5 makes a file one second long.
ipc::CommandResult render(const Json& request, double start, double end, const std::string& key) {
  return call("render_cache", Json{{"request", request}, {"start", start}, {"end", end}, {"key", key}});
}

// With an error code the iterator comes back as the end when the folder can't be opened, so a
// missing folder reads as an empty list. The names are sorted because a directory lists its
// entries in no fixed order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A file of `bytes` that takes no room on disk.
void sparse_file(const fs::path& path, uint64_t bytes) {
  // resize_file needs an existing file. The stream is a temporary, so the byte is written and the
  // file closed before the next line stretches it.
  std::ofstream(path).put('x');
  fs::resize_file(path, bytes);
}

// gtest builds a new fixture for each test, so a test starts with its own home and no render-cache
// folder.
class RenderCacheCommands : public testing::Test {
 protected:
  // What was found out about encoders outlives a single test, so it is dropped on both sides:
  // nothing comes in from an earlier test and nothing is passed on, for instance from a test that
  // hid FFmpeg.
  void SetUp() override { media::reset_encoders_for_tests(); }
  void TearDown() override { media::reset_encoders_for_tests(); }
  // Only puts the path together. Tests that need the folder before a render create it themselves,
  // and its absence after refused requests is checked too.
  fs::path dir() const { return home_.cache() / "render-cache"; }
  test::TempHome home_;
};

// Four rows have a bad key with a good span: a hyphen, no characters, a path step and a letter
// outside ASCII. The last two have a good key with a span that is empty (1 to 1) or runs backwards
// (2 to 1). The clip doesn't exist, so the refusal has to come before the source is opened, and
// even the cache folder must not have been made.
TEST_F(RenderCacheCommands, RefusesBadKeysAndEmptySpans) {
  const Json request = span_request("/nowhere.mp4");
  const std::tuple<double, double, std::string> cases[] = {
      {0, 1, "a-b"}, {0, 1, ""}, {0, 1, "../x"}, {0, 1, "k\xc3\xa9"}, {1, 1, "abc"}, {2, 1, "abc"}};
  for (const auto& [start, end, key] : cases)
    EXPECT_EQ(render(request, start, end, key).error(), "bad cache request") << key << " " << start << ".." << end;
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(RenderCacheCommands, RendersTwoSpansInARowAndAnswersAHitAtOnce) {
  const Json request = span_request(media::testing::shared_clip(2, true));
  auto first = render(request, 0.5, 1.5, "first1");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->get<std::string>(), (dir() / "first1.mp4").string());
  auto info = media::probe_file(dir() / "first1.mp4");
  ASSERT_TRUE(info) << info.error();
  EXPECT_FALSE(info->hasAudio);
  // The request asks for standard quality, so this size shows that the cache picks its own.
  EXPECT_EQ(info->width, 720u);  // draft: two thirds of 1080x1920
  EXPECT_EQ(info->height, 1280u);
  // The tolerance is a little more than one frame, which lasts about 0.067 s at 15 fps.
  EXPECT_NEAR(info->durationSec, 1.0, 0.1);

  // Overlaps the first span from 1.0 to 1.5 and still gets a file of its own. The listing below
  // also shows that neither render left a part file behind.
  auto second = render(request, 1.0, 2.0, "second2");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(names_in(dir()), (std::vector<std::string>{"first1.mp4", "second2.mp4"}));

  // A hit runs no FFmpeg at all.
  media::testing::NoFfmpeg gone;
  auto again = render(request, 0.5, 1.5, "first1");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *first);
}

TEST_F(RenderCacheCommands, CancelKillsTheRenderAndDeletesItsPartFileBeforeAnswering) {
  EXPECT_EQ(*call("cancel_render_cache", Json::object()), Json(nullptr));  // nothing running: nothing changes
  // Other tests' background jobs may still be ending: only this render's child must go.
  const size_t children_before = live_child_count();

  // Thirty seconds of picture keep FFmpeg busy long enough for the cancel to arrive while it is
  // still writing.
  const fs::path clip = media::testing::shared_media(
      "render-cache-long.mp4", {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=30", "-c:v", "libx264", "-preset",
                                "ultrafast", "-pix_fmt", "yuv420p"});
  const Json request = span_request(clip, 30);
  // The call blocks until the render answers, so it runs on another thread while this one cancels
  // it. The future from std::async waits in its destructor, and it is declared after `request`, so
  // even an early return from a failed assertion doesn't destroy the request while the render
  // still refers to it.
  auto running = std::async(std::launch::async, [&] { return render(request, 0, 30, "slow1"); });
  // The render writes under this name, so the file's appearance is the sign that FFmpeg has
  // started. Cancelling any sooner would not test the deletion of a half-written file.
  const fs::path part = dir() / "slow1.part.mp4";
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(part) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(fs::exists(part)) << "FFmpeg never began to write";

  EXPECT_EQ(*call("cancel_render_cache", Json::object()), Json(nullptr));
  EXPECT_FALSE(fs::exists(part));  // gone by the time the cancel answers
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(running.get().error(), "cancelled");
  EXPECT_FALSE(fs::exists(dir() / "slow1.mp4"));
  // The child may be collected a moment after the render has answered, so the count is polled for
  // up to two seconds. It is compared with "at most" because children of other tests, counted at
  // the start, may have ended meanwhile.
  const auto reaped_by = std::chrono::steady_clock::now() + 2s;
  while (live_child_count() > children_before && std::chrono::steady_clock::now() < reaped_by)
    std::this_thread::sleep_for(5ms);
  EXPECT_LE(live_child_count(), children_before);
}

TEST_F(RenderCacheCommands, APartFileLeftByACrashIsRemovedAndNeverCountsTowardTheCap) {
  fs::create_directories(dir());
  // One byte over the cap by itself: if part files counted, the render below would answer "full".
  sparse_file(dir() / "crashed.part.mp4", kRenderCacheCap + 1);
  const Json request = span_request(media::testing::shared_clip(2, true));
  auto made = render(request, 0, 1, "fresh1");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(names_in(dir()), (std::vector<std::string>{"fresh1.mp4"}));

  // Finished spans do count.
  sparse_file(dir() / "huge.mp4", kRenderCacheCap);
  // huge.mp4 is exactly as large as the cap and fresh1.mp4 comes on top, so the total is over it.
  // The key is new, so a stored file can't answer the call.
  EXPECT_EQ(render(request, 1, 2, "more1").error(), "full");
  EXPECT_FALSE(fs::exists(dir() / "more1.part.mp4"));
}

TEST_F(RenderCacheCommands, AFailedRenderAnswersCancelledAndLogsWhyFfmpegFailed) {
  test::TempDir logs;
  ASSERT_TRUE(log::init(logs.path(), "cache.log"));
  auto failed = render(span_request(home_.root() / "missing.mp4"), 0, 1, "broken1");
  // The log is closed before it is read, so that the lines written by the render are in the file.
  log::shutdown();
  // A failed span gives the page the same word as a cancelled one. The reason, with the exit
  // status and FFmpeg's text naming the file, has to be looked up in the log.
  EXPECT_EQ(failed.error(), "cancelled");
  EXPECT_FALSE(fs::exists(dir() / "broken1.part.mp4"));
  std::ifstream in(logs / "cache.log");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("render cache span broken1 failed (exit status"), std::string::npos) << text;
  EXPECT_NE(text.find("missing.mp4"), std::string::npos) << text;
}

TEST_F(RenderCacheCommands, PruneKeepsListedSpansAndPartFiles) {
  // Names on both sides of the rule. def.mp4, notes.txt and .mp4 go, because no listed key covers
  // them; abc.mp4.old stays together with abc.mp4. x.part.mp4 stays although its key isn't listed,
  // since a render may be writing to it, and subfolders are left alone.
  fs::create_directories(dir() / "folder");
  for (const char* name : {"abc.mp4", "def.mp4", "notes.txt", "x.part.mp4", "abc.mp4.old", ".mp4"})
    std::ofstream(dir() / name) << "x";
  EXPECT_EQ(*call("prune_render_cache", Json{{"keep", {"abc"}}}), Json(nullptr));
  EXPECT_EQ(names_in(dir()), (std::vector<std::string>{"abc.mp4", "abc.mp4.old", "folder", "x.part.mp4"}));
  // Without a folder it does nothing and still answers.
  fs::remove_all(dir());
  EXPECT_EQ(*call("prune_render_cache", Json{{"keep", Json::array()}}), Json(nullptr));
}

// Mean absolute difference per byte of two equally long raw picture streams.
double mean_difference(const std::string& a, const std::string& b) {
  // 255 is the largest difference two bytes can have, so streams that can't be compared fail the
  // limit below. Returning here also avoids a division by zero for empty input.
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  // The bytes go through uint8_t first because char may be signed: 0x7f and 0x80 would then be 255
  // apart and not 1.
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
  return sum / static_cast<double>(a.size());
}

// Decodes the file to gray pictures of 90x160, one byte per pixel, so a frame is 14,400 bytes and
// the length of the stream gives the number of frames. A failed run gives an empty string, which
// mean_difference turns into 255.
std::string raw_frames(const fs::path& file) {
  SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(), {"-hide_banner", "-loglevel", "error", "-i", media::media_path_arg(file), "-vf",
                                   "scale=90:160", "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"});
  auto run = run_subprocess(std::move(cmd));
  return run && run->ok() ? run->out : std::string();
}

TEST(RenderCacheSpan, DrawsTheSameFramesAsTheWholeGraphFromZero) {
  // A moving picture starting late in its source, layers over part of the
  // span, layers begun before it, and a clip before it that the window leaves out.
  const fs::path source = media::testing::shared_media(
      "render-cache-moving.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=6", "-c:v", "libx264", "-preset",
                                  "ultrafast", "-pix_fmt", "yuv420p"});
  ExportRequest request;
  request.fps = 15;
  VideoClip early;
  early.path = source.string();
  early.start = 0;
  early.end = 2;
  // Takes over at 2 and so lies under the whole span from 3 to 4.5. With its inPoint of 1.3, the
  // span's first frame is source second 1.3 + (3 - 2) = 2.3.
  VideoClip main = early;
  main.start = 2;
  main.end = 6;
  main.inPoint = 1.3;
  VideoClip upper = early;
  // Appears and ends inside the span, so both edges have to fall on the same frames in the two
  // forms.
  upper.start = 3.2;
  upper.end = 4;
  upper.layer = 1;
  upper.zoom = 0.5;
  // Read from the window's start: a faster clip begun before the span.
  VideoClip fast = early;
  // By the span's start this clip has run for 2 s at 1.5 times the speed, so its first frame in
  // the span is source second 3.
  fast.start = 1;
  fast.end = 4.5;
  fast.speed = 1.5;
  fast.layer = 2;
  fast.zoom = 0.4;
  // Read whole: its keys are timed from its own start.
  VideoClip keyed = early;
  keyed.start = 0.5;
  keyed.end = 4.5;
  keyed.layer = 3;
  keyed.zoom = 0.3;
  // The keys span the clip's full 4 s. At timeline second 3 the clip is 2.5 s in, so the value
  // going from 1 to 1.3 stands at about 1.19; timing the keys from the window's start would give
  // 1.
  keyed.motion = {{0, 1, 0, 0, Ease::Linear}, {4, 1.3, 0.1, 0, Ease::Linear}};
  request.videoClips = {early, main, upper, fast, keyed};

  auto encoders = media::available_encoders();
  ASSERT_TRUE(encoders) << encoders.error();
  test::TempDir dir;
  std::string frames[2];
  // Form 0 builds only the window, form 1 draws everything from zero. Span and encoder are the
  // same for both, so a difference in the pictures comes from the graph.
  for (int form = 0; form < 2; ++form) {
    const fs::path out = dir / (std::to_string(form) + ".mp4");
    auto args = form == 0 ? render_cache_args(request, 3, 4.5, "libx264", out)
                          : render_cache_args_from_zero(request, 3, 4.5, "libx264", out);
    ASSERT_TRUE(args) << args.error();
    SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
    cmd.argv.insert(cmd.argv.end(), args->begin(), args->end());
    auto run = run_subprocess(std::move(cmd));
    ASSERT_TRUE(run && run->ok()) << (run ? run->err : run.error());
    frames[form] = raw_frames(out);
  }
  // The span starts at frame 3 * 15 = 45 and ends at 4.5 * 15 = 67.5, which makes 23 frames. A
  // frame too many or too few in the windowed form fails here.
  EXPECT_EQ(frames[0].size(), size_t{90} * 160 * 23);  // frames 45..67 at 15 fps
  // Both files went through a lossy encoder, so they are compared by average and not byte for
  // byte.
  EXPECT_LT(mean_difference(frames[0], frames[1]), 0.5);
}

}  // namespace
}  // namespace kavra::exporting
