#pragma once
// Shared pieces of the speaker analysis tests: commands through the
// dispatcher, the events of the analysis, the AI packs (the real face and
// voice finders where this machine has them, generated stand-ins otherwise)
// and frames and clips made with FFmpeg.
#include "support/build_paths.hpp"
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ipc/dispatcher.hpp"
#include "media/media_fixtures.hpp"
#include "media/readers.hpp"
#include "reframe/onnx.hpp"
#include "support/job_events.hpp"
#include "support/shared_files.hpp"
#include "support/temp_home.hpp"
#include "util/subprocess.hpp"

namespace kavra::reframe::testing {

inline ipc::CommandResult reframe_call(const std::string& name, Json args = Json::object()) {
  ipc::CommandRequest r;
  r.name = name;
  r.payload = std::move(args);
  return ipc::call_command_blocking(std::move(r));
}

inline std::filesystem::path silero_model() {
  return std::filesystem::path(KAVRA_DEPS_DIR) / "models" / "silero_vad.onnx";
}
inline std::filesystem::path jfk_speech() { return std::filesystem::path(KAVRA_DEPS_DIR) / "samples" / "jfk.wav"; }
inline std::filesystem::path astronaut_photo() { return test::shared_dir() / "fixtures" / "astronaut.png"; }

// Skips the test when a file it needs is not on this machine.
#define REFRAME_NEEDS(file, what)                                                      \
  do {                                                                                 \
    if (!std::filesystem::exists(file)) GTEST_SKIP() << (what) << " missing: " << (file); \
  } while (0)

// A stand-in model made by tests/reframe/make_standins.py, once per kind and seed.
inline std::filesystem::path standin_model(const std::string& kind, int seed = 7) {
  auto folder = std::filesystem::path(::kavra::test::kavra_exe()).parent_path() / "test-media";
  std::filesystem::create_directories(folder);
  auto out = folder / ("standin-" + kind + "-" + std::to_string(seed) + ".onnx");
  if (std::filesystem::exists(out)) return out;
  auto part = folder / (".part-" + std::to_string(::getpid()) + "-" + out.filename().string());
  // Debian's own interpreter: it is the one with python3-onnx.
  auto r = run_subprocess({.argv = {"/usr/bin/python3", ::kavra::test::source_dir().string() + "/tests/reframe/make_standins.py",
                                    kind, part.string(), std::to_string(seed)}});
  EXPECT_TRUE(r && r->ok()) << "making " << kind << ": " << (r ? r->err : r.error());
  std::error_code ec;
  std::filesystem::rename(part, out, ec);
  return out;
}

// A picture as RGB24 frame, made by FFmpeg with a filter (e.g. "scale=640:360").
inline RgbFrame rgb_frame(const std::filesystem::path& picture, uint32_t width, uint32_t height,
                          const std::string& filter) {
  RgbFrame frame;
  frame.width = width;
  frame.height = height;
  auto out = media::read_ffmpeg_output({"-hide_banner", "-loglevel", "error", "-i", picture.string(), "-vf", filter,
                                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
                                       static_cast<size_t>(width) * height * 3);
  if (out) frame.pixels = std::move(*out);
  EXPECT_EQ(frame.pixels.size(), static_cast<size_t>(width) * height * 3) << (out ? "" : out.error());
  return frame;
}

// Where the mouth of the shared photo's face is, in its 512 × 512 pixels.
inline constexpr int kMouthX = 222, kMouthY = 143;

// A dark bar over the mouth of a 600-pixel copy placed at (left, top), blinking
// (half a second on, half off) between two times.
inline std::string mouth_bar(int left, int top, int from, int to) {
  int x = left + kMouthX * 600 / 512 - 45, y = top + kMouthY * 600 / 512 - 14;
  return "drawbox=x=" + std::to_string(x) + ":y=" + std::to_string(y) +
         ":w=90:h=28:color=black:t=fill:enable='between(t," + std::to_string(from) + "," + std::to_string(to) +
         ")*lt(mod(t,0.5),0.25)'";
}

// 24 s at 1280 × 720: two copies of the photo; the left one talks (jfk) from 0
// to 11 s, the right one from 12 to 23 s, each with its mouth bar blinking.
inline std::filesystem::path two_speaker_clip() {
  std::string video = "color=c=0x303030:s=1280x720:r=24:d=24[bg];[0:v]scale=600:600,split[a][b];"
                      "[bg][a]overlay=20:60[l];[l][b]overlay=660:60:shortest=1," +
                      mouth_bar(20, 60, 0, 11) + "," + mouth_bar(660, 60, 12, 23) + ",format=yuv420p[v];" +
                      "[1:a]asplit[x][y];[y]adelay=12000|12000[z];[x][z]amix=inputs=2:duration=longest:normalize=0,"
                      "apad=whole_dur=24[s]";
  return media::testing::shared_media(
      "two-speakers.mp4", {"-loop", "1", "-framerate", "24", "-i", astronaut_photo().string(), "-i",
                           jfk_speech().string(), "-filter_complex", video, "-map", "[v]", "-map", "[s]", "-t", "24",
                           "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac"});
}

// The app folders in a temporary folder, with helpers to install packs.
class ReframeHome {
 public:
  std::filesystem::path models() const { return home_.data() / "models" / "reframe"; }
  std::filesystem::path cache() const { return home_.cache() / "reframe"; }
  std::filesystem::path data() const { return home_.data(); }
  void install(const std::filesystem::path& file, const std::string& name) {
    std::filesystem::create_directories(models());
    std::filesystem::copy_file(file, models() / name, std::filesystem::copy_options::overwrite_existing);
  }
  // The real face finder; false when the shared model is missing.
  bool install_face_finder() {
    auto yunet = test::shared_model("face_detection_yunet_2023mar.onnx");
    if (!yunet) return false;
    install(*yunet, "face_detection_yunet_2023mar.onnx");
    return true;
  }
  bool install_voice_finder() {
    if (!std::filesystem::exists(silero_model())) return false;
    install(silero_model(), "silero_vad_v5.1.2.onnx");
    return true;
  }
  void install_standin_matcher() { install(standin_model("matcher"), "face_recognition_sface_2021dec.onnx"); }

 private:
  test::TempHome home_;
};

// The events of the speaker analysis while it lives.
class ReframeEventLog {
 public:
  // The job's final event (reframe://done or reframe://error) and its payload.
  std::pair<std::string, Json> wait_end(const std::string& job, std::chrono::seconds limit = std::chrono::seconds(300)) {
    return log_.wait_end(job, {"reframe://done", "reframe://error"}, limit);
  }
  // Waits for a progress event of the job with this stage.
  bool wait_stage(const std::string& job, const std::string& stage, std::chrono::seconds limit) {
    auto found = log_.wait_for(
        job,
        [&](const std::string& n, const Json& p) { return n == "reframe://progress" && p.value("stage", "") == stage; },
        limit);
    return !found.first.empty();
  }
  std::vector<Json> all(const std::string& name, const std::string& job) { return log_.all(name, job); }

 private:
  test::JobEventLog log_{"reframe://"};
};

}  // namespace kavra::reframe::testing
