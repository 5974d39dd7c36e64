/*
 * Runs the model download command from start to finish against a local server, with the app
 * folders moved to temporary ones. An environment variable sends requests to that server, commands
 * go through the dispatcher, and an event subscription gathers progress from the downloading
 * thread, so its list is guarded by a lock. One test lets a download finish and measures how often
 * progress is sent; the other pauses a large one and checks that the next attempt continues from
 * the part file.
 */
#include <gtest/gtest.h>

#include <future>

#include "captions/fixtures.hpp"
#include "setup_models/fake_model_server.hpp"
#include "util/atomic_write.hpp"

namespace kavra::captions {
namespace {

using namespace testing;
using kavra::testing::FakeFile;
using kavra::testing::FakeModelServer;

// The mirror keeps the original host name as a folder below its own root, here "/m".
const std::string kServedFolder = "/m/huggingface.co/ggerganov/whisper.cpp/resolve/main/";

// The mirror is a server on this machine; progress events are kept with their times.
class CaptionDownload : public ::testing::Test {
 protected:
  // The server member is already running here, so its address is known. The mirror must be set
  // before a test calls the download command. The callback holds a pointer to this fixture, which
  // is why TearDown unsubscribes before the members go away.
  void SetUp() override {
    setenv("KAVRA_MODEL_MIRROR", server.url("/m").c_str(), 1);
    subscription = events::subscribe([this](const std::string& name, const Json& payload,
                                            const std::optional<std::string>&) {
      if (name != "captions://model-progress") return;
      std::lock_guard g(lock);
      progress.push_back({std::chrono::steady_clock::now(), payload});
    });
  }
  void TearDown() override {
    events::unsubscribe(subscription);
    unsetenv("KAVRA_MODEL_MIRROR");
  }
  size_t events_so_far() {
    std::lock_guard g(lock);
    return progress.size();
  }

  FakeModelServer server;
  TempAppFolders folders;
  int subscription = 0;
  std::mutex lock;
  std::vector<std::pair<std::chrono::steady_clock::time_point, Json>> progress;
};

TEST_F(CaptionDownload, DownloadsWithAtMostFiveProgressEventsASecond) {
  // Besides checking the sample, this generates the tiny model and adds it to the catalogue with
  // its digest and size; without that the download would not know the id.
  KAVRA_REQUIRE_SPEECH_FIXTURES();
  auto bytes = read_file(tiny_model());
  ASSERT_TRUE(bytes);
  server.put(kServedFolder + kTinyModelFile,
             FakeFile{.body = *bytes, .piece = 256 * 1024, .piece_delay = std::chrono::milliseconds(40)});
  auto done = call("download_caption_model", Json{{"id", kTinyModelId}});
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->is_null());
  EXPECT_EQ(read_file(folders.whisper_dir() / kTinyModelFile), bytes);

  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front().second["id"], kTinyModelId);
  EXPECT_EQ(progress.back().second["downloaded"], bytes->size());
  EXPECT_EQ(progress.back().second["total"], bytes->size());
  // Five a second means 200 ms apart, and 195 leaves a little room for timer jitter. The loop
  // stops before the last event, because the final one reports completion without waiting for its
  // turn.
  for (size_t i = 1; i + 1 < progress.size(); ++i)
    EXPECT_GE(progress[i].first - progress[i - 1].first, std::chrono::milliseconds(195)) << i;
  // Installed now: a second call answers at once.
  EXPECT_TRUE(call("download_caption_model", Json{{"id", kTinyModelId}}));
}

TEST_F(CaptionDownload, PausesKeepsThePartFileAndCarriesOnLater) {
  const uint64_t size = 59'707'625;  // base-q5_1
  // About 912 pieces with 20 ms between them take some 18 s, long enough to pause in the middle.
  // Both downloads are cancelled before the end, so the random content never has to be a usable
  // model.
  server.put(kServedFolder + "ggml-base-q5_1.bin",
             FakeFile{.body = kavra::testing::random_bytes(size, 9), .piece = 64 * 1024,
                      .piece_delay = std::chrono::milliseconds(20)});
  // The command blocks until the download ends, so it needs its own thread. If an assertion leaves
  // the test early, the future's destructor still waits for that thread.
  auto first = std::async(std::launch::async, [] { return call("download_caption_model", Json{{"id", "base-q5_1"}}); });
  auto part = folders.whisper_dir() / "ggml-base-q5_1.bin.part";
  // Waits at most 10 s for two events, which shows that the download is running before the second
  // call competes with it.
  for (int i = 0; i < 500 && events_so_far() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(events_so_far(), 2u);

  auto second = call("download_caption_model", Json{{"id", "base-q5_1"}});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "That AI pack is already downloading.");

  ASSERT_TRUE(call("cancel_caption_download", Json{{"id", "base-q5_1"}}));
  // Waiting for the first command to return means the part file has stopped growing before its
  // size is read.
  auto paused = first.get();
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error(), "Download paused. Pick it again to carry on where it stopped.");
  ASSERT_TRUE(std::filesystem::exists(part));
  const uint64_t held = std::filesystem::file_size(part);
  EXPECT_GT(held, 0u);
  auto listed = call("caption_models", Json::object());
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0]["partialBytes"], held);
  EXPECT_EQ((*listed)[0]["present"], false);

  // Again: the same id may download now, and it asks for the rest only.
  auto again = std::async(std::launch::async, [] { return call("download_caption_model", Json{{"id", "base-q5_1"}}); });
  // Cancelling before the second request reaches the server would leave no range to check, so this
  // waits for it first.
  for (int i = 0; i < 500 && server.count(kServedFolder + "ggml-base-q5_1.bin") < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(call("cancel_caption_download", Json{{"id", "base-q5_1"}}));
  EXPECT_EQ(again.get().error(), "Download paused. Pick it again to carry on where it stopped.");
  auto seen = server.seen();
  ASSERT_GE(seen.size(), 2u);
  // With bytes 0 to held - 1 on disk, the next request starts at held and is open-ended: 1000 held
  // bytes would ask for "bytes=1000-".
  EXPECT_EQ(seen[1].range, "bytes=" + std::to_string(held) + "-");
}

}  // namespace
}  // namespace kavra::captions
