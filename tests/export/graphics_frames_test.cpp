/*
 * Runs the graphics folder and frame code, partly through the command dispatcher and partly by
 * direct calls, and checks what is left on disk under the cache's graphics folder. A job's folder
 * has to be made with graphics_dir before a frame can be written into it. Making the folder for
 * one job also clears the folders of earlier jobs, unless a GraphicsFolderHold covers them. The
 * tests that touch the disk start with a TempHome and build the paths they expect from its cache
 * folder.
 */
#include "export/graphics_frames.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "ipc/dispatcher.hpp"
#include "support/temp_home.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;

// Only the eight signature bytes, with no image data after them. The tests expect such a frame to
// be accepted, so the format check can't depend on a picture that decodes.
const std::string kPng("\x89PNG\r\n\x1a\n", 8);

// Sets the command name and both headers on whatever request it is handed, so a caller prepares
// nothing but the payload. Job and name travel as headers because the payload is taken up by the
// frame's bytes.
ipc::CommandResult frame(const std::string& job, const std::string& name, ipc::CommandRequest r = {}) {
  r.name = "graphics_frame";
  r.headers["x-job"] = job;
  r.headers["x-name"] = name;
  return ipc::call_command_blocking(std::move(r));
}

ipc::CommandRequest bytes(std::string body) {
  ipc::CommandRequest r;
  r.payload = std::move(body);
  return r;
}

// The long entries sit on either side of a limit: a job id may have 40 characters but not 41, and
// a frame name 60 before ".png" but not 61. One leading dot is accepted (.a, .png), two dots in a
// row are not, and the extension must be in lower case.
TEST(GraphicsNames, JobIdsAndFrameNames) {
  for (auto [id, ok] : std::vector<std::pair<std::string, bool>>{{std::string(40, 'a'), true},
                                                                  {std::string(41, 'a'), false},
                                                                  {"", false},
                                                                  {"job-1.a_b", true},
                                                                  {"a..b", false},
                                                                  {".", false},  // the graphics folder itself
                                                                  {".a", true},
                                                                  {"a/b", false},
                                                                  {"jöb", false}})
    EXPECT_EQ(valid_graphics_job_id(id), ok) << id;
  for (auto [name, ok] : std::vector<std::pair<std::string, bool>>{{"title-0001.png", true},
                                                                    {"title-0001.PNG", false},
                                                                    {"a/b.png", false},
                                                                    {"..a.png", false},
                                                                    {".png", true},
                                                                    {std::string(60, 'a') + ".png", true},
                                                                    {std::string(61, 'a') + ".png", false}})
    EXPECT_EQ(valid_frame_name(name), ok) << name;
}

TEST(GraphicsFrames, FoldersAndFramesThroughTheCommands) {
  test::TempHome home;
  ipc::CommandRequest dir;
  dir.name = "graphics_dir";
  dir.payload = Json{{"job", "j1"}};
  auto first = ipc::call_command_blocking(dir);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->get<std::string>(), (home.cache() / "graphics" / "j1").string());

  EXPECT_TRUE(frame("j1", "t-0001.png", bytes(kPng)));
  EXPECT_TRUE(fs::exists(home.cache() / "graphics/j1/t-0001.png"));
  // Same job and name as the frame accepted above, so the content alone decides, whatever the name
  // ends in.
  EXPECT_EQ(frame("j1", "t-0001.png", bytes("\xff\xd8\xff\xe0 jpeg")).error(), "Graphics frames must be PNG.");
  ipc::CommandRequest json;
  json.payload = Json{{"data", "x"}};
  EXPECT_EQ(frame("j1", "t-0002.png", json).error(), "Graphics frames must be raw bytes.");
  json.name = "graphics_frame";
  json.headers.clear();  // a page sending JSON has no frame headers either
  // Sent without the helper, so no headers are added. The answer is still about raw bytes, which
  // means the payload's type is checked before the headers are.
  EXPECT_EQ(ipc::call_command_blocking(json).error(), "Graphics frames must be raw bytes.");
  EXPECT_EQ(frame("j..1", "t-0002.png", bytes(kPng)).error(), "Bad graphics frame name.");
  EXPECT_EQ(frame(".", "t-0002.png", bytes(kPng)).error(), "Bad graphics frame name.");
  // Where the frame for job "." would have landed, beside the job folders.
  EXPECT_FALSE(fs::exists(home.cache() / "graphics/t-0002.png"));
  // A valid id whose folder was never asked for: saving fails and the folder is not made on the
  // way.
  auto missing = frame("j9", "t-0001.png", bytes(kPng));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Couldn't save a graphics frame: ")) << missing.error();

  dir.payload = Json{{"job", "j2"}};
  ASSERT_TRUE(ipc::call_command_blocking(dir));
  EXPECT_FALSE(fs::exists(home.cache() / "graphics/j1"));
  EXPECT_EQ(ipc::call_command_blocking([] {
              ipc::CommandRequest r;
              r.name = "graphics_dir";
              r.payload = Json{{"job", std::string(41, 'x')}};
              return r;
            }())
                .error(),
            "Bad graphics job id.");
  dir.payload = Json{{"job", "."}};
  EXPECT_EQ(ipc::call_command_blocking(dir).error(), "Bad graphics job id.");
  EXPECT_TRUE(fs::exists(home.cache() / "graphics/j2")) << "nothing was cleared for a refused id";
}

TEST(GraphicsFrames, ARunningExportsFolderSurvivesTheNextJob) {
  test::TempHome home;
  ASSERT_TRUE(graphics_dir("running"));
  ASSERT_TRUE(graphics_frame("running", "a-0001.png", kPng));
  {
    // The hold covers this block only. While it stands, making "next" leaves "running" alone; once
    // it is gone, making "after" clears both.
    GraphicsFolderHold hold(home.cache() / "graphics" / "running");
    ASSERT_TRUE(graphics_dir("next"));
    EXPECT_TRUE(fs::exists(home.cache() / "graphics/running/a-0001.png"));
  }
  ASSERT_TRUE(graphics_dir("after"));
  EXPECT_FALSE(fs::exists(home.cache() / "graphics/running"));
  EXPECT_FALSE(fs::exists(home.cache() / "graphics/next"));
}

TEST(GraphicsFrames, ClearingNeverFollowsALinkOutOfTheFolder) {
  test::TempHome home;
  test::TempDir elsewhere;
  std::ofstream(elsewhere / "keep.txt") << "keep";
  ASSERT_TRUE(graphics_dir("j1"));
  // The second graphics_dir call meets this link while it clears. What happens to the link is left
  // open; the folder behind it must keep its file.
  fs::create_directory_symlink(elsewhere.path(), home.cache() / "graphics" / "link");
  ASSERT_TRUE(graphics_dir("j2"));
  EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
}

}  // namespace
}  // namespace kavra::exporting
