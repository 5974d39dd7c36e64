/*
 * Runs the speaker analysis from the first call to the final event on generated clips and checks
 * what comes back. A test asks for a range of a file and gets a job id; the event log then
 * collects that job's progress and its closing done or error event, whose payload holds the
 * analysis or the message. The fixture's home holds the model files and the cache, so a test
 * changes the outcome by adding or removing a model and can look at the stored analysis on disk.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "media/media_fixtures.hpp"
#include "media/probe.hpp"
#include "perf/perf_config.hpp"
#include "reframe/analyze.hpp"
#include "reframe/reframe_fixtures.hpp"
#include "util/subprocess.hpp"

namespace kavra::reframe {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// 8 s without sound: two 520-pixel copies (faces about 45 pixels wide in the
// analysis frame, enough for the face matcher); at 4 s a hard cut moves the
// right one down and to the right.
fs::path hard_cut_clip() {
  // The photo loops without end, so -t 8 and the 8 s background bound the clip. Copy a stays at
  // 40,100 throughout, b shows at 640,0 before 4 s and c at 700,200 from 4 s on, where it just
  // fits: 200 + 520 = 720.
  return media::testing::shared_media(
      "hard-cut.mp4",
      {"-loop", "1", "-framerate", "24", "-i", astronaut_photo().string(), "-filter_complex",
       "color=c=0x303030:s=1280x720:r=24:d=8[bg];[0:v]scale=520:520,split=3[a][b][c];"
       "[bg][a]overlay=40:100[l];[l][b]overlay=640:0:enable='lt(t,4)'[m];"
       "[m][c]overlay=700:200:enable='gte(t,4)':shortest=1,format=yuv420p[v]",
       "-map", "[v]", "-t", "8", "-c:v", "libx264", "-preset", "veryfast"});
}

class SpeakerAnalysisJob : public ::testing::Test {
 protected:
  // The performance settings are reset here and again in TearDown, so that one test's battery
  // setting does not reach the next.
  void SetUp() override {
    REFRAME_NEEDS(astronaut_photo(), "the shared face photo");
    REFRAME_NEEDS(jfk_speech(), "the speech sample (run scripts/setup)");
    if (!home_.install_face_finder()) GTEST_SKIP() << test::shared_missing("face_detection_yunet_2023mar.onnx");
    perf::reset_perf_config_for_tests();
  }
  void TearDown() override {
    set_power_supply_dir_for_tests(std::nullopt);
    perf::reset_perf_config_for_tests();
  }
  // Without an end, outPoint is left out altogether. analyze_reframe then goes to the end of the
  // file, while reframe_cached refuses the call.
  static Json range(const fs::path& path, double in, std::optional<double> out) {
    Json args{{"path", path.string()}, {"inPoint", in}};
    if (out) args["outPoint"] = *out;
    return args;
  }
  // Returns an empty id after recording a failure. It uses EXPECT because ASSERT returns without a
  // value and so needs a void function.
  std::string start(const Json& args) {
    auto id = reframe_call("analyze_reframe", args);
    EXPECT_TRUE(id) << id.error();
    return id ? id->get<std::string>() : "";
  }

  ReframeHome home_;
  ReframeEventLog log_;
};

// The left copy's speaker id, from the face tracks.
uint32_t speaker_on_side(const Json& analysis, bool left) {
  // The side is judged by the first box of a track, so a face that moves later keeps its side. 0
  // means no track began there, which the caller rules out before using the id.
  for (const auto& t : analysis["faceTracks"])
    if ((t["boxes"][0]["x"].get<double>() < 0.45) == left) return t["speakerId"];
  return 0;
}

TEST_F(SpeakerAnalysisJob, FindsTwoSpeakersAndPutsEachSpeechOnTheRightOne) {
  ASSERT_TRUE(home_.install_voice_finder());
  home_.install_standin_matcher();
  fs::path clip = two_speaker_clip();
  std::string id = start(range(clip, 0, 24));
  auto [event, payload] = log_.wait_end(id);
  ASSERT_EQ(event, "reframe://done") << payload.dump();
  const Json& a = payload["analysis"];
  EXPECT_EQ(a["models"], (Json{"face_yunet", "vad_silero", "face_sface"}));
  EXPECT_EQ(a["sourceWidth"], 1280);
  ASSERT_EQ(a["speakers"].size(), 2u) << a["speakers"].dump();

  uint32_t left = speaker_on_side(a, true), right = speaker_on_side(a, false);
  ASSERT_NE(left, 0u);
  ASSERT_NE(right, 0u);
  EXPECT_NE(left, right);
  double left_talk = 0, right_talk = 0;
  for (const auto& s : a["speechSegments"]) {
    // A segment belongs to the side its middle falls on, so one that runs slightly over the change
    // of speaker still counts: 10 to 12 has its middle at 11 and is expected on the left.
    double mid = (s["start"].get<double>() + s["end"].get<double>()) / 2;
    ASSERT_FALSE(s["speakerId"].is_null()) << s.dump();
    EXPECT_EQ(s["speakerId"].get<uint32_t>(), mid < 11.5 ? left : right) << s.dump();
    (mid < 11.5 ? left_talk : right_talk) += s["end"].get<double>() - s["start"].get<double>();
  }
  // The loop above would also pass with no segments, so these lower bounds make sure both sides
  // really got speech.
  EXPECT_GT(left_talk, 5);
  EXPECT_GT(right_talk, 5);
  for (const auto& s : a["speakers"]) {
    EXPECT_EQ(s["label"], "Speaker " + std::to_string(s["id"].get<int>()));
    ASSERT_TRUE(s["thumbnailPath"].is_string());
    auto picture = media::probe_file(s["thumbnailPath"].get<std::string>());
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->width, 160u);
    EXPECT_EQ(picture->height, 160u);
    EXPECT_EQ(s["embedding"].size(), 128u);
  }

  auto progress = log_.all("reframe://progress", id);
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress.front()["percent"], 0.0);
  EXPECT_EQ(progress.back()["percent"], 100.0);
  EXPECT_EQ(progress.back()["stage"], "Done");
  // Equal neighbours are allowed, as a new stage may report the same percentage; a step back is
  // not.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i]["percent"], progress[i - 1]["percent"]);

  // Asked again: the stored analysis at once, without progress.
  std::string again = start(range(clip, 0, 24));
  auto [event2, payload2] = log_.wait_end(again);
  ASSERT_EQ(event2, "reframe://done");
  EXPECT_EQ(payload2["analysis"], a);
  EXPECT_TRUE(log_.all("reframe://progress", again).empty());

  // A covered part answers the covering analysis as stored.
  auto cached = reframe_call("reframe_cached", {{"path", clip.string()}, {"inPoint", 2}, {"outPoint", 20}});
  ASSERT_TRUE(cached) << cached.error();
  EXPECT_EQ((*cached)["analysisId"], a["analysisId"]);
  // 30 lies past the stored end of 24, so nothing covers the range. That is a successful call with
  // a null answer, not an error.
  EXPECT_EQ(reframe_call("reframe_cached", {{"path", clip.string()}, {"inPoint", 2}, {"outPoint", 30}}).value(),
            nullptr);

  // Naming a speaker shows in every later answer; the file keeps "Speaker n".
  const Json& first = a["speakers"][0];
  // The name is tied to the first speaker's embedding, so the second speaker must keep the
  // numbered label.
  ASSERT_TRUE(reframe_call("people_remember", {{"name", "Ana"}, {"embedding", first["embedding"]}}));
  cached = reframe_call("reframe_cached", {{"path", clip.string()}, {"inPoint", 0}, {"outPoint", 24}});
  ASSERT_TRUE(cached);
  EXPECT_EQ((*cached)["speakers"][0]["label"], "Ana");
  EXPECT_EQ((*cached)["speakers"][1]["label"], "Speaker 2");
  auto file = read_analysis_file(home_.cache() / (a["analysisId"].get<std::string>() + ".json"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->speakers[0].label, "Speaker 1");
}

TEST_F(SpeakerAnalysisJob, TheFaceMatcherJoinsAFaceAcrossAHardCut) {
  home_.install_standin_matcher();
  std::string id = start(range(hard_cut_clip(), 0, std::nullopt));
  auto [event, payload] = log_.wait_end(id);
  ASSERT_EQ(event, "reframe://done") << payload.dump();
  const Json& a = payload["analysis"];
  EXPECT_EQ(a["models"], (Json{"face_yunet", "face_sface"}));
  EXPECT_EQ(a["outPoint"], 8.0) << "no end: the end of the file";
  EXPECT_GE(a["faceTracks"].size(), 3u) << "the moved face starts a new track";
  std::string tracks;
  // Collects track and speaker pairs so that a wrong speaker count shows which tracks were joined
  // or split.
  for (const auto& t : a["faceTracks"]) tracks += " " + t["id"].dump() + "→" + t["speakerId"].dump();
  EXPECT_EQ(a["speakers"].size(), 2u) << "tracks:" << tracks;
  for (const auto& s : a["speakers"]) {
    EXPECT_EQ(s["talkTimeSec"], 0.0) << "no sound, no talk";
    EXPECT_TRUE(s.contains("embedding"));
  }
  EXPECT_TRUE(a["speechSegments"].empty());

  // Without the face matcher the moved face is a third person.
  fs::remove(home_.models() / "face_recognition_sface_2021dec.onnx");
  // The range is the same as before, and the stored analysis has two speakers. Getting three
  // therefore also shows that the earlier result is not reused once the matcher is gone.
  auto [event2, payload2] = log_.wait_end(start(range(hard_cut_clip(), 0, std::nullopt)));
  ASSERT_EQ(event2, "reframe://done") << payload2.dump();
  EXPECT_EQ(payload2["analysis"]["speakers"].size(), 3u);
}

// 8 s without sound, edited as close-ups: the photo's face a fifth of the
// frame wide at the left third, then at 4 s a cut to its mirror image, tinted,
// at the right third: near enough for a face tracker to take it for the same
// face moving.
fs::path close_ups_clip() {
  // The two pictures are placed as mirror images too: the first spans 186 to 786, the second 494
  // to 1094, and 1280 - 786 = 494. They overlap widely, which is what tempts a tracker to carry on
  // across the cut.
  return media::testing::shared_media(
      "close-ups.mp4",
      {"-loop", "1", "-framerate", "24", "-i", astronaut_photo().string(), "-filter_complex",
       "color=c=0x404850:s=1280x720:r=24:d=8[bg];[0:v]crop=240:240:105:20,scale=600:600,split[a][m];"
       "[m]hflip,hue=h=40[b];[bg][a]overlay=186:60:enable='lt(t,4)'[l];"
       "[l][b]overlay=494:60:enable='gte(t,4)':shortest=1,format=yuv420p[v]",
       "-map", "[v]", "-t", "8", "-c:v", "libx264", "-preset", "veryfast"});
}

TEST_F(SpeakerAnalysisJob, NoFaceTrackCrossesAShotChange) {
  std::string id = start(range(close_ups_clip(), 0, std::nullopt));
  auto [event, payload] = log_.wait_end(id);
  ASSERT_EQ(event, "reframe://done") << payload.dump();
  const Json& a = payload["analysis"];
  ASSERT_GE(a["faceTracks"].size(), 2u) << a["faceTracks"].dump();
  std::set<uint32_t> before, after;
  for (const auto& t : a["faceTracks"]) {
    const double first = t["boxes"].front()["t"], last = t["boxes"].back()["t"];
    // A track must lie wholly on one side of the cut: one from 3.5 to 4.5 fails both conditions.
    EXPECT_TRUE(last < 4 || first >= 4) << "track " << t["id"] << " runs from " << first << " to " << last;
    (last < 4 ? before : after).insert(t["speakerId"].get<uint32_t>());
  }
  // The sets hold speakers, not tracks, so a face lost and found again within a shot is fine as
  // long as it keeps its speaker.
  EXPECT_EQ(before.size(), 1u);
  EXPECT_EQ(after.size(), 1u);
  EXPECT_NE(*before.begin(), *after.begin()) << "two people, two speakers";
}

TEST_F(SpeakerAnalysisJob, CancelStopsTheJobAndReapsFfmpeg) {
  const size_t children_before = live_child_count();  // other tests' children may still be ending
  std::string id = start(range(two_speaker_clip(), 0, 24));
  // Waiting for this stage makes the cancel land in a job that is already working, not in one that
  // has yet to begin.
  ASSERT_TRUE(log_.wait_stage(id, "Finding faces…", std::chrono::seconds(120)));
  ASSERT_TRUE(reframe_call("cancel_reframe", {{"jobId", id}}));
  ASSERT_TRUE(reframe_call("cancel_reframe", {{"jobId", id}})) << "twice is harmless";
  auto [event, payload] = log_.wait_end(id);
  EXPECT_EQ(event, "reframe://error");
  EXPECT_EQ(payload["message"], "Stopped.");
  // Checked right after the end event, so the job must have reaped its children before it reports
  // that it stopped.
  EXPECT_LE(live_child_count(), children_before);
  // An id that belongs to no job is answered with null, not an error.
  EXPECT_TRUE(reframe_call("cancel_reframe", {{"jobId", "reframe-999999"}}).value().is_null());
}

TEST_F(SpeakerAnalysisJob, OnBatteryTheJobWaitsForTheCharger) {
  // Mimics the layout of Linux's /sys/class/power_supply. Each stream below is a temporary that
  // closes at the end of its statement, so the contents are on disk before the job reads them.
  test::TempDir power;
  fs::create_directories(power / "AC");
  fs::create_directories(power / "BAT0");
  std::ofstream(power / "AC" / "type") << "Mains\n";
  std::ofstream(power / "AC" / "online") << "0\n";
  std::ofstream(power / "BAT0" / "type") << "Battery\n";
  std::ofstream(power / "BAT0" / "status") << "Discharging\n";
  set_power_supply_dir_for_tests(power.path());
  perf::PerfConfig config;
  config.pauseOnBattery = true;
  ASSERT_TRUE(perf::save_perf_config(config));

  std::string id = start(range(two_speaker_clip(), 0, 24));
  ASSERT_TRUE(log_.wait_stage(id, "Waiting for the charger (paused on battery)…", std::chrono::seconds(60)));
  // Gives the job time to go on or to repeat its message; it must do neither, so one progress
  // event is expected.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  auto held = log_.all("reframe://progress", id);
  ASSERT_EQ(held.size(), 1u) << "held at 0 %";
  EXPECT_EQ(held[0]["percent"], 0.0);

  // Nothing tells the job about this change, so it has to read the file again while it waits.
  std::ofstream(power / "AC" / "online") << "1\n";
  EXPECT_TRUE(log_.wait_stage(id, "Finding faces…", std::chrono::seconds(30))) << "plugged in: it goes on";
  // Ends the job before the test returns, as the power directory is removed then and TearDown
  // resets the settings.
  reframe_call("cancel_reframe", {{"jobId", id}});
  EXPECT_EQ(log_.wait_end(id).first, "reframe://error");
}

TEST_F(SpeakerAnalysisJob, TwoJobsOfOneRangeBothFinish) {
  fs::path clip = two_speaker_clip();
  // Both are started before either is waited for, so the second cannot count on a finished
  // analysis from the first. They share one cache and must leave a single file there.
  std::string a = start(range(clip, 1, 4)), b = start(range(clip, 1, 4));
  EXPECT_EQ(log_.wait_end(a).first, "reframe://done") << log_.wait_end(a).second.dump();
  EXPECT_EQ(log_.wait_end(b).first, "reframe://done") << log_.wait_end(b).second.dump();
  size_t files = 0;
  for (auto& e : fs::directory_iterator(home_.cache()))
    if (e.path().extension() == ".json") ++files;
  EXPECT_EQ(files, 1u) << "one analysis file, no temporary left";
}

TEST_F(SpeakerAnalysisJob, RefusalsAndEarlyErrors) {
  // A missing file is refused by the call itself, with no job id. The short range, the sound file
  // and the missing model below are accepted first and fail through the job's end event.
  auto first = reframe_call("analyze_reframe", range(home_.cache() / "nothing.mp4", 0, 5));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "We couldn't find that file. It may have been moved or deleted.");
  std::string next = start(range(two_speaker_clip(), 0, 0.04));
  EXPECT_EQ(log_.wait_end(next).second["message"], "This part of the clip is too short to look for speakers.");
  auto missing_arg = reframe_call("reframe_cached", {{"path", two_speaker_clip().string()}, {"inPoint", 0}});
  ASSERT_FALSE(missing_arg);
  EXPECT_NE(missing_arg.error().find("outPoint"), std::string::npos);

  auto sound = media::testing::shared_media("tone.m4a", {"-f", "lavfi", "-i", "sine=d=2", "-c:a", "aac"});
  EXPECT_EQ(log_.wait_end(start(range(sound, 0, 2))).second["message"], kNoPicture);

  // Comes after the other jobs in this test, since they would stop on the missing face finder as
  // well. The model list below relies on it too: its first pack must show as not installed.
  fs::remove(home_.models() / "face_detection_yunet_2023mar.onnx");
  EXPECT_EQ(log_.wait_end(start(range(two_speaker_clip(), 0, 2))).second["message"],
            "Download the face finder first, then try again.");
  Json packs = reframe_call("reframe_models").value();
  ASSERT_EQ(packs.size(), 3u);
  EXPECT_EQ(packs[2]["purpose"], "Recognises the same person after a camera cut");
  EXPECT_EQ(packs[0]["installed"], false);
}

}  // namespace
}  // namespace kavra::reframe
