/*
 * Fetches a library sound from a local fake server and checks what reaches the disk, the progress
 * callback and the server. The fixture publishes one 700 KiB body and points the download settings
 * at the fake, so addresses on library.test never leave the machine. Each fetch takes an address,
 * a digest and a size, and derives the file name from the address. The event list covers the
 * latest fetch only, while the server's range list grows over a whole test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "account/library.hpp"
#include "fakes/library_fake.hpp"
#include "setup_models/fake_model_server.hpp"
#include "support/temp_home.hpp"

namespace kavra::account {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stream is a temporary, so it is flushed and closed at the end of its statement, before the
// file is hashed.
std::string digest_of(const std::string& bytes) {
  test::TempDir dir;
  std::ofstream(dir / "bytes", std::ios::binary) << bytes;
  return *setup_models::sha256_file(dir / "bytes");
}

class LibraryFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    settings.ca_file = server.ca_file();
    // Sends connections for library.test to the fake, while the address and its host check stay as
    // in real use.
    settings.connect_to = {server.connect_to()};
    // Short waits keep tests with failing downloads quick.
    settings.retry_waits = {1ms, 1ms};
    body = testing::random_bytes(700 * 1024, 56);
    server.put("/library/music/calm-bed.m4a", body);
  }
  std::expected<fs::path, std::string> fetch(const std::string& url, const std::string& sha, uint64_t size) {
    // Without this, an answer from disk could not be told from a download by its lack of events.
    events.clear();
    return fetch_library_sound({url, sha, size}, dir / "library", hosts, [&](uint64_t n) { events.push_back(n); },
                               settings);
  }
  testing::LibraryFake server;
  std::vector<std::string> hosts = {"library.test"};
  setup_models::DownloadSettings settings;
  test::TempDir dir;
  std::string body;
  std::vector<uint64_t> events;
};

// The first three rows fail on scheme, host or port. The others fail on the last part of the path:
// empty, empty once cleaned, or starting with a dot.
TEST_F(LibraryFetch, RefusesOtherHostsAndNamesBeforeAnyRequest) {
  struct Case {
    std::string url, sentence;
  } cases[] = {
      {"https://other.test/library/a.m4a", kNotFromLibrary},
      {"http://library.test/library/a.m4a", kNotFromLibrary},
      {"https://library.test:443/library/a.m4a", kNotFromLibrary},
      {"https://library.test/library/", kNameNotAllowed},
      {"https://library.test/library/\xc3\xa9\xc3\xa9", kNameNotAllowed},
      {"https://library.test/library/.hidden.m4a", kNameNotAllowed},
  };
  for (const auto& c : cases) {
    auto r = fetch(c.url, digest_of(body), body.size());
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error(), c.sentence) << c.url;
  }
  EXPECT_TRUE(server.ranges().empty());
}

TEST_F(LibraryFetch, DownloadsOnceThenAnswersFromDisk) {
  auto url = server.url("/library/music/calm-bed.m4a");
  auto first = fetch(url, digest_of(body), body.size());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, dir / "library" / "calm-bed.m4a");
  EXPECT_EQ(setup_models::sha256_file(*first), digest_of(body));
  ASSERT_FALSE(events.empty());
  // Progress starts at the bytes already on disk, here none, and ends at the full size.
  EXPECT_EQ(events.front(), 0u);
  EXPECT_EQ(events.back(), body.size());

  auto again = fetch(url, digest_of(body), body.size());
  ASSERT_TRUE(again);
  EXPECT_TRUE(events.empty());
  // Still one entry after two calls, so the second sent no request.
  EXPECT_EQ(server.ranges().size(), 1u);
}

TEST_F(LibraryFetch, ADigestMismatchLeavesNothingBehind) {
  // The size is right and only the digest is wrong, so it is the digest check that refuses. The
  // empty folder shows that the partial file goes too.
  auto r = fetch(server.url("/library/music/calm-bed.m4a"), digest_of("other bytes"), body.size());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "A download didn't pass its safety check, so it starts again.");
  EXPECT_TRUE(fs::is_empty(dir / "library"));
}

TEST_F(LibraryFetch, ResumesAnInterruptedDownloadWithARange) {
  fs::create_directories(dir / "library");
  // Plays an earlier download that stopped after 300 KiB. The partial file is the final name plus
  // ".part", and its 300 * 1024 = 307200 bytes become both the first progress event and the start
  // of the requested range.
  std::ofstream(dir / "library" / "calm-bed.m4a.part", std::ios::binary) << body.substr(0, 300 * 1024);
  auto r = fetch(server.url("/library/music/calm-bed.m4a"), digest_of(body), body.size());
  ASSERT_TRUE(r) << r.error();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), 300u * 1024);
  EXPECT_EQ(server.ranges().back(), "bytes=307200-");
  // The digest of the joined file proves that the new bytes were added after the old ones, with no
  // gap or overlap.
  EXPECT_EQ(setup_models::sha256_file(*r), digest_of(body));
}

TEST_F(LibraryFetch, OfflineGivesTheConnectSentence) {
  // Replaces the mapping to the fake with a loopback port where no server is expected, so the
  // connection itself fails.
  settings.connect_to = {"library.test:443:127.0.0.1:1"};
  auto r = fetch(server.url("/library/music/calm-bed.m4a"), digest_of(body), body.size());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "We couldn't connect to download this. Check your internet connection; if it works in your browser, "
            "allow Kavra in your firewall or antivirus.");
  EXPECT_FALSE(fs::exists(dir / "library" / "calm-bed.m4a"));
}

}  // namespace
}  // namespace kavra::account
