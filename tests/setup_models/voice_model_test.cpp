// The voice cleaner's model fetch: a fetch that found no network is not tried
// again for a while, so a batch of clean-ups doesn't wait on every file.
#include <gtest/gtest.h>

#include <fstream>

#include "setup_models/fake_model_server.hpp"
#include "setup_models/voice_model.hpp"
#include "support/temp_home.hpp"

namespace kavra::setup_models {
namespace {

using kavra::testing::FakeFile;
using kavra::testing::FakeModelServer;

TEST(VoiceModelFetch, AnOfflineFailureIsRememberedUntilTheRowIsSetAgain) {
  test::TempDir dir;
  test::ScopedEnv env;
  FakeModelServer server;
  const std::string bytes = kavra::testing::random_bytes(4096, 3);
  server.put("/m/127.0.0.1:1/sh.rnnn", FakeFile{.body = bytes});
  ModelEntry row = voice_rnnoise();
  row.url = "https://127.0.0.1:1/sh.rnnn";
  row.size = bytes.size();
  {
    std::ofstream(dir / "digest-of", std::ios::binary) << bytes;
  }
  row.sha256 = *sha256_file(dir / "digest-of");
  DownloadSettings quick;
  quick.connect_timeout = std::chrono::milliseconds(2000);
  quick.retry_waits = {std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
  set_voice_model_row_for_tests(row, quick);

  // Nothing answers: closed ports for the mirror and upstream.
  env.set("KAVRA_MODEL_MIRROR", "http://127.0.0.1:1/m");
  EXPECT_FALSE(ensure_voice_model(dir / "audio"));
  // The network is back, but within the minute nobody asks it.
  env.set("KAVRA_MODEL_MIRROR", server.url("/m"));
  EXPECT_FALSE(ensure_voice_model(dir / "audio"));
  EXPECT_EQ(server.count("/m/127.0.0.1:1/sh.rnnn"), 0);

  set_voice_model_row_for_tests(row, quick);
  std::vector<uint64_t> held;
  EXPECT_TRUE(ensure_voice_model(dir / "audio", [&](uint64_t n) { held.push_back(n); }));
  EXPECT_FALSE(held.empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "audio" / "sh.rnnn"));
  set_voice_model_row_for_tests(std::nullopt);
}

}  // namespace
}  // namespace kavra::setup_models
