/*
 * Renders the built-in sounds with FFmpeg and checks the files, their reuse and the error
 * sentences. The set is built once into a shared folder that the tests only read; a test that
 * needs gaps or obstacles copies the files to a folder of its own and builds again there. Tests
 * that swap FFmpeg or hide it do so through PATH.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "account/sounds.hpp"
#include "support/temp_home.hpp"
#include "util/subprocess.hpp"

namespace kavra::account {
namespace {

namespace fs = std::filesystem;

// The defaults stand for a failed probe, and no rendered sound can match them.
struct Probed {
  std::string codec;
  int channels = 0;
  int rate = 0;
  double seconds = 0;
};

// ffprobe prints one key=value pair per line for the first audio stream and the container, so
// "sample_rate=44100" sets the rate to 44100. Lines without an equals sign are skipped, and a
// failed run returns the defaults.
Probed probe_audio(const fs::path& file) {
  auto run = run_subprocess({.argv = {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=codec_name,channels,sample_rate:format=duration", "-of",
                                      "default=nw=1", file.string()}});
  Probed p;
  if (!run || !run->ok()) return p;
  std::istringstream in(run->out);
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") p.codec = value;
    if (key == "channels") p.channels = std::stoi(value);
    if (key == "sample_rate") p.rate = std::stoi(value);
    if (key == "duration") p.seconds = std::stod(value);
  }
  return p;
}

// Renders the set once for the whole suite: the four one-minute beds are slow.
class SoundLibrary : public ::testing::Test {
 protected:
  // The result is kept even when it is an error, so each test that depends on the files asserts it
  // first.
  static void SetUpTestSuite() {
    folder_ = new test::TempDir();
    first_ = new std::expected<std::vector<SoundEntry>, std::string>(build_sound_library(folder_->path()));
  }
  static void TearDownTestSuite() {
    delete first_;
    delete folder_;
  }
  static test::TempDir* folder_;
  static std::expected<std::vector<SoundEntry>, std::string>* first_;
};
test::TempDir* SoundLibrary::folder_ = nullptr;
std::expected<std::vector<SoundEntry>, std::string>* SoundLibrary::first_ = nullptr;

TEST_F(SoundLibrary, RendersAllFourteenAsStereoAacOfTheirLength) {
  ASSERT_TRUE(*first_) << first_->error();
  ASSERT_EQ((*first_)->size(), 14u);
  for (size_t i = 0; i < 14; ++i) {
    const auto& e = (**first_)[i];
    // Entries must come in the order of the definitions, as the index is shared.
    EXPECT_EQ(e.id, sound_defs()[i].id);
    EXPECT_EQ(fs::path(e.path), folder_->path() / (e.id + ".m4a"));
    auto p = probe_audio(e.path);
    EXPECT_EQ(p.codec, "aac") << e.id;
    EXPECT_EQ(p.channels, 2) << e.id;
    EXPECT_EQ(p.rate, 44100) << e.id;
    // The pop's raised rate shortens it to 0.15 / 1.2 s; AAC adds a frame or two.
    double want = e.id == "pop" ? 0.125 : e.seconds;
    // An AAC frame of 1024 samples lasts about 23 ms at 44100 Hz, so two extra frames, about 46
    // ms, stay within 0.06.
    EXPECT_NEAR(p.seconds, want, 0.06) << e.id;
  }
  EXPECT_FALSE(fs::exists(folder_->path() / "whoosh.part.m4a"));
  auto j = to_json((**first_)[0]);
  EXPECT_EQ(j.dump(), R"({"id":"whoosh","name":"Whoosh","kind":"sfx","mood":"Transition","seconds":0.8,"path":")" +
                          (**first_)[0].path + R"("})");
}

// Widened to a double, 0.8f prints as 0.800000011920929; the text must be the shortest form, with
// no trailing ".0" for whole numbers.
TEST_F(SoundLibrary, ShortestSecondsText) {
  EXPECT_EQ(shortest_seconds(0.8f), "0.8");
  EXPECT_EQ(shortest_seconds(0.15f), "0.15");
  EXPECT_EQ(shortest_seconds(2.0f), "2");
  EXPECT_EQ(shortest_seconds(60.0f), "60");
}

TEST_F(SoundLibrary, LaterCallsRunNoFfmpegAndRenderOnlyWhatIsMissing) {
  ASSERT_TRUE(*first_);
  test::TempDir copy;
  for (auto& e : **first_) fs::copy_file(e.path, copy / (e.id + ".m4a"));
  fs::remove(copy / "bed-warm.m4a");
  fs::remove(copy / "click.m4a");
  std::ofstream(copy / "click.m4a").flush();  // empty: still counts as made
  // An unchanged write time shows that a file already there was not rendered again.
  auto warm_before = fs::last_write_time(copy / "whoosh.m4a");

  test::ScopedEnv env;
  auto again = build_sound_library(copy.path());
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(fs::exists(copy / "bed-warm.m4a"));
  EXPECT_EQ(fs::file_size(copy / "click.m4a"), 0u);
  EXPECT_EQ(fs::last_write_time(copy / "whoosh.m4a"), warm_before);

  // With every file there, no FFmpeg is needed at all.
  env.set("PATH", "/nonexistent");
  auto offline = build_sound_library(copy.path());
  ASSERT_TRUE(offline) << offline.error();
  EXPECT_EQ(offline->size(), 14u);
  fs::remove(copy / "boom.m4a");
  auto missing = build_sound_library(copy.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Kavra needs FFmpeg to read videos, and we couldn't find it. Reinstalling Kavra usually fixes this.");
}

TEST_F(SoundLibrary, AFolderInTheWayGivesTheSaveSentence) {
  ASSERT_TRUE(*first_);
  test::TempDir copy;
  for (auto& e : **first_)
    if (e.id != "ding") fs::copy_file(e.path, copy / (e.id + ".m4a"));
  // A folder under the final name doesn't count as a finished sound, so the build renders it and
  // then can't put the file in place. The sentence uses the display name, and the partial file
  // must be gone.
  fs::create_directory(copy / "ding.m4a");
  auto built = build_sound_library(copy.path());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "We couldn't save the Ding sound. Check there is free space on your drive and try again.");
  EXPECT_FALSE(fs::exists(copy / "ding.part.m4a"));
}

TEST_F(SoundLibrary, ConcurrentCallsRenderEachSoundOnce) {
  ASSERT_TRUE(*first_);
  test::TempDir copy, bin;
  for (auto& e : **first_)
    if (e.id != "pop" && e.id != "click") fs::copy_file(e.path, copy / (e.id + ".m4a"));
  // The real FFmpeg behind a wrapper that counts its runs.
  auto log = bin / "runs.log";
  // Calls the real program by its full path, because a lookup through PATH would find this wrapper
  // again.
  std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho run >> '" << log.string() << "'\nexec /usr/bin/ffmpeg \"$@\"\n";
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  test::ScopedEnv env;
  // The wrapper's folder goes first so that it wins the lookup. PATH is set before the two threads
  // start, since changing the environment while others read it is a data race.
  env.set("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  auto a = std::async(std::launch::async, [&] { return build_sound_library(copy.path()); });
  auto b = std::async(std::launch::async, [&] { return build_sound_library(copy.path()); });
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra && rb);
  std::ifstream in(log);
  size_t runs = 0;
  for (std::string line; std::getline(in, line);) ++runs;
  // Two sounds are missing and each takes one run. Two builds that didn't wait for each other
  // could make it four.
  EXPECT_EQ(runs, 2u);
  EXPECT_GT(fs::file_size(copy / "pop.m4a"), 0u);
}

}  // namespace
}  // namespace kavra::account
