// Voice packs: the listing, what counts as installed, and downloads through a
// loopback mirror with digests the test supplies.
#include <gtest/gtest.h>

#include <thread>

#include "setup_models/download.hpp"
#include "util/atomic_write.hpp"
#include "setup_models/fake_model_server.hpp"
#include "support/temp_home.hpp"
#include "voice/engine_slot.hpp"
#include "voice/progress.hpp"
#include "voice/voice_fixtures.hpp"

namespace kavra::voice {
namespace {

using testing::voice_call;
using testing::VoiceProgressLog;

TEST(VoicePacks, ListsFourPacksAndEightVoices) {
  test::TempHome home;
  auto reply = voice_call("voice_models");
  ASSERT_TRUE(reply) << reply.error();
  struct Row {
    const char* id;
    const char* name;
    const char* purpose;
    uint64_t size;
  } rows[] = {
      {"writer", "Writer", "Writes titles, descriptions and hashtags", 366'669'114},
      {"voice", "Voices", "Speaks English and Hindi", 102'639'022},
      {"mt_en_indic", "Translate from English", "English to Hindi, Marathi and other Indian languages", 307'485'583},
      {"mt_indic_en", "Translate to English", "Hindi, Marathi and Hinglish to English", 260'313'332},
  };
  ASSERT_EQ((*reply)["packs"].size(), 4u);
  // Rows are compared by index, so the order of the packs is part of the reply's contract. The
  // next test relies on it when it reads the voice pack as packs[1].
  for (size_t i = 0; i < 4; ++i) {
    const Json& p = (*reply)["packs"][i];
    EXPECT_EQ(p["id"], rows[i].id);
    EXPECT_EQ(p["name"], rows[i].name);
    EXPECT_EQ(p["purpose"], rows[i].purpose);
    EXPECT_EQ(p["sizeBytes"], rows[i].size);
    EXPECT_EQ(p["installed"], false);
  }
  std::vector<std::string> keys;
  // Keys are collected in the order they are iterated and compared as a list, so this pins their
  // order as well as their presence. A Json type that sorted its keys would put "installed" before
  // "name" and fail here.
  for (auto& [k, v] : (*reply)["packs"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "purpose", "sizeBytes", "licence", "installed"}));
  const Json& voices = (*reply)["voices"];
  ASSERT_EQ(voices.size(), 8u);
  EXPECT_EQ(voices[0].dump(), R"({"id":"hf_alpha","name":"Alpha","lang":"hi","accent":"Hindi","gender":"female"})");
  std::vector<std::string> ids;
  for (auto& v : voices) ids.push_back(v["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"hf_alpha", "hm_omega", "hf_beta", "hm_psi", "af_heart", "am_michael",
                                           "bf_emma", "bm_george"}));
}

TEST(VoicePacks, AMissingFileMakesThePackNotInstalled) {
  test::TempHome home;
  // The engine slot keeps its state between calls in one process, so it is reset here to stop an
  // earlier test from deciding what synthesize answers below.
  reset_voice_engine_for_tests();
  auto root = voice_models_dir();
  ASSERT_TRUE(root);
  testing::lay_standin_pack(*root);
  EXPECT_EQ(pack_dir(*root, "voice"), *root / "voice");
  EXPECT_EQ((*voice_call("voice_models"))["packs"][1]["installed"], true);

  // The file removed belongs to hm_psi, but the call below asks for hf_alpha. The refusal
  // therefore shows that the whole pack is checked, not just the style file of the voice in use.
  std::filesystem::remove(*root / "voice" / "hm_psi.bin");
  EXPECT_EQ((*voice_call("voice_models"))["packs"][1]["installed"], false);
  auto said = voice_call("synthesize", {{"text", "Hi."}, {"voiceId", "hf_alpha"}, {"speed", 1}});
  ASSERT_FALSE(said);
  EXPECT_EQ(said.error(), "Download \"Voices\" first. It works offline after that.");
  // An id outside the catalogue still gets a sentence, with "AI pack" in place of a name, while
  // pack_dir gives no folder for it.
  EXPECT_EQ(require_pack(*root, "nothing").error(), "Download \"AI pack\" first. It works offline after that.");
  EXPECT_FALSE(pack_dir(*root, "nothing"));
  // Pack ids are matched with their case, so "Voice" is not "voice", and the answer quotes the id
  // as it was sent.
  auto wrong_case = voice_call("download_voice_model", {{"id", "Voice"}});
  ASSERT_FALSE(wrong_case);
  EXPECT_EQ(wrong_case.error(), "We don't know the AI pack \"Voice\".");
}

TEST(VoicePacks, ProgressPayloadRoundsDown) {
  // 99.9 becomes 99.0, so a download can't show 100 before it is complete. The ".0" in the text
  // shows that the percent stays a floating-point number after rounding.
  EXPECT_EQ(voice_progress_payload("download", "voice", 99.9, "downloading").dump(),
            R"({"task":"download","id":"voice","percent":99.0,"stage":"downloading"})");
  // JSON has no form for NaN, so the payload itself must hold null here.
  EXPECT_TRUE(voice_progress_payload("dub", "hi", NAN, "speaking")["percent"].is_null());
}

// A voice pack of three files served by a loopback mirror.
class VoicePackDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bodies differ in size and seed, so a file stored under another's name fails the
    // comparison. Together they are 1,090,000 bytes, of which a 16 KiB piece is about 1.5%, enough
    // pieces for progress to pass through many whole percents.
    files_ = {{"a.onnx", kavra::testing::random_bytes(700'000, 1)},
              {"b.json", kavra::testing::random_bytes(90'000, 2)},
              {"c.bin", kavra::testing::random_bytes(300'000, 3)}};
    Json rows = Json::array();
    Json list = Json::array();
    for (auto& [name, body] : files_) {
      server_.put("/models.example/voice/" + name, {.body = body, .piece = 16 * 1024});
      // sha256_file reads from a path, so each body is written to a short-lived file just to get
      // its digest.
      test::TempDir digest_dir;
      auto file = digest_dir / "f";
      testing::write_text(file, body);
      list.push_back({{"name", name},
                      {"url", "https://models.example/voice/" + name},
                      {"sha256", *setup_models::sha256_file(file)},
                      {"size", body.size()}});
    }
    rows.push_back({{"id", "voice"}, {"files", list}});
    testing::write_text(home_.root() / "voices.json", rows.dump());
    // Both variables must be set before the first download call: one replaces the built-in list of
    // files, the other sends their URLs to the loopback server.
    home_.env().set("KAVRA_VOICE_CATALOGUE", (home_.root() / "voices.json").string());
    home_.env().set("KAVRA_MODEL_MIRROR", server_.url(""));
  }

  void expect_files_in_place() {
    auto root = voice_models_dir();
    for (auto& [name, body] : files_) {
      auto held = kavra::read_file(*root / "voice" / name);
      ASSERT_TRUE(held) << name;
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing hundreds of kilobytes of
      // random bytes, as EXPECT_EQ would.
      EXPECT_TRUE(*held == body) << name;
      EXPECT_FALSE(std::filesystem::exists(*root / "voice" / (name + ".part")));
    }
    EXPECT_TRUE(pack_dir(*root, "voice"));
  }

  // Members are destroyed in reverse order, so the server goes before the home whose environment
  // holds its address.
  test::TempHome home_;
  kavra::testing::FakeModelServer server_;
  std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(VoicePackDownload, ReportsRisingPercentsThenNothingForACompletePack) {
  VoiceProgressLog log;
  auto done = voice_call("download_voice_model", {{"id", "voice"}});
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->is_null());
  expect_files_in_place();
  auto events = log.of("download", "voice");
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["percent"], 0.0);
  EXPECT_EQ(events.back()["percent"], 100.0);
  // Strictly rising percents across three files mean that progress counts the whole pack. A count
  // per file would fall back when the next file began.
  for (size_t i = 1; i < events.size(); ++i) EXPECT_GT(events[i]["percent"], events[i - 1]["percent"]);
  for (auto& e : events) EXPECT_EQ(e["stage"], "downloading");
  // The second time every file is complete: no transfer, no event.
  size_t requests = server_.seen().size();
  VoiceProgressLog again;
  ASSERT_TRUE(voice_call("download_voice_model", {{"id", "voice"}}));
  EXPECT_TRUE(again.of("download", "voice").empty());
  EXPECT_EQ(server_.seen().size(), requests);
}

TEST_F(VoicePackDownload, TwoDownloadsOfOnePackEndWithOneGoodCopy) {
  for (auto& [name, body] : files_)
    server_.change("/models.example/voice/" + name, [](kavra::testing::FakeFile& f) {
      // The three files make 43 + 6 + 19 = 68 pieces, so a wait of 2 ms on each stretches a
      // download to at least 136 ms and lets the two threads overlap.
      f.piece_delay = std::chrono::milliseconds(2);
    });
  // Each thread writes only its own result, and both are read after the joins, so no lock is
  // needed.
  ipc::CommandResult first, second;
  std::thread a([&] { first = voice_call("download_voice_model", {{"id", "voice"}}); });
  std::thread b([&] { second = voice_call("download_voice_model", {{"id", "voice"}}); });
  a.join();
  b.join();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  expect_files_in_place();
}

}  // namespace
}  // namespace kavra::voice
