// Named pipes and other files that are not regular files, where media is
// expected: FFmpeg would wait on a pipe without a writer for ever, so each place
// that hands a path to FFmpeg or FFprobe refuses it first, and the folder
// listings pass over it. Through the running program, as the page calls it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "media/readers.hpp"
#include "media_fixtures.hpp"
#include "support/serve_process.hpp"

namespace kavra::media {
namespace {

namespace fs = std::filesystem;
using test::ServeProcess;
using testing::TempDir;

fs::path make_fifo(const fs::path& p) {
  EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
  return p;
}

void age(const fs::path& p, int seconds) {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

TEST(RegularFile, OnlyRegularFilesAfterLinksCount) {
  TempDir dir;
  std::ofstream(dir / "clip.mp4") << "x";
  make_fifo(dir / "pipe.mp4");
  fs::create_symlink(dir / "clip.mp4", dir / "to-clip.mp4");
  fs::create_symlink(dir / "pipe.mp4", dir / "to-pipe.mp4");
  fs::create_directory(dir / "folder.mp4");
  const std::vector<std::pair<fs::path, bool>> cases = {
      {dir / "clip.mp4", true},     {dir / "to-clip.mp4", true},   {dir / "pipe.mp4", false},
      {dir / "to-pipe.mp4", false}, {dir / "folder.mp4", false},   {dir / "gone.mp4", false},
      {"/dev/null", false},         {"", false},
  };
  for (auto& [path, regular] : cases) EXPECT_EQ(names_regular_file(path), regular) << path;
}

// The readers refuse a pipe at once instead of leaving FFmpeg (and the caller
// reading its output) waiting.
TEST(RegularFile, ReadersRefuseANamedPipeAtOnce) {
  TempDir dir;
  const fs::path pipe = make_fifo(dir / "pipe.mp4");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(grab_rgb_frame(pipe, 0, 180), std::nullopt);
  auto decoder = spawn_range_decoder(pipe, 0, 1, {}, {"-f", "s16le"});
  ASSERT_FALSE(decoder);
  EXPECT_EQ(decoder.error(), kMissingFile);
  auto still = grab_filmstrip_frame(pipe, 0, dir / "still.jpg", 90);
  ASSERT_FALSE(still);
  EXPECT_EQ(still.error(), kMissingFile);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

class NamedPipesServed : public ::testing::Test {
 protected:
  ServeProcess server_;
  TempDir dir_;
};

TEST_F(NamedPipesServed, MediaCommandsRefuseOrPassOverNamedPipes) {
  const fs::path clip = testing::shared_clip(2, true);
  const fs::path pipe = make_fifo(dir_ / "pipe.mp4");
  age(pipe, 60);
  fs::copy_file(clip, dir_ / "clip.mp4");
  age(dir_ / "clip.mp4", 60);

  auto probed = server_.call("probe_media", {{"path", pipe.string()}}, std::chrono::seconds(20));
  EXPECT_EQ(probed.status, 400);
  EXPECT_EQ(probed.body, kMissingFile);

  auto exist = server_.call("files_exist", {{"paths", {pipe.string(), (dir_ / "clip.mp4").string()}}});
  EXPECT_EQ(exist.status, 200);
  EXPECT_EQ(exist.body, Json({false, true}));

  auto listed = server_.call("list_videos", {{"folder", dir_.path().string()}});
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body, Json({(dir_ / "clip.mp4").string()}));

  // A pipe as the cover's source or as the picture to write.
  for (auto [source, output] : {std::pair{pipe, dir_ / "cover.jpg"}, std::pair{clip, make_fifo(dir_ / "out.jpg")}}) {
    auto cover = server_.call("make_cover",
                              {{"path", source.string()}, {"inPoint", 0}, {"outPoint", 1}, {"title", ""},
                               {"width", 320}, {"height", 240}, {"outputPath", output.string()}},
                              std::chrono::seconds(20));
    EXPECT_EQ(cover.status, 400) << source << " -> " << output;
    EXPECT_EQ(cover.body, "We couldn't make the cover. (" + (source == pipe ? pipe : output).string() +
                              ": Not a regular file)");
  }
}

TEST_F(NamedPipesServed, AnExportWithAPipeForAClipOrASoundEndsWithTheMissingFileSentence) {
  const fs::path clip = testing::shared_clip(2, true);
  const fs::path pipe = make_fifo(dir_ / "pipe.mp4");
  auto events = server_.events();
  ASSERT_TRUE(events->open());
  auto request = [&](const fs::path& video, const fs::path& sound) {
    return Json{{"aspect", "9:16"},
                {"quality", "draft"},
                {"fps", 15},
                {"outputPath", (dir_ / "out.mp4").string()},
                {"videoClips", Json::array({{{"path", video.string()}, {"start", 0}, {"end", 2}}})},
                {"audioClips", Json::array({{{"path", sound.string()}, {"start", 0}, {"end", 2}}})}};
  };
  for (auto& [video, sound] : {std::pair{pipe, clip}, std::pair{clip, pipe}}) {
    auto started = server_.call("start_export", {{"request", request(video, sound)}});
    ASSERT_EQ(started.status, 200) << started.body;
    auto error = events->wait_for("export://error", started.body, std::chrono::seconds(20));
    ASSERT_TRUE(error) << "no answer for a pipe as " << (video == pipe ? "the clip" : "the sound");
    EXPECT_EQ((*error)["message"], "We couldn't find pipe.mp4. It may have been moved or deleted.");
    EXPECT_EQ((*error)["cancelled"], false);
  }
}

// Many covers asked for at once, all of pipes, neither wedge the program nor
// hold up a command that comes after them.
TEST_F(NamedPipesServed, SixtyFourCoversOfPipesAtOnceAllAnswer) {
  std::vector<fs::path> pipes;
  for (int i = 0; i < 64; ++i) pipes.push_back(make_fifo(dir_ / ("pipe" + std::to_string(i) + ".mp4")));
  std::vector<std::future<ServeProcess::Answer>> answers;
  for (auto& p : pipes)
    answers.push_back(std::async(std::launch::async, [&, p] {
      const Json args{{"path", p.string()}, {"inPoint", 0}, {"outPoint", 1}, {"title", "Hi"},
                      {"width", 64},        {"height", 64},  {"outputPath", (p.string() + ".jpg")}};
      // A burst of connections can overflow the listen queue, which resets
      // some at once; only a call that got no answer for a long time counts.
      for (int tries = 0;; ++tries) {
        const auto sent = std::chrono::steady_clock::now();
        auto answer = server_.call("make_cover", args, std::chrono::seconds(30));
        if (answer.status != 0 || tries == 5 || std::chrono::steady_clock::now() - sent > std::chrono::seconds(3))
          return answer;
      }
    }));
  std::map<int, int> statuses;
  for (auto& a : answers) ++statuses[a.get().status];
  EXPECT_EQ(statuses, (std::map<int, int>{{400, 64}}));
  auto after = server_.call("files_exist", {{"paths", Json::array()}}, std::chrono::seconds(10));
  EXPECT_EQ(after.status, 200);
}

}  // namespace
}  // namespace kavra::media
