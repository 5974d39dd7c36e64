// The system commands as a page meets them: real HTTP to the program in serve
// mode. The shutdown tool is a stand-in first on PATH that records its
// arguments; the real one never runs here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/serve_process.hpp"
#include "support/temp_home.hpp"

namespace kavra {
namespace {

namespace fs = std::filesystem;

// A folder holding a `shutdown` script that appends each argument as one line
// to `calls` beside it, plus a marker line after every run; with a `deny` file
// beside it, it refuses as the real tool does for a user without the right.
struct StandInShutdownTool {
  test::TempDir dir;
  StandInShutdownTool() {
    std::ofstream script(dir / "shutdown");
    script << "#!/bin/sh\nhere=\"$(dirname \"$0\")\"\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$here/calls\"; done\necho '--' >> \"$here/calls\"\n"
              "if [ -e \"$here/deny\" ]; then echo 'Call to PowerOff failed: Access denied' >&2; exit 1; fi\n";
    script.close();
    chmod((dir / "shutdown").c_str(), 0755);
  }
  std::vector<std::string> lines() const {
    std::ifstream in(dir / "calls");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::string path_env() const {
    const char* old = std::getenv("PATH");
    return dir.path().string() + ":" + (old ? old : "/usr/bin:/bin");
  }
};

TEST(SystemCommands, ShutdownRunsTheToolWithFixedArgumentsAndReportsARefusal) {
  StandInShutdownTool tool;
  test::ServeProcess server({{"PATH", tool.path_env()}});
  ASSERT_TRUE(server.started());

  auto scheduled = server.call("schedule_shutdown", Json::object());
  EXPECT_EQ(scheduled.status, 200);
  EXPECT_TRUE(scheduled.body.is_null());
  auto cancelled = server.call("cancel_shutdown", Json::object());
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_TRUE(cancelled.body.is_null());

  std::vector<std::string> expected = {"-h", "+2",
                                       "Kavra finished exporting. This computer will shut down in 2 minutes.", "--",
                                       "-c", "--"};
  EXPECT_EQ(tool.lines(), expected);

  { std::ofstream(tool.dir / "deny") << ""; }
  auto refused = server.call("schedule_shutdown", Json::object());
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "We couldn't schedule the shutdown (Call to PowerOff failed: Access denied).");
}

TEST(SystemCommands, ShutdownWithoutTheToolAnswersTheSentence) {
  test::TempDir empty;
  test::ServeProcess server({{"PATH", empty.path().string()}});
  ASSERT_TRUE(server.started());
  auto scheduled = server.call("schedule_shutdown", Json::object());
  EXPECT_EQ(scheduled.status, 400);
  EXPECT_EQ(scheduled.body, "We couldn't schedule the shutdown (No such file or directory).");
  auto cancelled = server.call("cancel_shutdown", Json::object());
  EXPECT_EQ(cancelled.status, 400);
  EXPECT_EQ(cancelled.body, "We couldn't cancel the shutdown (No such file or directory).");
}

TEST(SystemCommands, DiskSpaceAndAppDataPath) {
  test::ServeProcess server;
  ASSERT_TRUE(server.started());
  test::TempDir dir;
  { std::ofstream(dir / "file.txt") << "x"; }

  auto folder = server.call("disk_space", {{"path", dir.path().string()}});
  ASSERT_EQ(folder.status, 200);
  ASSERT_TRUE(folder.body.is_object());
  // The two keys in their documented order.
  EXPECT_EQ(folder.body.begin().key(), "freeBytes");
  EXPECT_GT(folder.body["totalBytes"].get<uint64_t>(), 0u);
  EXPECT_LE(folder.body["freeBytes"].get<uint64_t>(), folder.body["totalBytes"].get<uint64_t>());

  // A file, and a folder not made yet, are asked about through their parent.
  for (auto path : {dir / "file.txt", dir / "not-yet"}) {
    auto a = server.call("disk_space", {{"path", path.string()}});
    ASSERT_EQ(a.status, 200) << path;
    ASSERT_TRUE(a.body.is_object()) << path;
    EXPECT_EQ(a.body["totalBytes"], folder.body["totalBytes"]) << path;
  }
  // Only one level is climbed.
  auto missing = server.call("disk_space", {{"path", (dir / "no/such/folder").string()}});
  EXPECT_EQ(missing.status, 200);
  EXPECT_TRUE(missing.body.is_null());
  // The path is required.
  auto no_path = server.call("disk_space", Json::object());
  EXPECT_EQ(no_path.status, 400);

  // The folder is neither made nor checked, and the answer never changes.
  auto first = server.call("app_data_path", Json::object());
  auto second = server.call("app_data_path", Json::object());
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body, second.body);
  EXPECT_EQ(first.body, (server.root() / "data/com.razozadud.kavra.rozovav").string());
}

}  // namespace
}  // namespace kavra
