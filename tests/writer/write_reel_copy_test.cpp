// `write_reel_copy` through the dispatcher: the stand-in writer pack in the
// data folder, its progress events, one load shared by waiting requests, the
// broken lock, and the pack fetched from a loopback mirror first.
#include <gtest/gtest.h>

#include <thread>

#include "setup_models/download.hpp"
#include "setup_models/fake_model_server.hpp"
#include "support/temp_home.hpp"
#include "util/atomic_write.hpp"
#include "voice/packs.hpp"
#include "voice/voice_fixtures.hpp"
#include "writer/prepare.hpp"
#include "writer/writer_fixtures.hpp"

namespace kavra::writer {
namespace {

using voice::testing::voice_call;
using voice::testing::VoiceProgressLog;

const Json kWritten = Json::parse(
    R"({"title":"Sunny Day Out","description":"Today we walked up the hill to the lake, then swam and ate lunch by th",)"
    R"("hashtags":["#Travel","#FoodBlog","#x","#Lake","#H"]})");

// The loaded writer, its load count and its broken state outlive a single request, so they are
// reset on both sides of each test. Without that, a model loaded by one test would spoil the next
// one's count, and the broken writer of one test would refuse the requests of another.
class WriteReelCopy : public ::testing::Test {
 protected:
  void SetUp() override { reset_writer_for_tests(); }
  void TearDown() override { reset_writer_for_tests(); }
  test::TempHome home_;
};

TEST_F(WriteReelCopy, WritesWithTheInstalledPackAndTellsItsProgress) {
  testing::lay_standin_writer(*voice::voice_models_dir());
  VoiceProgressLog log;
  auto copy = voice_call("write_reel_copy", {{"transcript", "We hiked to a lake at sunrise."}});
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, kWritten);
  // The order of the keys is checked too: a Json type that sorts its keys would put "description"
  // first.
  std::vector<std::string> keys;
  for (auto& [k, v] : copy->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "description", "hashtags"}));

  auto events = log.of("write", "writer");
  ASSERT_GE(events.size(), 3u);
  // Strictly rising here, so no percentage is sent twice. The number of events is left open beyond
  // a minimum of three.
  for (size_t i = 1; i < events.size(); ++i) EXPECT_GT(events[i]["percent"], events[i - 1]["percent"]);
  for (auto& e : events) EXPECT_EQ(e["stage"], "writing");
  EXPECT_EQ(events.back()["percent"], 100.0);
  EXPECT_TRUE(log.of("download", "writer").empty());
}

// The two requests may reach the writer in either order, so the test relies only on what holds for
// both: the same answer and a single load. The results are read after both joins, when the threads
// have finished writing them. The third request shows that the model stays loaded once nobody is
// waiting, and that an empty transcript is accepted.
TEST_F(WriteReelCopy, ASecondRequestWaitsAndUsesTheLoadedModel) {
  testing::lay_standin_writer(*voice::voice_models_dir());
  ipc::CommandResult a, b;
  std::thread one([&] { a = voice_call("write_reel_copy", {{"transcript", "one"}}); });
  std::thread two([&] { b = voice_call("write_reel_copy", {{"transcript", "two words"}}); });
  one.join();
  two.join();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(*a, kWritten);
  EXPECT_EQ(*b, kWritten);
  EXPECT_EQ(writer_loads(), 1);
  ASSERT_TRUE(voice_call("write_reel_copy", {{"transcript", ""}}));
  EXPECT_EQ(writer_loads(), 1);
}

// The steps share one data folder and build on each other: no pack at all, then a bad word list,
// then a bad model. None of these failures leaves the writer broken, or the next request would get
// the busy sentence instead of its own.
TEST_F(WriteReelCopy, AnswersEachFailureWithItsSentence) {
  auto root = *voice::voice_models_dir();
  // The built-in row has no digests yet: refused before any request.
  auto refused = voice_call("write_reel_copy", {{"transcript", "hi"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), setup_models::kNoDigest);

  auto folder = testing::lay_standin_writer(root);
  voice::testing::write_text(folder / "tokenizer.json", "{not json");
  auto unreadable = voice_call("write_reel_copy", {{"transcript", "hi"}});
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("We couldn't read the writer's word list (")) << unreadable.error();
  EXPECT_TRUE(unreadable.error().ends_with(")")) << unreadable.error();

  // Laying the pack again overwrites the damaged word list, so the only thing left to fail is the
  // model file.
  testing::lay_standin_writer(root);
  voice::testing::write_text(folder / "model_int8.onnx", "not a model");
  auto unloadable = voice_call("write_reel_copy", {{"transcript", "hi"}});
  ASSERT_FALSE(unloadable);
  EXPECT_TRUE(unloadable.error().starts_with("We couldn't load an AI pack (")) << unloadable.error();
  // Failed attempts don't count as loads.
  EXPECT_EQ(writer_loads(), 0);

  // Leaving the field out is an error that names it, unlike an empty transcript, which is written
  // for.
  auto missing = voice_call("write_reel_copy", Json::object());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("transcript"), std::string::npos) << missing.error();
}

TEST_F(WriteReelCopy, AHolderThatDiesBreaksTheWriterUntilRestart) {
  auto folder = testing::lay_standin_writer(*voice::voice_models_dir());
  // The lease lives inside the try block, so the exception destroys it while the stack unwinds,
  // and that is what marks the writer as broken. The pack on disk is sound, so the refusal below
  // comes from this state alone.
  try {
    auto lease = lease_writer(folder);
    ASSERT_TRUE(lease) << lease.error();
    throw std::runtime_error("cut short");
  } catch (const std::runtime_error&) {
  }
  auto copy = voice_call("write_reel_copy", {{"transcript", "hi"}});
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error(), "The writer is busy. Try again.");
}

TEST_F(WriteReelCopy, FetchesThePackFromTheMirrorFirst) {
  kavra::testing::FakeModelServer server;
  Json files = Json::array();
  for (const char* name : {"model_int8.onnx", "tokenizer.json"}) {
    auto body = kavra::read_file(testing::standin_writer() / name, 64 << 20);
    ASSERT_TRUE(body);
    server.put(std::string("/models.example/writer/") + name, {.body = *body, .piece = 8 * 1024});
    files.push_back({{"name", name},
                     {"url", std::string("https://models.example/writer/") + name},
                     {"sha256", *setup_models::sha256_file(testing::standin_writer() / name)},
                     {"size", body->size()}});
  }
  voice::testing::write_text(home_.root() / "packs.json", Json::array({{{"id", "writer"}, {"files", files}}}).dump());
  // Both variables must be set before the request, which has no installed pack to use and so turns
  // to the catalogue.
  home_.env().set("KAVRA_VOICE_CATALOGUE", (home_.root() / "packs.json").string());
  home_.env().set("KAVRA_MODEL_MIRROR", server.url(""));

  VoiceProgressLog log;
  auto copy = voice_call("write_reel_copy", {{"transcript", "We hiked to a lake at sunrise."}});
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, kWritten);
  // Fetching and writing report under the same id but as separate tasks, each running up to its
  // own 100.
  auto downloads = log.of("download", "writer");
  ASSERT_GE(downloads.size(), 2u);
  EXPECT_EQ(downloads.back()["percent"], 100.0);
  for (auto& e : downloads) EXPECT_EQ(e["stage"], "downloading");
  EXPECT_TRUE(voice::pack_dir(*voice::voice_models_dir(), "writer"));
  EXPECT_EQ(log.of("write", "writer").back()["percent"], 100.0);
}

}  // namespace
}  // namespace kavra::writer
