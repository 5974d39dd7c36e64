// The person finder's listing and download through the dispatcher, against a
// mirror on this machine serving a stand-in file with a digest the test gives.
#include <gtest/gtest.h>

#include "background/job.hpp"
#include "background_fixtures.hpp"
#include "ipc/dispatcher.hpp"
#include "setup_models/download.hpp"
#include "setup_models/fake_model_server.hpp"
#include "support/job_events.hpp"
#include "util/atomic_write.hpp"

namespace kavra::background {
namespace {

namespace fs = std::filesystem;

ipc::CommandResult call(const std::string& name, Json args = Json::object()) {
  ipc::CommandRequest r;
  r.name = name;
  r.payload = std::move(args);
  return ipc::call_command_blocking(std::move(r));
}

// Every event of a prefix, in arrival order.
class EventLog {
 public:
  EventLog() {
    // The callback captures this, so the destructor must unsubscribe before the members go away.
    // The lock lets events arrive on another thread while the test reads the list.
    id_ = events::subscribe([this](const std::string& name, const Json& payload, const std::optional<std::string>&) {
      if (!name.starts_with("background://")) return;
      std::lock_guard g(lock_);
      seen_.push_back(payload);
    });
  }
  ~EventLog() { events::unsubscribe(id_); }
  // Returns a copy made under the lock, so the caller can walk it while events keep coming.
  std::vector<Json> seen() {
    std::lock_guard g(lock_);
    return seen_;
  }

 private:
  int id_ = 0;
  std::mutex lock_;
  std::vector<Json> seen_;
};

class PersonFinderDownload : public ::testing::Test {
 protected:
  // The replaced row and the environment variable belong to the process and not the fixture, so
  // they would otherwise leak into later tests.
  void TearDown() override {
    set_person_finder_row_for_tests(std::nullopt);
    unsetenv("KAVRA_MODEL_MIRROR");
  }
  test::TempHome home_;
  kavra::testing::FakeModelServer server_;
};

TEST_F(PersonFinderDownload, FetchesThroughTheMirrorAndListsItInstalled) {
  const fs::path standin = testing::person_finder_model("nchw");
  auto bytes = read_file(standin, 1 << 20);
  ASSERT_TRUE(bytes);
  // Keeps the shipped row's id and file name but swaps in the address, digest and size of the
  // local file, so the download can pass its checks.
  auto row = setup_models::background_models().front();
  row.url = "https://models.example/selfie/" + row.file;
  row.sha256 = *setup_models::sha256_file(standin);
  row.size = bytes->size();
  set_person_finder_row_for_tests(row);
  setenv("KAVRA_MODEL_MIRROR", server_.url("/m").c_str(), 1);
  server_.put("/m/models.example/selfie/" + row.file, {.body = *bytes, .piece = 64});

  auto before = call("background_models");
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ((*before)[0]["installed"], false);
  EXPECT_EQ((*before)[0]["name"], "Person finder");

  EventLog log;
  auto done = call("download_background_model", {{"id", "seg_selfie"}});
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->is_null());
  auto after = call("background_models");
  EXPECT_EQ((*after)[0]["installed"], true);
  auto seen = log.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back()["id"], "seg_selfie");
  EXPECT_EQ(seen.back()["percent"], 100);
  // Percentages must rise strictly, so a repeated value fails as well as a falling one.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i]["percent"], seen[i - 1]["percent"]);
}

TEST_F(PersonFinderDownload, TheShippedRowWithoutADigestIsRefusedWithoutARequest) {
  setenv("KAVRA_MODEL_MIRROR", server_.url("/m").c_str(), 1);
  auto refused = call("download_background_model", {{"id", "seg_selfie"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), setup_models::kNoDigest);
  // The refusal has to come before any network traffic, so the server must have seen nothing.
  EXPECT_TRUE(server_.seen().empty());
}

}  // namespace
}  // namespace kavra::background
