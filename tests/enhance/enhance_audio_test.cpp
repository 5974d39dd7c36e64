// enhance_audio through the dispatcher, on media FFmpeg makes: the result
// file, the cache, the failures, one maker per result, the model download and
// the crash fallback.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>

#include "analysis/analysis_support.hpp"
#include "log/log.hpp"
#include "media/media_fixtures.hpp"
#include "setup_models/fake_model_server.hpp"
#include "setup_models/voice_model.hpp"
#include "support/temp_home.hpp"
#include "util/json.hpp"

namespace kavra::enhance {
namespace {

namespace fs = std::filesystem;
using analysis::testing::AnalysisEventLog;
using analysis::testing::call_analysis;
using analysis::testing::FakeFfmpeg;
using kavra::testing::FakeFile;
using kavra::testing::FakeModelServer;

// A file that can't be opened reads as an empty string, because the iterator over a failed stream
// is already at its end. run_lines relies on this: before FFmpeg has run once, it returns no lines
// instead of failing.
std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Three seconds of a tone under noise, with a test picture.
fs::path noisy_clip() {
  return media::testing::shared_media(
      "noisy.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=3", "-f", "lavfi", "-i",
                    "sine=f=220:d=3,volume=0.3[a];anoisesrc=d=3:c=pink:a=0.05[n];[a][n]amix=inputs=2", "-c:v",
                    "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// The defaults are also what wav_facts returns when probing fails, so a missing or unreadable
// result shows up as a failed comparison (an empty codec, rate 0) and not as an exception.
struct StreamFacts {
  std::string codec;
  int rate = 0, channels = 0;
  double duration = 0;
};

StreamFacts wav_facts(const std::string& path) {
  auto run = run_subprocess({.argv = {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=codec_name,sample_rate,channels,duration", "-of", "json", path}});
  if (!run || !run->ok()) return {};
  // With exceptions turned off, bad JSON becomes a discarded value, which the is_object test below
  // catches.
  Json j = Json::parse(run->out, nullptr, false);
  // Looking up a missing "streams" key on this non-const object inserts null, and null counts as
  // empty, so both a missing and an empty list return the defaults.
  if (!j.is_object() || j["streams"].empty()) return {};
  const Json& s = j["streams"][0];
  // ffprobe writes the sample rate and duration as JSON strings but the channel count as a number,
  // which is why two of the fields go through a string conversion.
  return {s.value("codec_name", ""), std::stoi(s.value("sample_rate", "0")), s.value("channels", 0),
          std::stod(s.value("duration", "0"))};
}

// Fresh app folders; the voice model's row points at a loopback server that
// answers 404 unless a test serves a file, with no waits between tries.
class EnhanceAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made before any test swaps in a logging FFmpeg, so making it is never counted as a clean-up run.
    noisy_clip();
    home.env().set("KAVRA_MODEL_MIRROR", server.url("/m"));
    // Kept as a member so that a test can change one field, such as the digest, and install the
    // row again.
    row = setup_models::voice_rnnoise();
    // https to a plain server fails at once, so only the mirror can answer.
    row.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/up/sh.rnnn";
    use_row();
  }
  // The row override is set through a free function and outlives the fixture, so it is cleared
  // here. Otherwise later tests would keep pointing at a server that has gone.
  void TearDown() override { setup_models::set_voice_model_row_for_tests(std::nullopt); }
  // Installs the row as it stands now. A test that edits the row afterwards has to call this again
  // before asking for a clean-up, as the download test does.
  void use_row() {
    setup_models::DownloadSettings quick;
    quick.retry_waits = {std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
    setup_models::set_voice_model_row_for_tests(row, quick);
  }
  fs::path model_folder() const { return home.data() / "models" / "audio"; }
  // The server answers 404 by default, so a test that places this file and then sees
  // usedVoiceModel true knows the model came from this folder. The bytes can't be loaded as a
  // model, so such a test must also stop FFmpeg before it reads them.
  void place_stand_in_model() {
    fs::create_directories(model_folder());
    std::ofstream(model_folder() / "sh.rnnn") << "not a real model";
  }
  ipc::CommandResult clean(const fs::path& path, double in, double out, Json options = Json{{"strength", "Normal"}}) {
    return call_analysis("enhance_audio",
                         Json{{"path", path.string()}, {"inPoint", in}, {"outPoint", out}, {"options", options}});
  }
  // A stand-in FFmpeg that writes each run's arguments to a file, then runs the real one.
  std::string logging_ffmpeg(const std::string& before = "") {
    // "$*" joins the arguments into one line, so the number of lines is the number of runs. The
    // extra shell text comes after the echo, so a run it kills or cuts short is still counted.
    // exec then replaces the shell with the real program, whose exit status reaches the caller
    // unchanged, and the full path keeps the script from finding itself again.
    return "echo \"$*\" >> '" + (runs.path() / "runs.txt").string() + "'\n" + before +
           "exec /usr/bin/ffmpeg \"$@\"";
  }
  std::vector<std::string> run_lines() {
    std::vector<std::string> out;
    std::istringstream in(read_text(runs.path() / "runs.txt"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  test::TempHome home;
  test::TempDir runs;
  FakeModelServer server;
  setup_models::ModelEntry row;
};

TEST_F(EnhanceAudio, WithoutTheModelTheBasicCleanerMakesAWavOfTheRangeAndASecondAskIsFree) {
  AnalysisEventLog progress("enhance://progress");
  // Declared outside the block because the path is still needed after the logging FFmpeg has been
  // taken away.
  fs::path out;
  {
    FakeFfmpeg ffmpeg(logging_ffmpeg());
    auto done = clean(noisy_clip(), 0.5, 2.5);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ((*done)["usedVoiceModel"], false);
    out = (*done)["outputPath"].get<std::string>();
    auto lines = run_lines();
    // One run measures the loudness and one writes the file. Both must carry the same noise
    // filter, or the measurement would describe a different sound from the one being written.
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    for (auto& l : lines) {
      EXPECT_NE(l.find("afftdn=nr=12:nf=-30"), std::string::npos) << l;
      EXPECT_EQ(l.find("arnndn"), std::string::npos) << l;
    }
    // The volume step appears when loudness_stage is given a measured level, so finding it in the
    // second run shows that the first run's output was read and used.
    EXPECT_NE(lines[1].find(",volume="), std::string::npos) << "the second pass uses the measurement";
  }
  EXPECT_EQ(fs::path(out).parent_path(), home.cache() / "enhanced");
  EXPECT_EQ(fs::path(out).extension(), ".wav");
  StreamFacts facts = wav_facts(out);
  EXPECT_EQ(facts.codec, "pcm_s16le");
  EXPECT_EQ(facts.rate, 48000);
  EXPECT_EQ(facts.channels, 2);
  EXPECT_NEAR(facts.duration, 2.0, 0.05);
  std::vector<Json> seen = progress.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), (Json{{"percent", 100}, {"stage", "clean"}}));
  // Progress must mention the measuring stage at least once; where it falls in the list isn't
  // checked.
  bool measured = false;
  for (auto& e : seen) measured = measured || e["stage"] == "measure";
  EXPECT_TRUE(measured);
  EXPECT_TRUE(fs::is_empty(home.cache() / "enhanced") == false);
  // replace_extension turns "name.wav" into "name.part.wav", the name of the unfinished file,
  // which must be gone once the result is in place.
  EXPECT_FALSE(fs::exists(fs::path(out).replace_extension(".part.wav")));

  // The same request again, with FFmpeg gone: the file is reused at once.
  AnalysisEventLog again("enhance://progress");
  media::testing::NoFfmpeg no_ffmpeg;
  auto second = clean(noisy_clip(), 0.5, 2.5);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["outputPath"], out.string());
  // A reused result sends exactly one event, the final 100 percent, with no measuring stage before
  // it.
  EXPECT_EQ(again.seen(), (std::vector<Json>{Json{{"percent", 100}, {"stage", "clean"}}}));
}

TEST_F(EnhanceAudio, FailuresReadAsOneSentence) {
  const fs::path silent = media::testing::shared_clip(2, false);
  EXPECT_EQ(clean(silent, 0, 1).error(),
            "This part of the clip has no sound to clean. Trim it a little away from the end of the file, or skip it.");

  const fs::path broken = runs.path() / "broken.mp4";
  {
    std::string bytes = read_text(noisy_clip());
    // FFmpeg writes an MP4's index after the media data unless told otherwise, so keeping the
    // first half loses the index and the file can't be opened.
    std::ofstream(broken, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  EXPECT_EQ(clean(broken, 0, 1).error(),
            "We couldn't read the sound in this file. It may be damaged or still copying. Check it plays in another "
            "player, then try again.");
  EXPECT_EQ(clean(runs.path() / "gone.mp4", 0, 1).error(), "We couldn't find that file. It may have been moved or deleted.");
  // An empty range and, on the next line, a reversed one get the same sentence.
  EXPECT_EQ(clean(noisy_clip(), 2, 2).error(), "This clip is too short to clean up.");
  EXPECT_EQ(clean(noisy_clip(), 2, 1).error(), "This clip is too short to clean up.");
  EXPECT_FALSE(clean(noisy_clip(), 0, 1, Json{{"strength", "Loud"}}));
  {
    // The range asked for here must not have been cleaned earlier in this test: a cached result
    // would be returned without FFmpeg and the start failure would not be seen.
    media::testing::NoFfmpeg no_ffmpeg;
    EXPECT_EQ(clean(noisy_clip(), 0, 1).error(),
              "We couldn't start FFmpeg to clean the sound (Kavra needs FFmpeg to read videos, and we couldn't find "
              "it. Reinstalling Kavra usually fixes this.). Reinstalling Kavra usually fixes this.");
  }
  // No part file is left behind by any of them.
  for (auto& entry : fs::directory_iterator(home.cache() / "enhanced"))
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}

TEST_F(EnhanceAudio, TwoIdenticalRequestsAtOnceShareOnePairOfPasses) {
  // Slow enough that the second request arrives while the first runs.
  FakeFfmpeg ffmpeg(logging_ffmpeg("sleep 0.5\n"));
  // The async launch policy forces a real thread for each request. A deferred task would run
  // inside get, one after the other, and the requests would not overlap.
  auto first = std::async(std::launch::async, [&] { return clean(noisy_clip(), 0, 3); });
  auto second = std::async(std::launch::async, [&] { return clean(noisy_clip(), 0, 3); });
  auto a = first.get(), b = second.get();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ((*a)["outputPath"], (*b)["outputPath"]);
  // Two separate jobs would log four runs, a measuring and a cleaning pass each.
  EXPECT_EQ(run_lines().size(), 2u);
  EXPECT_NEAR(wav_facts((*a)["outputPath"].get<std::string>()).duration, 3.0, 0.05);
}

TEST_F(EnhanceAudio, ANoiseRemoverCrashIsRedoneWithTheBasicCleaner) {
  place_stand_in_model();
  test::TempDir logs;
  ASSERT_TRUE(log::init(logs.path(), "enhance.log"));
  ipc::CommandResult done;
  {
    // The shell kills itself with a segmentation fault when the arguments name arnndn, so the
    // caller sees a death by signal. Runs with afftdn go through to the real FFmpeg.
    FakeFfmpeg ffmpeg(logging_ffmpeg("case \"$*\" in *arnndn*) kill -SEGV $$ ;; esac\n"));
    done = clean(noisy_clip(), 0, 2);
  }
  // Shut down ahead of the assertions, since a failed ASSERT returns at once and would leave the
  // log open on a folder about to be deleted.
  log::shutdown();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ((*done)["usedVoiceModel"], true) << "the model was there for this request";
  auto lines = run_lines();
  ASSERT_EQ(lines.size(), 3u);  // the crashed measuring pass, then both passes again
  // The model is named without a folder, so FFmpeg looks for it relative to its working directory.
  EXPECT_NE(lines[0].find("arnndn=m=sh.rnnn"), std::string::npos);
  EXPECT_NE(lines[1].find("afftdn"), std::string::npos);
  std::string log_text = read_text(logs / "enhance.log");
  const std::string retry = "enhance_audio: arnndn crashed, retrying with afftdn";
  size_t first = log_text.find(retry);
  EXPECT_NE(first, std::string::npos) << log_text;
  // Searching again from one character past the first hit proves the warning isn't repeated for
  // the second pass.
  EXPECT_EQ(log_text.find(retry, first + 1), std::string::npos) << "one line";
  EXPECT_NE(log_text.find("[WARN]"), std::string::npos);
}

TEST_F(EnhanceAudio, WithoutALoudnessSummaryTheCleaningPassUsesOnePassLoudness) {
  // The measuring pass prints nothing and succeeds.
  FakeFfmpeg ffmpeg(logging_ffmpeg("case \"$*\" in *print_format=json*) exit 0 ;; esac\n"));
  auto done = clean(noisy_clip(), 0, 1);
  ASSERT_TRUE(done) << done.error();
  auto lines = run_lines();
  ASSERT_EQ(lines.size(), 2u);
  // With no measured level the chain ends in plain loudnorm, without the volume and peak steps.
  // The rate is set after it because loudnorm can output at 192 kHz.
  EXPECT_NE(lines[1].find(",loudnorm=I=-14:TP=-1.5:LRA=11 -ar 48000"), std::string::npos) << lines[1];
}

TEST_F(EnhanceAudio, AStandInModelIsFetchedThroughTheMirrorWithRisingProgress) {
  std::string bytes = kavra::testing::random_bytes(297'646, 5);
  // The mirror path is its own prefix followed by the row's address without the scheme: host,
  // port, then path. The body goes out in 19 pieces, 18 of 16384 bytes and a last one of 2734,
  // which gives progress time to be reported in steps.
  server.put("/m/127.0.0.1:" + std::to_string(server.port()) + "/up/sh.rnnn",
             FakeFile{.body = bytes, .piece = 16 * 1024, .piece_delay = std::chrono::milliseconds(5)});
  // The test knows the stand-in's digest; the catalogue's is the real model's.
  row.sha256 = *setup_models::sha256_file([&] {
    auto p = runs.path() / "stand-in";
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }());
  use_row();
  AnalysisEventLog progress("enhance://progress");
  // The fetched bytes are random, so the arnndn run is killed before FFmpeg would load them, and
  // the job finishes with the basic cleaner.
  FakeFfmpeg ffmpeg(logging_ffmpeg("case \"$*\" in *arnndn*) kill -SEGV $$ ;; esac\n"));
  auto done = clean(noisy_clip(), 0, 1);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ((*done)["usedVoiceModel"], true);
  EXPECT_EQ(read_text(model_folder() / "sh.rnnn"), bytes);
  std::vector<double> downloads;
  for (auto& e : progress.seen())
    if (e["stage"] == "download") downloads.push_back(e["percent"].get<double>());
  // At least three reports are required, so that the rising check below has steps to compare.
  ASSERT_GE(downloads.size(), 3u);
  for (size_t i = 1; i < downloads.size(); ++i) EXPECT_GT(downloads[i], downloads[i - 1]);
  EXPECT_EQ(downloads.back(), 100);
}

}  // namespace
}  // namespace kavra::enhance
