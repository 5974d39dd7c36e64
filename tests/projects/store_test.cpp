/*
 * Tests which project ids are accepted, how files are written, and the sentences given when a
 * folder or file can't be made. To test a crash during a save, the binary starts itself again with
 * an environment variable naming the target file. That child writes and dies while its globals are
 * being set up, and the parent then inspects what is left on disk.
 */
#include "projects/store.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "store_fixture.hpp"
#include "util/subprocess.hpp"

namespace kavra::projects::testing {
namespace {

// When started as the writer child, this test binary saves a large project
// with a file-size limit: the kernel kills it (SIGXFSZ) part-way through the
// write, exactly like a crash or power cut during a save.
constexpr const char* kChildTarget = "KAVRA_STORE_TEST_KILLED_WRITER";
// 65536 bytes, well below the 1048576 the child tries to write, so the limit is hit part-way.
constexpr rlim_t kChildWriteLimit = 64 * 1024;

// Runs before main, so the child never reaches the tests. In a normal run the variable is unset
// and this is just false.
const bool writer_child = [] {
  const char* target = std::getenv(kChildTarget);
  if (!target) return false;
  // A core size of 0 keeps the planned death from leaving a core file.
  rlimit no_core{0, 0}, limit{kChildWriteLimit, kChildWriteLimit};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  // An ignored signal stays ignored across exec; the write would then fail with EFBIG instead of
  // killing the process.
  std::signal(SIGXFSZ, SIG_DFL);
  auto written = write_file_atomic(target, std::string(1 << 20, 'x'));
  ::_exit(written ? 0 : 3);
}();

TEST_F(StoreTest, ProjectIdsThatMayNameAFile) {
  // 63 characters is the longest id accepted; the next list has 64, which is refused.
  for (const std::string& id : std::vector<std::string>{"a", "p1a2b-c_D", std::string(63, 'z')})
    EXPECT_TRUE(is_valid_project_id(id)) << id;
  for (const std::string& id :
       std::vector<std::string>{"", std::string(64, 'z'), "a b", "a.b", "a/b", "..", "caf\xc3\xa9", "a\\b"}) {
    auto checked = check_project_id(id);
    ASSERT_FALSE(checked) << id;
    EXPECT_EQ(checked.error(), "That project id isn't valid.");
  }
}

TEST_F(StoreTest, WriteCreatesTheFolderChainAndLeavesOtherTmpFilesAlone) {
  // "Episode 4.tmp" and "Episode 4.kavra.tmp" belong to the user: a save uses a name of its own.
  fs::path folder = root / "shows" / "new" / "deeper";
  write(root / "shows" / "Episode 4.tmp", "mine");
  write(root / "shows" / "Episode 4.kavra.tmp", "mine too");
  ASSERT_TRUE(write_file_atomic(folder / "Episode 4.kavra", "one"));
  ASSERT_TRUE(write_file_atomic(root / "shows" / "Episode 4.kavra", "two"));
  EXPECT_EQ(read(folder / "Episode 4.kavra"), "one");
  EXPECT_EQ(read(root / "shows" / "Episode 4.kavra"), "two");
  EXPECT_EQ(read(root / "shows" / "Episode 4.tmp"), "mine");
  EXPECT_EQ(read(root / "shows" / "Episode 4.kavra.tmp"), "mine too");
  // The four are "new", the user's two files and the saved project, so no temporary file is left
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "shows"), fs::directory_iterator()), 4);
}

TEST_F(StoreTest, AWriterKilledMidWriteLeavesThePreviousProjectAndTheNextSaveTidiesUp) {
  fs::path file = root / "ep.kavra";
  const std::string previous = "{\"name\":\"before\",\"tracks\":[]}";
  ok("save_project_as", {{"path", file.string()}, {"json", previous}});

  // The link is resolved to this test binary, and the variable turns the new process into the
  // writer child.
  auto result = run_subprocess({.argv = {fs::read_symlink("/proc/self/exe").string()},
                                .env = {{kChildTarget, file.string()}},
                                .timeout = std::chrono::seconds(30)});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->term_signal, SIGXFSZ) << result->status_text();
  std::vector<fs::path> torn;
  for (auto& e : fs::directory_iterator(root))
    if (e.path().filename() != "ep.kavra" && e.path().filename() != "data") torn.push_back(e.path());
  ASSERT_EQ(torn.size(), 1u);  // torn, and only in the temporary file
  EXPECT_TRUE(torn[0].filename().string().starts_with("ep.kavra.")) << torn[0];
  // A size equal to the limit shows that the child died in the middle of its write, not before it.
  EXPECT_EQ(fs::file_size(torn[0]), kChildWriteLimit);
  EXPECT_EQ(read(file), previous);
  EXPECT_EQ(ok("open_project", {{"path", file.string()}}), previous);

  // The next save to the same path also removes the dead writer's leftover.
  ok("save_project_as", {{"path", file.string()}, {"json", "{\"name\":\"b\",\"tracks\":[]}"}});
  EXPECT_EQ(read(file), "{\"name\":\"b\",\"tracks\":[]}");
  EXPECT_FALSE(fs::exists(torn[0]));
}

TEST_F(StoreTest, FolderAndWriteFailuresAnswerTheirSentences) {
  // A plain file in the middle of the path makes creating the folder below it fail with ENOTDIR.
  write(root / "a-file", "x");
  EXPECT_EQ(error("save_project_as", {{"path", (root / "a-file" / "sub" / "x.kavra").string()}, {"json", "{}"}}),
            "We couldn't create that folder (Not a directory).");
  fs::create_directories(root / "taken.kavra");
  EXPECT_EQ(error("save_project_as", {{"path", (root / "taken.kavra").string()}, {"json", "{}"}}),
            "We couldn't save the project (Is a directory).");

  // This needs the data folder not to exist yet: write() doesn't check its stream, so over a
  // folder it would quietly do nothing.
  write(data(), "not a folder");
  EXPECT_EQ(error("autosave_project", {{"id", "p1"}, {"json", "{}"}}),
            "We couldn't create the projects folder (Not a directory).");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  // One argument object serves all three commands. TearDown puts both variables back.
  for (const char* name : {"autosave_project", "list_autosave_versions", "send_to_kavra"})
    EXPECT_EQ(error(name, {{"id", "p1"}, {"json", "{}"}}), "We couldn't find the app data folder (HOME is not set).")
        << name;
  EXPECT_EQ(error("list_projects", Json::object()), "We couldn't find the app data folder (HOME is not set).");
}

}  // namespace
}  // namespace kavra::projects::testing
