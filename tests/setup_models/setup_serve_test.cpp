// The AI pack setup as the page meets it: the real program in serve mode, its
// commands and events over HTTP, the model files on a loopback mirror.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "setup_models/download.hpp"
#include "setup_models/fake_model_server.hpp"
#include "support/serve_process.hpp"
#include "util/atomic_write.hpp"

namespace kavra::setup_models {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kavra::test::ServeProcess;
using kavra::testing::FakeModelServer;
using kavra::testing::random_bytes;

// The first models://setup payload from the `from`th on that `pred` accepts,
// polling the stream up to `limit`.
std::optional<Json> first_setup_event(kavra::test::EventStream& events, const std::function<bool(const Json&)>& pred,
                                      std::chrono::milliseconds limit, size_t from = 0) {
  auto end = std::chrono::steady_clock::now() + limit;
  do {
    auto seen = events.payloads("models://setup");
    for (size_t i = from; i < seen.size(); ++i)
      if (pred(seen[i])) return seen[i];
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

TEST(SetupOverHttp, AFileWithoutADigestIsSkippedAndTheRunEndsSayingWhy) {
  FakeModelServer mirror;
  kavra::test::TempDir scratch;
  const std::string good = random_bytes(120'000, 11), other = random_bytes(40'000, 12);
  auto digest_of = [&](const std::string& body) {
    fs::path f = scratch / "body";
    std::ofstream(f, std::ios::binary | std::ios::trunc) << body;
    return *sha256_file(f);
  };
  auto row = [](const std::string& name, const std::string& sha, size_t size) {
    return Json{{"folder", "test"}, {"name", name}, {"url", "https://127.0.0.1:1/" + name}, {"sha256", sha},
                {"size", size}};
  };
  // The file without a digest comes first, sharing its group with a good one.
  Json catalogue = Json::array({
      {{"key", "faces"}, {"files", {row("unknown.onnx", "", 90'000), row("good.onnx", digest_of(good), good.size())}}},
      {{"key", "clean_voice"}, {"files", {row("voice.rnnn", digest_of(other), other.size())}}},
  });
  std::ofstream(scratch / "catalogue.json") << catalogue.dump();
  mirror.put("/mirror/127.0.0.1:1/good.onnx", {good});
  mirror.put("/mirror/127.0.0.1:1/voice.rnnn", {other});
  mirror.put("/mirror/127.0.0.1:1/unknown.onnx", {random_bytes(90'000, 13)});

  ServeProcess server({{"KAVRA_MODEL_MIRROR", mirror.url("/mirror")},
                       {"KAVRA_SETUP_CATALOGUE", (scratch / "catalogue.json").string()}});
  ASSERT_TRUE(server.started());
  auto events = server.events();
  ASSERT_TRUE(events->open());

  auto started = server.call("models_setup_start", Json::object());
  ASSERT_EQ(started.status, 200) << started.body.dump();
  EXPECT_EQ(started.body["phase"], "checking");

  auto is_final = [](const Json& e) { return e["phase"] == "done" || e["phase"] == "incomplete"; };
  auto end = first_setup_event(*events, is_final, 15s);
  ASSERT_TRUE(end) << "the run never ended";
  EXPECT_EQ((*end)["phase"], "incomplete");
  EXPECT_EQ((*end)["note"], kNoDigest);
  EXPECT_TRUE((*end)["retryIn"].is_null());
  EXPECT_EQ((*end)["speedBps"], 0);
  EXPECT_EQ((*end)["items"][0]["state"], "waiting") << "a group missing a file isn't ready";
  EXPECT_EQ((*end)["items"][0]["doneBytes"], good.size());
  EXPECT_EQ((*end)["items"][1]["state"], "done");
  EXPECT_EQ((*end)["doneBytes"], good.size() + other.size());
  EXPECT_EQ((*end)["totalBytes"], good.size() + other.size() + 90'000);
  for (auto& e : events->payloads("models://setup")) {
    EXPECT_NE(e["phase"], "retrying") << e.dump();
    EXPECT_TRUE(e["retryIn"].is_null()) << e.dump();
  }

  const fs::path models = server.root() / "data/com.razozadud.kavra.rozovav/models/test";
  EXPECT_EQ(read_file(models / "good.onnx").value_or(""), good);
  EXPECT_EQ(read_file(models / "voice.rnnn").value_or(""), other);
  EXPECT_FALSE(fs::exists(models / "unknown.onnx"));
  EXPECT_FALSE(fs::exists(models / "unknown.onnx.part"));
  EXPECT_EQ(mirror.count("/mirror/127.0.0.1:1/unknown.onnx"), 0u) << "a file that can't be checked is never fetched";

  // After the run the status comes from disk: still not done, so a later page
  // starts a run again, which fetches nothing and ends the same way at once.
  // (The run clears its flag just after its last event, so the answer may trail it.)
  ServeProcess::Answer status;
  for (int i = 0; i < 100; ++i) {
    status = server.call("models_setup_status", Json::object());
    if (status.body.value("phase", "") != "incomplete") break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(status.status, 200);
  EXPECT_EQ(status.body["phase"], "checking");
  size_t requests = mirror.seen().size();
  size_t before = events->payloads("models://setup").size();
  ASSERT_EQ(server.call("models_setup_start", Json::object()).status, 200);
  auto again = first_setup_event(*events, is_final, 10s, before);
  ASSERT_TRUE(again) << "the second run never ended";
  EXPECT_EQ((*again)["phase"], "incomplete");
  EXPECT_EQ(mirror.seen().size(), requests);
}

}  // namespace
}  // namespace kavra::setup_models
