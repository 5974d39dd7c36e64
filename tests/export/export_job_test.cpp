// The export job through the dispatcher: request checks, job ids, the attempt
// list driven by a stand-in `ffmpeg` placed first on PATH (it hands everything
// to the real FFmpeg except what each case makes fail), output checks, the move
// into place, and the graphics folder a running export reads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "../media/media_fixtures.hpp"
#include "../support/temp_home.hpp"
#include "export_events.hpp"
#include "export/graphics_frames.hpp"
#include "export/job.hpp"
#include "export/support.hpp"
#include "ipc/dispatcher.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/atomic_write.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;

Json request_for(const fs::path& clip, const fs::path& output, double end = 2) {
  return {{"aspect", "9:16"},
          {"quality", "draft"},
          {"fps", 15},
          {"outputPath", output.string()},
          {"videoClips", Json::array({{{"path", clip.string()}, {"start", 0}, {"end", end}}})},
          {"audioClips", Json::array({{{"path", clip.string()}, {"start", 0}, {"end", end}}})}};
}

ipc::CommandResult start(const Json& request) {
  return ipc::call_command_blocking({.name = "start_export", .payload = Json{{"request", request}}});
}

std::vector<std::string> partial_files(const fs::path& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().ends_with(".part.mp4")) out.push_back(e.path().filename().string());
  return out;
}

class ExportJob : public testing::Test {
 protected:
  // The encoder lists are found once per process: each test looks afresh, and
  // what a stand-in FFmpeg showed never reaches a later test.
  void SetUp() override {
    media::reset_encoders_for_tests();
    reset_hevc_detection_for_tests();
    clip_ = media::testing::shared_clip(2, true);
  }
  void TearDown() override {
    media::reset_encoders_for_tests();
    reset_hevc_detection_for_tests();
  }
  // Puts the stand-in first on PATH; KAVRA_FAKE_FFMPEG picks what it breaks:
  //   nvenc  lists h264_nvenc and hevc_nvenc, passes their test encodes, fails every export with them
  //   short  exports half the asked length
  //   slow   waits a second before each export
  //   slow-measure  the loudness measurement takes 30 s (and first makes the file KAVRA_MEASURING_MARK)
  void use_stand_in(const std::string& mode) {
    const fs::path bin = home_.root() / "bin";
    fs::create_directories(bin);
    const std::string real = media::tool_path("ffmpeg") == "ffmpeg" ? "/usr/bin/ffmpeg" : media::tool_path("ffmpeg");
    std::ofstream(bin / "ffmpeg") << R"SH(#!/bin/bash
real=)SH" << real << R"SH(
args=("$@")
joined=" $* "
if [[ "$joined" == *" -encoders "* ]]; then
  "$real" "$@"
  [ "$KAVRA_FAKE_FFMPEG" = nvenc ] && echo " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)
 V....D hevc_nvenc           NVIDIA NVENC hevc encoder (codec hevc)"
  exit 0
fi
if [ "$KAVRA_FAKE_FFMPEG" = slow-measure ] && [[ "$joined" == *"print_format=json"* ]]; then
  : > "$KAVRA_MEASURING_MARK"
  exec sleep 30
fi
if [[ "$joined" == *" -c:v h264_nvenc "* || "$joined" == *" -c:v hevc_nvenc "* ]]; then
  [[ "$joined" != *" -progress "* ]] && exit 0
  echo "[h264_nvenc @ 0x5] OpenEncodeSessionEx failed: unsupported device (2)" >&2
  echo "Error initializing output stream 0:0 -- Error while opening encoder" >&2
  exit 1
fi
if [[ "$joined" == *" -progress "* ]]; then
  [ "$KAVRA_FAKE_FFMPEG" = slow ] && sleep 1
  if [ "$KAVRA_FAKE_FFMPEG" = short ]; then
    for ((i = 0; i + 2 < ${#args[@]}; i++)); do
      if [ "${args[i]}" = -t ] && [ "${args[i+2]}" = -movflags ]; then
        args[i+1]=$(awk "BEGIN { print ${args[i+1]} / 2 }")
      fi
    done
  fi
fi
exec "$real" "${args[@]}"
)SH";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    home_.env().set("KAVRA_FAKE_FFMPEG", mode);
    home_.env().set("PATH", bin.string() + ":" + std::getenv("PATH"));
  }

  test::TempHome home_;
  fs::path clip_;
  ExportEvents events_;
};

TEST_F(ExportJob, RequestsThatDrawNothingAreRefused) {
  Json empty = request_for(clip_, home_.root() / "out.mp4");
  empty["videoClips"][0]["end"] = 0;
  empty["audioClips"] = Json::array({{{"path", clip_.string()}, {"start", 3}, {"end", -1}}});
  auto refused = start(empty);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Add a clip to your timeline before exporting.");

  Json bad = empty;
  bad["fps"] = 29.97;
  EXPECT_TRUE(start(bad).error().starts_with("invalid args `request` for command `start_export`: "));

  // A lone graphic at 0 fps still lasts (30 frames at one a second); this one
  // then fails on its missing folder, after the command answered its id.
  Json graphic = empty;
  graphic["videoClips"] = graphic["audioClips"] = Json::array();
  graphic["graphics"] = Json::array({{{"pattern", "/g/f_%05d.png"}, {"frames", 30}, {"fps", 0}, {"start", 2}}});
  graphic["outputPath"] = (home_.root() / "nowhere" / "out.mp4").string();
  auto id = start(graphic);
  ASSERT_TRUE(id) << id.error();
  auto [name, payload] = events_.final_of(id->get<std::string>());
  EXPECT_EQ(name, "export://error");
  EXPECT_EQ(payload["message"], "We couldn't find the folder you chose. Pick another one and try again.");
  EXPECT_EQ(payload["cancelled"], false);
}

TEST_F(ExportJob, IdsAndCancellingUnknownJobs) {
  const std::string a = make_export_job_id(), b = make_export_job_id();
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("exp"));
  EXPECT_EQ(a.substr(0, a.rfind('-')).size(), std::string("exp").size() + 13);  // milliseconds since 1970
  auto cancelled = ipc::call_command_blocking({.name = "cancel_export", .payload = Json{{"jobId", "exp1-999"}}});
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->is_null());
  EXPECT_FALSE(export_cancelled("exp1-999"));

  struct Case {
    const char* output;
    const char* partial;
  } cases[] = {{"/v/Ep 12.mp4", "/v/.Ep 12.kavra-J.part.mp4"},
               {"/v/noext", "/v/.noext.kavra-J.part.mp4"},
               {"/v/.mp4", "/v/..mp4.kavra-J.part.mp4"},
               {"/v/", "/v/.export.kavra-J.part.mp4"}};
  for (auto& c : cases) EXPECT_EQ(partial_output_path(c.output, "J"), c.partial) << c.output;
}

TEST_F(ExportJob, ProgressRisesInHalfPercentSteps) {
  ExportProgress progress("expP-1", 100, "encoding");
  // Chunks split lines anywhere; other keys and clock texts are not times.
  progress.feed("frame=1\nout_time_us=0\nout_time=00:00:00.000000\nout_time_us=1000");
  progress.feed("000\r\nout_time_us=30000000\nout_time_us=30200000\nout_time_ms=30500000\n");
  progress.feed("out_time_us=250000000\n");
  std::vector<std::pair<double, bool>> sent;  // percent, has an estimate
  for (auto& p : events_.progress_of("expP-1")) {
    EXPECT_EQ(p["stage"], "encoding");
    sent.emplace_back(p["percent"].get<double>(), !p["etaSec"].is_null());
  }
  EXPECT_EQ(sent, (std::vector<std::pair<double, bool>>{{0, false}, {1, false}, {30, true}, {30.5, true}, {100, true}}));
}

TEST_F(ExportJob, ClipFilesAreCheckedBeforeAnyEncode) {
  media::testing::NoFfmpeg no_ffmpeg;  // nothing here may need FFmpeg
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string message;
  };
  const fs::path copy = home_.root() / "Talk.mp4";
  fs::copy_file(clip_, copy);
  const Case cases[] = {
      {"missing clip", [](Json& r) { r["videoClips"][0]["path"] = "/no/where/gone.mp4"; },
       "We couldn't find gone.mp4. It may have been moved or deleted."},
      {"unknown sound effect key", [](Json& r) {
         r["audioClips"][0]["sfx"] = "boing";
         r["audioClips"][0]["path"] = "/no/where/boing.wav";
       },
       "We couldn't find boing.wav. It may have been moved or deleted."},
      {"clip is a folder", [&](Json& r) { r["audioClips"][0]["path"] = home_.root().string(); },
       "We couldn't find " + home_.root().filename().string() + ". It may have been moved or deleted."},
      {"output is a clip", [&](Json& r) { r["videoClips"][0]["path"] = copy.string(); r["outputPath"] = copy.string(); },
       "That name is already used by one of your clips. Pick a different name so we don't overwrite it."},
      {"output differs only in case", [&](Json& r) {
         r["audioClips"][0]["path"] = copy.string();
         r["outputPath"] = (home_.root() / "talk.MP4").string();
       },
       "That name is already used by one of your clips. Pick a different name so we don't overwrite it."},
  };
  for (const Case& c : cases) {
    Json r = request_for(clip_, home_.root() / "out.mp4");
    c.change(r);
    auto id = start(r);
    ASSERT_TRUE(id) << c.name;
    auto [name, payload] = events_.final_of(id->get<std::string>());
    EXPECT_EQ(payload["message"], c.message) << c.name;
  }
  EXPECT_TRUE(fs::exists(copy));
}

// A cancel while the loudness is measured ends the measuring run at once, and
// the job ends cancelled before any encoding starts.
TEST_F(ExportJob, CancelDuringTheLoudnessPassEndsTheJobAtOnce) {
  use_stand_in("slow-measure");
  const fs::path measuring = home_.root() / "measuring";
  home_.env().set("KAVRA_MEASURING_MARK", measuring.string());
  auto id = start(request_for(clip_, home_.root() / "out.mp4"));
  ASSERT_TRUE(id) << id.error();
  const std::string job = id->get<std::string>();
  for (int i = 0; i < 600 && !fs::exists(measuring); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(measuring)) << "the loudness pass never started";
  const auto cancelled = std::chrono::steady_clock::now();
  ASSERT_TRUE(ipc::call_command_blocking({.name = "cancel_export", .payload = Json{{"jobId", job}}}));
  auto [name, payload] = events_.final_of(job);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(10));
  EXPECT_EQ(name, "export://error");
  EXPECT_EQ(payload["message"], "Export cancelled.");
  EXPECT_EQ(payload["cancelled"], true);
  for (auto& p : events_.progress_of(job)) EXPECT_NE(p["stage"], "encoding");
  EXPECT_FALSE(fs::exists(home_.root() / "out.mp4"));
}

TEST_F(ExportJob, FailedEncoderIsFollowedByTheNext) {
  use_stand_in("nvenc");
  const fs::path out = home_.root() / "out.mp4";
  auto id = start(request_for(clip_, out));
  ASSERT_TRUE(id) << id.error();
  auto [name, payload] = events_.final_of(id->get<std::string>());
  ASSERT_EQ(name, "export://done") << payload.dump();
  EXPECT_EQ(payload["outputPath"], out.string());
  EXPECT_EQ(payload["copied"], false);
  bool retried = false;
  for (auto& p : events_.progress_of(id->get<std::string>())) retried = retried || p["stage"] == "retrying";
  EXPECT_TRUE(retried);
  EXPECT_TRUE(fs::is_regular_file(out));
  EXPECT_TRUE(partial_files(home_.root()).empty());
  // The HEVC hardware found for exports is the list the encoder toolchain (and its speed test) sees.
  EXPECT_EQ(media::available_hevc_encoders(), std::vector<std::string>{"hevc_nvenc"});
}

TEST_F(ExportJob, ShortOutputFailsEveryAttemptWithTheLastReason) {
  use_stand_in("short");
  const fs::path out = home_.root() / "out.mp4";
  ASSERT_TRUE(std::ofstream(out) << "an older export");
  auto id = start(request_for(clip_, out));
  ASSERT_TRUE(id);
  auto [name, payload] = events_.final_of(id->get<std::string>());
  ASSERT_EQ(name, "export://error");
  EXPECT_EQ(payload["message"], "The exported file is 1.0 s long but the video is 2.0 s.");
  // The file that was there is untouched; no partial file stays behind.
  EXPECT_EQ(read_file(out).value_or(""), "an older export");
  EXPECT_TRUE(partial_files(home_.root()).empty());
}

TEST_F(ExportJob, FinishedFileThatCannotBeMovedIsReported) {
  use_stand_in("none");
  const fs::path out = home_.root() / "taken.mp4";  // a folder with something in it
  fs::create_directories(out / "inside");
  auto id = start(request_for(clip_, out));
  ASSERT_TRUE(id);
  auto [name, payload] = events_.final_of(id->get<std::string>());
  ASSERT_EQ(name, "export://error");
  EXPECT_TRUE(payload["message"].get<std::string>().starts_with(
      "We made the video but couldn't save it there. Is the file open in another app? ("))
      << payload.dump();
  EXPECT_TRUE(partial_files(home_.root()).empty());
}

TEST_F(ExportJob, RunningExportKeepsItsGraphicsFrames) {
  use_stand_in("slow");
  auto folder = graphics_dir("first");
  ASSERT_TRUE(folder) << folder.error();
  media::testing::make_media(fs::path(*folder) / "g_%05d.png",
                             {"-f", "lavfi", "-i", "color=c=red:s=64x64:r=5:d=1", "-frames:v", "5", "-start_number", "0"});
  Json r = request_for(clip_, home_.root() / "out.mp4");
  r["graphics"] = Json::array({{{"pattern", *folder + "/g_%05d.png"}, {"frames", 5}, {"fps", 5}, {"start", 0}}});
  auto id = start(r);
  ASSERT_TRUE(id);
  // Another export prepares its graphics while this one still runs.
  ASSERT_TRUE(graphics_dir("second"));
  EXPECT_TRUE(fs::exists(fs::path(*folder) / "g_00000.png"));
  auto [name, payload] = events_.final_of(id->get<std::string>());
  EXPECT_EQ(name, "export://done") << payload.dump();
  // Once the export has ended its folder goes with the next graphics job.
  ASSERT_TRUE(graphics_dir("third"));
  EXPECT_FALSE(fs::exists(*folder));
}

}  // namespace
}  // namespace kavra::exporting
