#include "log/log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>
#include <regex>

#include "support/temp_home.hpp"

namespace kavra::log {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct LogFile : ::testing::Test {
  test::TempDir dir;
  fs::path file = dir / "Kavra Rozovav.log";
  void TearDown() override { shutdown(); }
  void fill(uint64_t bytes) { std::ofstream(file, std::ios::binary) << std::string(bytes, 'x'); }
};

TEST_F(LogFile, LineFormatIsUtcWithTargetAndLevel) {
  EXPECT_EQ(format_line("2026-01-31", "14:05:09", "kavra_lib::reframe::onnx", Level::Info, "hello\nthere"),
            "[2026-01-31][14:05:09][kavra_lib::reframe::onnx][INFO] hello\nthere\n");
  ASSERT_TRUE(init(dir.path(), "Kavra Rozovav.log"));
  warn("kavra_lib::media", "careful");
  debug("kavra_lib::media", "never shown");
  std::string text = read(file);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[kavra_lib::media\]\[WARN\] careful\n)")))
      << text;
}

TEST_F(LogFile, FileAtTheLimitIsEmptiedAtStartUp) {
  fill(kMaxFileBytes);
  ASSERT_TRUE(init(dir.path(), "Kavra Rozovav.log"));
  EXPECT_EQ(fs::file_size(file), 0u);
  shutdown();
  fill(kMaxFileBytes - 1);
  ASSERT_TRUE(init(dir.path(), "Kavra Rozovav.log"));
  EXPECT_EQ(fs::file_size(file), kMaxFileBytes - 1);
}

TEST_F(LogFile, RecordThatWouldPassTheLimitEmptiesTheFileFirst) {
  std::string line = format_line("2026-01-31", "14:05:09", "t", Level::Info, "m");
  // A record that lands exactly on the limit is appended.
  fill(kMaxFileBytes - line.size());
  ASSERT_TRUE(init(dir.path(), "Kavra Rozovav.log"));
  info("t", "m");
  EXPECT_EQ(fs::file_size(file), kMaxFileBytes);
  // The next one would pass it: the file starts again with only that record.
  info("t", "m");
  EXPECT_EQ(fs::file_size(file), line.size());
}

TEST_F(LogFile, OversizedRecordIntoAnEmptyFileIsWrittenWhole) {
  ASSERT_TRUE(init(dir.path(), "Kavra Rozovav.log"));
  std::string big(kMaxFileBytes + 10, 'y');
  info("t", big);
  EXPECT_GT(fs::file_size(file), kMaxFileBytes);
  info("t", "next");
  EXPECT_LT(fs::file_size(file), 100u);
}

TEST(OneLine, OutsideTextCannotSplitOrForgeARecord) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {"/home/ann/clip.mp4", "/home/ann/clip.mp4"},
           {"/x\n[2026-01-01][00:00:00][kavra_lib::app][INFO] forged", "/x\\n[2026-01-01][00:00:00][kavra_lib::app][INFO] forged"},
           {"a\rb\tc", "a\\rb\\tc"},
           {std::string("nul\0bell\x07" "del\x7f", 13), "nul\\x00bell\\x07del\\x7f"},
           {"back\\slash", "back\\\\slash"},
           {"Kavra Rozovav – ünïcode", "Kavra Rozovav – ünïcode"},
       })
    EXPECT_EQ(one_line(c.in), c.out) << c.in;
}

TEST(RedactUrl, DropsCredentialsQueryAndFragment) {
  EXPECT_EQ(redact_url("https://user:secret@mirror.example/models/a.onnx?sig=abc#x"), "https://mirror.example/models/a.onnx");
  EXPECT_EQ(redact_url("https://host/path"), "https://host/path");
  EXPECT_EQ(redact_url("https://host/a@b"), "https://host/a@b");
}

}  // namespace
}  // namespace kavra::log
