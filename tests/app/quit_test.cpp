// Quitting with an export under way, in serve mode: SIGTERM ends the program
// promptly with no FFmpeg left running and none of the export's hidden files
// or folders left behind; SIGKILL, which the program can't answer, still takes
// its FFmpeg children with it.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "../media/media_fixtures.hpp"
#include "support/serve_process.hpp"

namespace kavra::app {
namespace {

namespace fs = std::filesystem;
using test::ServeProcess;

std::vector<fs::path> leftovers(const fs::path& out, const fs::path& tmp) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(out, ec))
    if (e.path().filename().string().ends_with(".part.mp4")) found.push_back(e.path());
  for (auto& e : fs::directory_iterator(tmp, ec))
    if (e.path().filename().string().starts_with("kavra-")) found.push_back(e.path());
  return found;
}

// Starts a long export with a title (so it has a work folder) and waits until
// FFmpeg is encoding into its partial file; answers the program's FFmpeg children.
std::vector<pid_t> start_long_export(ServeProcess& server, const fs::path& out) {
  const fs::path clip = media::testing::shared_clip(120, true);
  fs::create_directories(out);
  Json request{{"aspect", "9:16"},
               {"quality", "standard"},
               {"fps", 30},
               {"outputPath", (out / "Episode.mp4").string()},
               {"videoClips", Json::array({{{"path", clip.string()}, {"start", 0}, {"end", 120}}})},
               {"audioClips", Json::array({{{"path", clip.string()}, {"start", 0}, {"end", 120}}})},
               {"textOverlays", Json::array({{{"text", "Hello"}, {"start", 0}, {"end", 120}}})}};
  auto started = server.call("start_export", {{"request", request}});
  EXPECT_EQ(started.status, 200) << started.body;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < give_up) {
    std::vector<pid_t> ffmpeg;
    for (pid_t pid : test::child_pids(server.pid()))
      if (test::process_name(pid) == "ffmpeg") ffmpeg.push_back(pid);
    bool encoding = false;
    for (auto& e : fs::directory_iterator(out)) encoding |= e.path().filename().string().ends_with(".part.mp4");
    if (encoding && !ffmpeg.empty()) return ffmpeg;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "the export never started encoding";
  return {};
}

TEST(Quit, SigtermDuringAnExportEndsPromptlyAndLeavesNothingBehind) {
  ServeProcess server;
  const fs::path out = server.root() / "out";
  auto ffmpeg = start_long_export(server, out);
  ASSERT_FALSE(ffmpeg.empty());
  ASSERT_FALSE(leftovers(out, server.tmp()).empty()) << "the export should have its partial file and work folder";

  const auto signalled = std::chrono::steady_clock::now();
  server.signal(SIGTERM);
  ASSERT_TRUE(server.wait_exit(std::chrono::seconds(10))) << "the program did not end after SIGTERM";
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
  EXPECT_EQ(server.result()->exit_code, 0);
  for (pid_t pid : ffmpeg) EXPECT_FALSE(test::process_alive(pid)) << "FFmpeg " << pid << " outlived the program";
  EXPECT_EQ(leftovers(out, server.tmp()), std::vector<fs::path>{});
  EXPECT_FALSE(fs::exists(out / "Episode.mp4"));
}

// SIGKILL leaves the program no time to tidy up: FFmpeg still dies with it,
// and the next start removes the export's hidden part file, nothing else.
TEST(Quit, FfmpegDiesWithAKilledProgramAndTheNextStartRemovesItsPartFile) {
  test::TempDir folders;
  const std::map<std::string, std::string> env = {{"XDG_CACHE_HOME", (folders / "cache").string()},
                                                  {"XDG_DATA_HOME", (folders / "data").string()}};
  const fs::path out = folders / "out";
  auto server = std::make_unique<ServeProcess>(env);
  auto ffmpeg = start_long_export(*server, out);
  ASSERT_FALSE(ffmpeg.empty());
  server->signal(SIGKILL);
  ASSERT_TRUE(server->wait_exit(std::chrono::seconds(10)));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto any_alive = [&] {
    for (pid_t pid : ffmpeg)
      if (test::process_alive(pid)) return true;
    return false;
  };
  while (any_alive() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(any_alive()) << "FFmpeg kept running after the program was killed";
  server.reset();

  std::vector<fs::path> parts;
  for (auto& e : fs::directory_iterator(out))
    if (e.path().filename().string().ends_with(".part.mp4")) parts.push_back(e.path());
  ASSERT_EQ(parts.size(), 1u) << "the killed export should have left its part file";
  // Files of the user's that only look alike stay.
  const std::vector<std::string> mine = {"notes.part.mp4", ".Episode.kavra-exp1-1.part.mp4", ".Episode.kavra-stems-1"};
  for (const auto& name : mine) std::ofstream(out / name) << "mine";

  ServeProcess next(env);
  ASSERT_TRUE(next.started());
  EXPECT_FALSE(fs::exists(parts[0])) << parts[0];
  for (const auto& name : mine) EXPECT_TRUE(fs::exists(out / name)) << name;
}

}  // namespace
}  // namespace kavra::app
