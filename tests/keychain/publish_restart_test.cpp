// The publishing queue survives a killed program: serve mode is SIGKILLed in
// the middle of a chunked upload, started again on the same folders, and the
// Job carries on from the service's offset to exactly one post. Runs under a
// test keyring, where the program keeps the Kestrow key.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>

#include "fakes/kestrow_fake.hpp"
#include "support/serve_process.hpp"

namespace kavra {
namespace {

namespace fs = std::filesystem;
using testing::KestrowFake;
using testing::KestrowFault;

constexpr uint64_t kPiece = 262144;  // the smallest piece the program accepts

std::string random_bytes(uint64_t size) {
  std::mt19937_64 rng(size);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The Job's state as `kestrow_jobs` reports it ("" when there is none).
std::string job_state(const test::ServeProcess& server, const std::string& id) {
  auto jobs = server.call("kestrow_jobs", Json::object());
  if (jobs.status != 200 || !jobs.body.is_array()) return "";
  for (auto& j : jobs.body)
    if (j.value("id", "") == id) return j.value("state", "");
  return "";
}

template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

TEST(PublishRestart, AKilledServerResumesFromTheServicesOffsetAndPostsOnce) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "run under tests/keychain/with_test_keyring.sh";
  test::TempDir folders;
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", (folders / "data").string()},
                                               {"XDG_CACHE_HOME", (folders / "cache").string()},
                                               {"XDG_CONFIG_HOME", (folders / "config").string()}};
  const std::string video_bytes = random_bytes(6 * kPiece + 1000);
  write(folders / "reel.mp4", video_bytes);
  write(folders / "cover.jpg", "\xFF\xD8\xFF\xE0 a cover");

  KestrowFake fake;
  fake.edit([](testing::KestrowData& d) { d.chunk_size = kPiece; });
  // The video's upload is the fake's first object; its pieces are slowed so
  // the kill lands mid-upload.
  const std::string upload_route = "PUT /v1/media/uploads/up_1";
  fake.fault(upload_route, KestrowFault{.delay = std::chrono::milliseconds(300)});

  std::string job_id;
  {
    test::ServeProcess first(env);
    ASSERT_TRUE(first.started());
    auto connected = first.call("kestrow_connect", {{"base", fake.base()}, {"token", testing::kFakeKestrowKey}});
    ASSERT_EQ(connected.status, 200) << connected.body.dump();
    Json package{{"projectId", "p1"}, {"projectName", "Episode"}, {"videoPath", (folders / "reel.mp4").string()},
                 {"coverPath", (folders / "cover.jpg").string()}, {"clientId", "cl_1"}, {"title", "Title"},
                 {"hook", ""}, {"caption", "Caption"}, {"hashtags", Json::array()}, {"srt", ""},
                 {"language", "en"}, {"durationSec", 30.0}, {"aspect", "9:16"}};
    auto queued = first.call("kestrow_enqueue", {{"base", fake.base()}, {"package", package}});
    ASSERT_EQ(queued.status, 200) << queued.body.dump();
    job_id = queued.body.get<std::string>();
    ASSERT_TRUE(eventually([&] {
      auto u = fake.upload("up_1");
      return u && u->offset >= 2 * kPiece;
    }, std::chrono::seconds(60))) << "the service never got two pieces";
    first.signal(SIGKILL);
    ASSERT_TRUE(first.wait_exit(std::chrono::seconds(10)));
  }
  ASSERT_LT(fake.upload("up_1")->offset, video_bytes.size()) << "the kill came after the upload ended";
  // The service lost a piece the program saw accepted: the program must
  // follow the service's offset, not its own.
  fake.move_upload_offset("up_1", kPiece);
  fake.clear_faults();
  fake.forget_seen();

  test::ServeProcess second(env);
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(eventually([&] { return job_state(second, job_id) == "sent"; }, std::chrono::seconds(60)))
      << "the Job did not end as sent: " << job_state(second, job_id);

  auto seen = fake.seen();
  auto asked = std::find_if(seen.begin(), seen.end(), [](auto& r) { return r.method == "GET" && r.path == "/v1/media/uploads/up_1"; });
  auto first_put = std::find_if(seen.begin(), seen.end(), [](auto& r) { return r.method == "PUT" && r.path == "/v1/media/uploads/up_1"; });
  ASSERT_NE(asked, seen.end()) << "the program should ask the service for the upload";
  ASSERT_NE(first_put, seen.end());
  EXPECT_LT(asked, first_put);
  EXPECT_TRUE(first_put->header("Content-Range").starts_with("bytes " + std::to_string(kPiece) + "-"))
      << first_put->header("Content-Range");
  EXPECT_EQ(fake.upload_ids(), std::vector<std::string>{"up_1"}) << "one upload start";
  EXPECT_EQ(fake.complete_count(), 1u);
  EXPECT_EQ(fake.post_count(), 1u);
  auto media = fake.upload("up_1")->media_id;
  ASSERT_TRUE(fake.media(media));
  EXPECT_EQ(testing::sha256_hex(*fake.media(media)), testing::sha256_hex(video_bytes));
  EXPECT_EQ(second.call("kestrow_disconnect", Json::object()).status, 200);
}

}  // namespace
}  // namespace kavra
