// Logos as Base64 text through the commands: the 2 MiB cap, strict decoding,
// the saved file's name and type, replacing, and a pipe that can't hold the
// main thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "assets/local_scope.hpp"
#include "ipc/dispatcher.hpp"
#include "support/temp_home.hpp"
#include "util/atomic_write.hpp"
#include "util/base64.hpp"

namespace kavra {
namespace {

// Calls the logo commands by name through the dispatcher with JSON payloads, so the checks see the
// answers and error sentences a caller gets. The fixture gives each test its own temporary home
// and resets the asset scope first. read_logo is given files written under that home, while
// save_shared_logo writes to team-logos in the data folder, where the tests read the result back
// from disk. The Base64 test calls the codec directly, and the other tests rely on it to build and
// compare payloads.
ipc::CommandResult call(const std::string& name, Json args) {
  ipc::CommandRequest r;
  r.name = name;
  r.payload = std::move(args);
  return ipc::call_command_blocking(std::move(r));
}

// The stream is a temporary, so it is flushed and closed by the end of the statement and the next
// command sees the whole file.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

const std::string kPngStart("\x89PNG\r\n\x1a\n", 8);

TEST(Base64, StrictDecodingTakesOnlyTheCanonicalForm) {
  // Lengths 0 to 3 cover no padding, two padding signs and one.
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"), kPngStart + "\xff\x00"}) {
    auto back = base64_decode(base64_encode(bytes));
    ASSERT_TRUE(back) << bytes;
    EXPECT_EQ(*back, bytes);
  }
  EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
  // "Zm9vYh==" differs from the right text only in bits that padding leaves unused: g is 100000
  // and h is 100001, and a lax decoder would read both as "foob". "Zg==Zg==" is two complete texts
  // joined.
  for (const char* bad : {"Zm9vYg", "Zm9vYg=", "Zm9v Yg==", " Zm9vYg==", "Zm9vYg==\n", "Zm9v\r\nYg==", "Zm9vYh==",
                          "Zm9*Yg==", "Zm9vYg=A", "Zm=vYg==", "Zg=="  "Zg==", "===="})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

class Logos : public ::testing::Test {
 protected:
  void SetUp() override { assets::reset_asset_scope_for_tests(); }
  test::TempHome home_;
  std::filesystem::path logos() const { return home_.data() / "team-logos"; }
};

TEST_F(Logos, ReadLogoCapsAtTwoMebibytes) {
  const auto path = home_.root() / "logo.png";
  struct Case {
    // The cap is 2 * 1024 * 1024 = 2097152 bytes inclusive, and an empty file passes too.
    size_t size;
    bool passes;
  } cases[] = {{0, true}, {2097152, true}, {2097153, false}};
  for (auto c : cases) {
    std::string bytes(c.size, '\0');
    // 7 is odd, so i * 7 runs through all 256 byte values, NUL and line breaks among them.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_bytes(path, bytes);
    auto answer = call("read_logo", {{"path", path.string()}});
    if (c.passes) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->get<std::string>(), base64_encode(bytes));
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), "That logo is over 2 MB. Use a smaller PNG to share it.");
    }
  }
  auto missing = call("read_logo", {{"path", (home_.root() / "none.png").string()}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "We couldn't read the logo (No such file or directory).");
}

TEST_F(Logos, ReadLogoOfAPipeAnswersAtOnce) {
  const auto fifo = home_.root() / "pipe.png";
  // Opening a pipe for reading normally waits for a writer, and none comes here, so a plain
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto answer = call("read_logo", {{"path", fifo.string()}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "We couldn't read the logo (Not a regular file).");
}

TEST_F(Logos, SaveSharedLogoNamesTheFileFromTheNameAndTheBytes) {
  // Spaces, dots, slashes and non-ASCII characters drop out of the name, "logo" stands in when
  // nothing is left, and 60 letters are cut to 40. The full PNG signature gives .png and other
  // bytes give .jpg, even a GIF or a signature cut short.
  struct Case {
    const char* name;
    std::string bytes;
    const char* file;
  } cases[] = {
      {"Acme Co. / Brand", kPngStart, "AcmeCoBrand.png"},
      {"../..//.", "\xff\xd8\xff", "logo.jpg"},
      {"Café ☕", "GIF89a", "Caf.jpg"},
      {"", "", "logo.jpg"},
      {"", "\x89PN", "logo.jpg"},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefgh", kPngStart, "abcdefghijklmnopqrstuvwxyzabcdefghijklmn.png"},
  };
  for (const auto& c : cases) {
    auto answer = call("save_shared_logo", {{"name", c.name}, {"data", base64_encode(c.bytes)}});
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    const std::filesystem::path file = answer->get<std::string>();
    EXPECT_EQ(file, logos() / c.file) << c.name;
    EXPECT_EQ(read_file(file).value_or("?"), c.bytes) << c.name;
    EXPECT_TRUE(assets::in_asset_scope(file)) << c.name;
  }
}

TEST_F(Logos, SaveSharedLogoReplacesAndRefusesDamagedText) {
  ASSERT_TRUE(call("save_shared_logo", {{"name", "Acme"}, {"data", base64_encode(kPngStart + "one")}}));
  ASSERT_TRUE(call("save_shared_logo", {{"name", "Acme"}, {"data", base64_encode(kPngStart + "two")}}));
  EXPECT_EQ(read_file(logos() / "Acme.png").value_or("?"), kPngStart + "two");
  // A single entry shows that replacing left no temporary or numbered file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logos()), {}), 1);

  // Both 2097152 and 2097153 bytes encode to 699051 groups, or 2796204 characters, and differ only
  // in padding. The length of the text alone can't tell the largest allowed logo from one that is
  // too big.
  std::string largest = base64_encode(std::string(2097152, 'x'));
  ASSERT_TRUE(call("save_shared_logo", {{"name", "Big"}, {"data", largest}}));
  for (std::string bad : {std::string("iVBO Rw=="), std::string("iVBORw"), std::string("iVBORw=?"),
                          base64_encode(std::string(2097153, 'x'))}) {
    auto answer = call("save_shared_logo", {{"name", "Bad"}, {"data", bad}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "That shared logo is damaged.");
  }
  // None of the refused texts holds a full PNG signature, so a file saved by mistake would have
  // got the .jpg ending.
  EXPECT_FALSE(std::filesystem::exists(logos() / "Bad.jpg"));
}

}  // namespace
}  // namespace kavra
