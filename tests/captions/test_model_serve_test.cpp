// A model named by KAVRA_TEST_SPEECH_MODEL takes its place in the speech
// catalogue of the running program, with its own digest and size, so browser
// tests reach real transcription through the interface's own model choice.
#include <gtest/gtest.h>

#include "captions/fixtures.hpp"
#include "support/serve_process.hpp"
#include "support/shared_files.hpp"

namespace kavra::captions {
namespace {

using namespace testing;

constexpr const char* kApp = "com.razozadud.kavra.rozovav";

TEST(CaptionTestModel, StandsInForTheFastModelAndTranscribesOverServeMode) {
  KAVRA_REQUIRE_SPEECH_FIXTURES();
  std::filesystem::path model = tiny_model();
  // Named as the "Fast" model, so the interface's choice of model finds it.
  std::filesystem::path named = model.parent_path() / "serve-model" / "ggml-base-q5_1.bin";
  std::filesystem::create_directories(named.parent_path());
  std::filesystem::copy_file(model, named, std::filesystem::copy_options::overwrite_existing);

  test::ServeProcess server({{"KAVRA_TEST_SPEECH_MODEL", named.string()}});
  ASSERT_TRUE(server.started());
  auto models = server.root() / "data" / kApp / "models";

  auto listed = server.call("caption_models", Json::object());
  ASSERT_EQ(listed.status, 200) << listed.body;
  ASSERT_EQ(listed.body.size(), 7u);
  EXPECT_EQ(listed.body[0]["id"], "base-q5_1");
  EXPECT_EQ(listed.body[0]["sizeBytes"], std::filesystem::file_size(model));
  EXPECT_EQ(listed.body[0]["present"], false);
  EXPECT_EQ(listed.body[1]["sizeBytes"], 81'768'585);  // the others stay as published

  std::filesystem::create_directories(models / "whisper");
  std::filesystem::copy_file(named, models / "whisper" / named.filename());
  // The voice cleaner's model, so the job never reaches for the network.
  if (auto rnnoise = test::shared_model("sh.rnnn")) {
    std::filesystem::create_directories(models / "audio");
    std::filesystem::copy_file(*rnnoise, models / "audio" / "sh.rnnn");
  }
  listed = server.call("caption_models", Json::object());
  EXPECT_EQ(listed.body[0]["present"], true);

  auto events = server.events();
  ASSERT_TRUE(events->open());
  auto started = server.call("transcribe_long", {{"path", jfk_clip().string()},
                                                 {"inPoint", 0},
                                                 {"outPoint", 11},
                                                 {"language", "en"},
                                                 {"modelId", "base-q5_1"},
                                                 {"keepFillers", false}});
  ASSERT_EQ(started.status, 200) << started.body;
  std::string job = started.body.get<std::string>();
  auto done = events->wait_for("longaudio://done", job, std::chrono::seconds(420));  // minutes on a busy machine
  ASSERT_TRUE(done) << "errors: " << Json(events->payloads("captions://error")).dump();
  size_t words = 0;
  for (auto& chunk : events->payloads("longaudio://chunk"))
    if (chunk.value("jobId", "") == job) words += chunk["chunk"]["words"].size();
  EXPECT_GT(words, 0u);

  // A file that changes is read again: a damaged copy in place of the model fails its check.
  std::filesystem::resize_file(named, std::filesystem::file_size(named) - 1);
  listed = server.call("caption_models", Json::object());
  EXPECT_EQ(listed.body[0]["sizeBytes"], std::filesystem::file_size(model) - 1);
  EXPECT_EQ(listed.body[0]["present"], false);
}

}  // namespace
}  // namespace kavra::captions
