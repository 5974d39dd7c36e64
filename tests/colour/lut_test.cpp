// Importing .cube colour files: the checks, the rough translation and the copy.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "colour/lut.hpp"
#include "ipc/dispatcher.hpp"
#include "support/temp_home.hpp"

namespace kavra::colour {
namespace {

using test::TempDir;
using test::TempHome;

// An identity table of n points a side, red fastest.
std::string identity(int n, const std::string& head = "") {
  // n has to be at least 2, since the values below are divided by n - 1.
  std::string out = head + "LUT_3D_SIZE " + std::to_string(n) + "\n";
  char line[96];
  // Blue is the outer loop and red the inner one, because .cube rows run with red changing
  // fastest.
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        // Point r of n lies at r / (n - 1): with 33 points the step is 1/32, or 0.03125, which
        // nine decimals write exactly.
        std::snprintf(line, sizeof line, "%.9f %.9f %.9f\n", r / double(n - 1), g / double(n - 1), b / double(n - 1));
        out += line;
      }
  return out;
}

// Two-point rows after a head of lines.
std::string tiny(const std::string& head, const std::string& rows = "") {
  // Without rows it adds the eight corners of an identity table of size 2. An empty string means
  // the same as no rows, so a file without rows can't be made this way.
  return head + (rows.empty() ? "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n" : rows);
}

// Turns a result into one string, "ok" or the reason, so good and bad texts fit in one table of
// cases.
std::string reason_of(const std::string& text) {
  auto t = parse_cube_text(text);
  return t ? "ok" : t.error();
}

TEST(CubeText, ChecksEachLineAndTheSize) {
  // Holds seven rows. A case puts one line in front of them, and "ok" then proves that this line
  // counted as the eighth row. For "0 0 x 0" the word x is passed over and three numbers remain,
  // which makes a whole row.
  const std::string six = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n";  // one row short of 8
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  } cases[] = {
      {"no size line", tiny(""), "its size must be between 2 and 65"},
      {"size 33.0", tiny("LUT_3D_SIZE 33.0\n"), "the size is missing"},
      {"size -3", tiny("LUT_3D_SIZE -3\n"), "the size is missing"},
      {"nothing after the keyword", tiny("LUT_3D_SIZE\n"), "the size is missing"},
      {"size +2", tiny("LUT_3D_SIZE +2\n"), "ok"},
      {"size 100 read, refused at the end", tiny("LUT_3D_SIZE 100\n"), "its size must be between 2 and 65"},
      {"size overflowing 64 bits", tiny("LUT_3D_SIZE 18446744073709551616\n"), "the size is missing"},
      {"a later size replaces", tiny("LUT_3D_SIZE 9\nLUT_3D_SIZE 2\n"), "ok"},
      {"wrong row count", tiny("LUT_3D_SIZE 2\n", six), "it has the wrong number of colours"},
      {"row of two numbers", tiny("LUT_3D_SIZE 2\n", "0 0\n" + six), "a colour row is broken"},
      {"row of four numbers", tiny("LUT_3D_SIZE 2\n", "0 0 0 1\n" + six), "a colour row is broken"},
      {"letter word skipped", tiny("LUT_3D_SIZE 2\n", "0 0 x 0\n" + six), "ok"},
      {"remark after a row", tiny("LUT_3D_SIZE 2\n", "0 0 0 # dark corner\n" + six), "ok"},
      {"remark line and other keywords", tiny("# made by hand\nLUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\n"), "ok"},
      {"1D after 3D", tiny("LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n"), "it is a simple 1D colour file, and Kavra needs a 3D one"},
      {"domain of two numbers", tiny("LUT_3D_SIZE 2\nDOMAIN_MIN 0 0\n"), "DOMAIN_MIN is broken"},
      {"domain max of four", tiny("LUT_3D_SIZE 2\nDOMAIN_MAX 1 1 1 1\n"), "DOMAIN_MAX is broken"},
      {"inf in a row", tiny("LUT_3D_SIZE 2\n", "0 inf 0\n" + six), "a colour row is broken"},
      {"NaN as a row's first word", tiny("LUT_3D_SIZE 2\n", "NaN 0 0\n" + six), "a colour row is broken"},
      {"infinity in a domain", tiny("LUT_3D_SIZE 2\nDOMAIN_MIN 0 -Infinity 0\n"), "DOMAIN_MIN is broken"},
      {"a value too large for a double", tiny("LUT_3D_SIZE 2\n", "0 1e999 0\n" + six), "a colour row is broken"},
      {"byte-order mark hides the first keyword", tiny("\xEF\xBB\xBFLUT_3D_SIZE 2\n"),
       "its size must be between 2 and 65"},
      {"carriage returns", "LUT_3D_SIZE 2\r\n" + tiny("", "0 0 0\r\n" + six), "ok"},
  };
  // The order of the checks shows here: size 100 comes with only eight rows, yet the reason given
  // is the size and not the number of colours. A missing size line ends with that same reason.
  for (auto& c : cases) EXPECT_EQ(reason_of(c.text), c.reason) << c.name;
}

TEST(CubeText, DomainsApplyToTheRowsAfterThem) {
  // Eight rows in all, with the domain lines after the first. Each later value becomes (value -
  // min) / (max - min), so 0 turns into (0 - 0.5) / 0.5 = -1 and is not clamped. In blue, min and
  // max are both 0.5, and the small divisor gives 500,000 instead of a division by zero.
  auto t = parse_cube_text("LUT_3D_SIZE 2\n1 1 1\nDOMAIN_MIN 0.5 0.5 0.5\nDOMAIN_MAX 1 1 0.5\n1 1 1\n"
                           "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n");
  ASSERT_TRUE(t) << t.error();
  EXPECT_DOUBLE_EQ(t->rows[0][0], 1);  // read before the domain changed
  EXPECT_DOUBLE_EQ(t->rows[1][0], 1);  // (1 - 0.5) / 0.5
  EXPECT_DOUBLE_EQ(t->rows[1][2], 0.5 / 0.000001);  // max equals min: divided by 0.000001
  EXPECT_DOUBLE_EQ(t->rows[2][0], -1);
}

TEST(CubeText, RoughTranslation) {
  auto t33 = parse_cube_text(identity(33, "TITLE \"Neutral\"\n"));
  ASSERT_TRUE(t33) << t33.error();
  EXPECT_EQ(t33->title, "Neutral");
  Json look = look_params_to_json(lut_look_estimate(*t33));
  // Even a neutral table doesn't come out as all zeros: saturation is -0.06. The estimate is
  // rough, and this value is pinned as it is.
  EXPECT_EQ(look, (Json{{"brightness", 0.0}, {"contrast", 0.0}, {"saturation", -0.06}, {"temperature", 0.0}}));

  // k(0.5) rounds up to the top grid point of a 2-point table.
  auto t2 = parse_cube_text(identity(2));
  ASSERT_TRUE(t2);
  // With two points, 0.5 * (2 - 1) = 0.5 rounds to index 1, so the middle is read from the
  // brightest corner. With 33 points, 0.5 * 32 = 16 is the true middle, which is why brightness
  // was 0 above and is 1 here.
  LookParams p = lut_look_estimate(*t2);
  EXPECT_EQ(p.brightness, 1);
  EXPECT_EQ(p.saturation, 1);
  EXPECT_EQ(p.contrast, 0);
  EXPECT_EQ(p.temperature, 0);
}

// Source files go straight into a temporary folder and the saved copies into "luts" below it, so
// copies() counts only what an import saved.
class LutImport : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& text) {
    auto p = dir_ / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before its path is returned. Binary mode keeps the bytes as given.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Calls the importer directly with the test's own folder; the command test at the end covers the
  // real location.
  std::expected<LutInfo, std::string> import(const std::filesystem::path& p) { return parse_cube_lut(p, luts()); }
  std::filesystem::path luts() const { return dir_ / "luts"; }
  size_t copies() const {
    size_t n = 0;
    std::error_code ec;
    // With an error code, a folder that doesn't exist yet gives an empty loop instead of an
    // exception, so the count is 0 before the first import.
    for (auto& e : std::filesystem::directory_iterator(luts(), ec)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  TempDir dir_;
};

TEST_F(LutImport, FilesThatCantBeRead) {
  ::mkfifo((dir_ / "fifo.cube").c_str(), 0644);
  std::filesystem::create_directory(dir_ / "folder.cube");
  // Opening a FIFO that nobody writes to can block for ever, and /dev/zero never ends, so the
  // importer has to turn both away without reading to the end. The byte E9 alone is not valid
  // UTF-8. The last file declares size 3, which needs 27 rows, and has 8.
  struct Case {
    std::filesystem::path path;
    const char* sentence;
  } cases[] = {
      {dir_ / "missing.cube", "We couldn't find that colour file."},
      {dir_ / "folder.cube", "We couldn't read that colour file."},
      {dir_ / "fifo.cube", "We couldn't read that colour file."},
      {"/dev/zero", "We couldn't read that colour file."},
      {write("latin1.cube", "TITLE \"caf\xE9\"\n"), "We couldn't read that colour file."},
      {write("bad.cube", tiny("LUT_3D_SIZE 3\n")), "This colour file can't be used: it has the wrong number of colours."},
  };
  for (auto& c : cases) {
    auto r = import(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.sentence) << c.path;
  }
  EXPECT_EQ(copies(), 0u);  // nothing is saved unless the whole file passed
}

TEST_F(LutImport, SizeLimitIsSixtyFourMebibytes) {
  // A valid table padded with a remark to exactly the limit.
  std::string text = tiny("LUT_3D_SIZE 2\n");
  // The 2 stands for the "#" and the line break around the padding, so the text ends at exactly
  // kMaxCubeBytes.
  text += "#" + std::string(kMaxCubeBytes - text.size() - 2, 'x') + "\n";
  ASSERT_EQ(text.size(), kMaxCubeBytes);
  auto at_limit = import(write("limit.cube", text));
  ASSERT_TRUE(at_limit) << at_limit.error();
  // One more line break changes nothing in the table, so only the size can be the reason for the
  // refusal.
  text.push_back('\n');
  auto over = import(write("over.cube", text));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "This file is too big to be a .cube colour file.");
}

TEST_F(LutImport, SameTableFromTwoPathsIsOneCopy) {
  const std::string text = tiny("TITLE \"Tiny\"\nLUT_3D_SIZE 2\n");
  std::filesystem::create_directory(dir_ / "other");
  auto a = import(write("first.cube", text));
  auto b = import(write("other/second.txt", text));
  ASSERT_TRUE(a && b);
  // The two sources differ in folder, name and extension; the same contents still lead to the same
  // copy.
  EXPECT_EQ(a->path, b->path);
  // The name is pinned because copies already saved are found under it: another way of naming
  // would store the same table a second time.
  EXPECT_EQ(std::filesystem::path(a->path).filename(), "9f9426021517680b.cube");
  EXPECT_EQ(copies(), 1u);
  std::ifstream in(a->path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);

  Json j = lut_info_to_json(*a);
  EXPECT_EQ(j["title"], "Tiny");
  EXPECT_EQ(j["size"], 2);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  // The members have to come in this order; sorted by name, "approx" would be first.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "title", "size", "approx"}));
}

TEST_F(LutImport, TitleFallsBackToTheFileName) {
  // The title is taken from the TITLE line with blanks and quotes stripped from both ends, even
  // when the quotes don't pair up. If nothing is left, the file name without its last extension is
  // used: "warm.look.cube" gives "warm.look". A name that is only ".cube" has no extension by the
  // rules of std::filesystem and stays whole.
  struct Case {
    const char* name;
    const char* head;
    const char* title;
  } cases[] = {
      {"warm.look.cube", "", "warm.look"},
      {".cube", "", ".cube"},
      {"named.cube", "TITLE \"\"\n", "named"},
      {"quoted.cube", "TITLE  \"\"Sunset\" \n", "Sunset"},
  };
  for (auto& c : cases) {
    auto r = import(write(c.name, tiny(std::string(c.head) + "LUT_3D_SIZE 2\n")));
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->title, c.title) << c.name;
  }
}

TEST_F(LutImport, TwoImportsAtOnceEndWithOneWholeCopy) {
  const std::string text = identity(17);
  auto path = write("both.cube", text);
  // Each thread writes only its own result, and both are read after the joins, so they need no
  // lock.
  std::expected<LutInfo, std::string> a, b;
  // The luts folder doesn't exist yet, so the two imports may also meet while creating it. Both
  // have to succeed, whichever is first.
  std::thread ta([&] { a = import(path); }), tb([&] { b = import(path); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(copies(), 1u);  // no temporary file is left behind
  std::ifstream in(a->path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

TEST_F(LutImport, FailedSaveLeavesTheEarlierCopy) {
  const std::string text = tiny("LUT_3D_SIZE 2\n");
  // Puts the copy in place. The folder is then made read-only, while the source and its folder
  // stay readable for the other user, so that saving is the only step left to fail.
  auto first = import(write("keep.cube", text));
  ASSERT_TRUE(first);
  ::chmod(luts().c_str(), 0555);
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod((dir_ / "keep.cube").c_str(), 0644);
  // Root writes through any mode, so the second import runs as "nobody" then.
  pid_t child = ::fork();
  // The user id is changed in a child process because the parent could not take it back. The child
  // leaves through _exit, which skips the cleanup and the buffered output it inherited from the
  // test program.
  if (child == 0) {
    // Exit code 3 means the user could not be changed, 1 that the import wasn't refused as
    // expected, and 0 that it was.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
    auto again = import(dir_ / "keep.cube");
    bool refused = !again && again.error().starts_with("We couldn't save the colour file (");
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(luts().c_str(), 0755);
  // WIFEXITED comes first, since the exit code means something only if the child wasn't ended by a
  // signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(first->path, std::ios::binary);
  // The failed import had the same contents and so the same target; the earlier copy must still be
  // whole, with no half-written file beside it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  EXPECT_EQ(copies(), 1u);
}

TEST(ImportLutCommand, AnswersTheInfoAndSavesUnderAppData) {
  // Set up before the command runs, so that the copy lands under this temporary home.
  TempHome home;
  auto file = home.root() / "look.cube";
  std::ofstream(file) << tiny("LUT_3D_SIZE 2\n");
  auto r = ipc::call_command_blocking({.name = "import_lut", .payload = Json{{"path", file.string()}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(std::filesystem::path((*r)["path"].get<std::string>()).parent_path(), home.data() / "luts");
  // The same values as for the two-point table in the rough translation test, here as the command
  // sends them.
  EXPECT_EQ((*r)["approx"], (Json{{"brightness", 1.0}, {"contrast", 0.0}, {"saturation", 1.0}, {"temperature", 0.0}}));
  auto missing = ipc::call_command_blocking({.name = "import_lut", .payload = Json{{"path", "/nowhere.cube"}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "We couldn't find that colour file.");
}

}  // namespace
}  // namespace kavra::colour
