#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "log/log.hpp"
#include "setup_models/download.hpp"
#include "setup_models/fake_model_server.hpp"
#include "support/temp_home.hpp"
#include "util/atomic_write.hpp"

namespace kavra::setup_models {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kavra::testing::FakeFile;
using kavra::testing::FakeModelServer;
using kavra::testing::random_bytes;

std::string digest_of(const std::string& bytes) {
  kavra::test::TempDir dir;
  std::ofstream(dir / "bytes", std::ios::binary) << bytes;
  return *sha256_file(dir / "bytes");
}

class Downloader : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    dest_ = dir_ / "models" / "reframe" / "model.onnx";
    part_ = dest_;
    part_ += ".part";
    content_ = random_bytes(700'000, 7);
    digest_ = digest_of(content_);
    settings_.retry_waits = {10ms, 10ms};
    settings_.read_timeout = 1s;
  }

  std::expected<void, DownloadError> fetch(std::vector<std::string> candidates) {
    progress_.clear();
    return download_model_file(candidates, digest_, content_.size(), dest_, stop_,
                               [this](uint64_t n) { progress_.push_back(n); }, settings_);
  }
  void write_part(const std::string& bytes) {
    fs::create_directories(part_.parent_path());
    std::ofstream(part_, std::ios::binary) << bytes;
  }
  std::string on_disk(const fs::path& p) { return read_file(p).value_or("<missing>"); }

  FakeModelServer server_;
  kavra::test::TempDir temp_;
  fs::path dir_, dest_, part_;
  std::string content_, digest_;
  DownloadSettings settings_;
  std::atomic<bool> stop_{false};
  std::vector<uint64_t> progress_;
};

TEST_F(Downloader, ResumesAPartFileWithARangeRequest) {
  server_.put("/m", {content_});
  write_part(content_.substr(0, 250'000));
  ASSERT_TRUE(fetch({server_.url("/m")}));
  ASSERT_EQ(server_.seen().size(), 1u);
  EXPECT_EQ(server_.seen()[0].range, "bytes=250000-");
  EXPECT_EQ(progress_.front(), 250'000u);
  EXPECT_EQ(progress_.back(), content_.size());
  EXPECT_EQ(on_disk(dest_), content_);
  EXPECT_FALSE(fs::exists(part_));
}

TEST_F(Downloader, ServerIgnoringTheRangeRestartsTheFile) {
  server_.put("/m", {.body = content_, .ignore_range = true});
  write_part(std::string(250'000, 'x'));  // would corrupt the result if appended to
  ASSERT_TRUE(fetch({server_.url("/m")}));
  EXPECT_EQ(progress_.front(), 0u) << "progress drops to zero when the server starts over";
  EXPECT_EQ(on_disk(dest_), content_);
}

TEST_F(Downloader, FailingMirrorFallsThroughToTheNextCandidate) {
  server_.put("/mirror/m", {.body = content_, .fail_times = 100});
  server_.put("/m", {content_});
  ASSERT_TRUE(fetch({server_.url("/mirror/m"), server_.url("/m")}));
  EXPECT_EQ(server_.count("/mirror/m"), 3u);
  EXPECT_EQ(server_.count("/m"), 1u);
  EXPECT_EQ(on_disk(dest_), content_);
}

TEST_F(Downloader, FailureKindsWhenEveryCandidateFails) {
  server_.put("/gone", {.body = content_, .fail_times = 100});
  server_.put("/busy", {.body = content_, .fail_times = 100, .fail_status = 503});
  const std::string nowhere = "http://127.0.0.1:1/m";  // nothing listens there
  struct Case {
    std::vector<std::string> candidates;
    DownloadErrorKind kind;
    std::string message;
  } cases[] = {
      {{nowhere}, DownloadErrorKind::Offline, ""},
      {{server_.url("/gone"), nowhere}, DownloadErrorKind::Retry, kCouldNotDownload},
      {{nowhere, server_.url("/busy")}, DownloadErrorKind::Retry, kCouldNotDownload},
  };
  for (auto& c : cases) {
    auto r = fetch(c.candidates);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << c.candidates[0];
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(Downloader, CutBodyKeepsWhatArrivedAndTheNextCallFinishes) {
  server_.put("/m", {.body = content_, .cut_after = 300'000});
  auto r = fetch({server_.url("/m")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DownloadErrorKind::Retry);
  EXPECT_EQ(r.error().message, kInterrupted);
  EXPECT_EQ(fs::file_size(part_), 300'000u);
  EXPECT_FALSE(fs::exists(dest_));

  server_.change("/m", [](FakeFile& f) { f.cut_after = std::string::npos; });
  ASSERT_TRUE(fetch({server_.url("/m")}));
  EXPECT_EQ(server_.seen().back().range, "bytes=300000-");
  EXPECT_EQ(on_disk(dest_), content_);
}

TEST_F(Downloader, SilencePastTheReadLimitEndsTheAttempt) {
  server_.put("/m", {.body = content_, .stall_after = 100'000, .stall_for = 4s});
  auto start = std::chrono::steady_clock::now();
  auto r = download_model_file({server_.url("/m")}, digest_, content_.size(), dest_, stop_, nullptr, settings_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kInterrupted);
  EXPECT_EQ(fs::file_size(part_), 100'000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "each attempt gives up after the read limit";
}

TEST_F(Downloader, WrongDigestDeletesThePartFileAndNeverPlacesTheFile) {
  std::string tampered = content_;
  tampered[123'456] ^= 1;
  server_.put("/m", {tampered});
  auto r = fetch({server_.url("/m")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DownloadErrorKind::Retry);
  EXPECT_EQ(r.error().message, kFailedCheck);
  EXPECT_FALSE(fs::exists(part_));
  EXPECT_FALSE(fs::exists(dest_));

  // A part file already longer than the file is checked without a request, and fails.
  write_part(content_ + "extra");
  size_t before = server_.seen().size();
  r = fetch({server_.url("/m")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kFailedCheck);
  EXPECT_EQ(server_.seen().size(), before);
  EXPECT_FALSE(fs::exists(part_));
}

TEST_F(Downloader, FileWithoutAUsableDigestIsNeverFetched) {
  server_.put("/m", {content_});
  for (std::string digest : {std::string(), digest_.substr(1), [&] {
                               std::string upper = digest_;
                               for (auto& c : upper) c = static_cast<char>(std::toupper(c));
                               return upper;
                             }()}) {
    auto r = download_model_file({server_.url("/m")}, digest, content_.size(), dest_, stop_, nullptr, settings_);
    ASSERT_FALSE(r) << digest;
    EXPECT_EQ(r.error().kind, DownloadErrorKind::Retry);
    EXPECT_EQ(r.error().message, kNoDigest);
  }
  EXPECT_TRUE(server_.seen().empty());
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(Downloader, PauseStopsWithinAChunkAndResumesFromThePartFile) {
  server_.put("/m", {.body = content_, .piece = 16 * 1024, .piece_delay = 2ms});
  auto r = download_model_file({server_.url("/m")}, digest_, content_.size(), dest_, stop_,
                               [this](uint64_t n) {
                                 if (n >= 100'000) stop_ = true;
                               },
                               settings_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DownloadErrorKind::Stop);
  EXPECT_EQ(r.error().message, kPaused);
  uint64_t kept = fs::file_size(part_);
  EXPECT_GE(kept, 100'000u);
  EXPECT_LT(kept, content_.size());

  // Already set when the call begins: the request goes out, nothing is written.
  fs::remove(part_);
  r = fetch({server_.url("/m")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kPaused);
  EXPECT_EQ(server_.seen().size(), 2u);
  EXPECT_EQ(fs::file_size(part_), 0u);

  write_part(content_.substr(0, kept));
  stop_ = false;
  ASSERT_TRUE(fetch({server_.url("/m")}));
  EXPECT_EQ(server_.seen().back().range, "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(on_disk(dest_), content_);
}

TEST_F(Downloader, FileOfTheRightSizeIsTrustedOnlyAfterItsDigestMatched) {
  server_.put("/m", {content_});
  // Damaged but of the right size: fetched again and replaced.
  fs::create_directories(dest_.parent_path());
  std::ofstream(dest_, std::ios::binary) << std::string(content_.size(), 'z');
  ASSERT_TRUE(fetch({server_.url("/m")}));
  EXPECT_EQ(server_.count("/m"), 1u);
  EXPECT_EQ(on_disk(dest_), content_);
  EXPECT_TRUE(is_verified(dest_, digest_, content_.size()));

  // Verified: no request, and no reading (the remembered state stands for it).
  ASSERT_TRUE(fetch({server_.url("/m")}));
  EXPECT_EQ(server_.count("/m"), 1u);

  // A good file without a remembered state is read once and then remembered.
  fs::remove(fs::path(dest_.string() + ".verified"));
  EXPECT_FALSE(is_verified(dest_, digest_, content_.size()));
  ASSERT_TRUE(fetch({server_.url("/m")}));
  EXPECT_EQ(server_.count("/m"), 1u);
  EXPECT_TRUE(is_verified(dest_, digest_, content_.size()));

  // Changed behind our back: the remembered state no longer matches.
  std::ofstream(dest_, std::ios::binary | std::ios::in | std::ios::out) << "Z";
  EXPECT_FALSE(is_verified(dest_, digest_, content_.size()));
}

TEST_F(Downloader, TwoCallsForOneFileNeverShareThePartFile) {
  server_.put("/m", {.body = content_, .piece = 16 * 1024, .piece_delay = 1ms});
  auto one = [&] { return download_model_file({server_.url("/m")}, digest_, content_.size(), dest_, stop_, nullptr, settings_); };
  std::expected<void, DownloadError> a, b;
  std::thread t1([&] { a = one(); });
  std::thread t2([&] { b = one(); });
  t1.join();
  t2.join();
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
  EXPECT_EQ(server_.count("/m"), 1u) << "the second call waits and then finds the file in place";
  EXPECT_EQ(on_disk(dest_), content_);
}

TEST_F(Downloader, FolderThatCannotBeCreatedStops) {
  std::ofstream(dir_ / "models") << "a file where the folder should be";
  auto r = fetch({server_.url("/m")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DownloadErrorKind::Stop);
  EXPECT_TRUE(r.error().message.starts_with("We couldn't create the AI folder (")) << r.error().message;
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(Downloader, MirrorCredentialsNeverReachTheLog) {
  ASSERT_TRUE(log::init(dir_ / "logs", "test.log"));
  server_.put("/m", {.body = content_, .fail_times = 100});
  std::string secret_url = server_.url("/m");
  secret_url.insert(7, "maker:s3cret-token@");
  settings_.retry_waits = {};
  ASSERT_FALSE(fetch({secret_url, "http://user:other-secret@127.0.0.1:1/m?key=abc"}));
  log::shutdown();
  std::string text = on_disk(dir_ / "logs" / "test.log");
  EXPECT_NE(text.find("model download http://127.0.0.1:"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_EQ(text.find("other-secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("key=abc"), std::string::npos) << text;
}

TEST(MirrorUrl, BuiltFromTheMirrorBaseAndTheUpstreamPath) {
  struct Case {
    const char* mirror;
    const char* upstream;
    const char* result;
  } cases[] = {
      {"  https://m.example/base//  ", "https://host.example/a/b.onnx", "https://m.example/base/host.example/a/b.onnx"},
      {"https://m.example", "https://https://host.example/x", "https://m.example/host.example/x"},
      {"https://m.example/", "http://host.example/x", "https://m.example/http://host.example/x"},
      {"", "https://host.example/x", "/host.example/x"},
  };
  for (auto& c : cases) {
    setenv("KAVRA_MODEL_MIRROR", c.mirror, 1);
    EXPECT_EQ(mirror_url(c.upstream), c.result) << c.mirror;
  }
  setenv("KAVRA_MODEL_MIRROR", "\xff\xfe", 1);
  EXPECT_TRUE(mirror_url("https://host.example/x").ends_with("/host.example/x"));
  EXPECT_TRUE(mirror_url("https://host.example/x").starts_with("https://"));
  unsetenv("KAVRA_MODEL_MIRROR");
}

}  // namespace
}  // namespace kavra::setup_models
