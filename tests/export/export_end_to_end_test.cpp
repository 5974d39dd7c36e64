// One whole export through the dispatcher with real FFmpeg: a 20 s clip with
// sound, a music bed ducked under it, two captions with word highlighting and
// a -14 LUFS target; then the same export cancelled while it encodes.
#include <gtest/gtest.h>

#include <thread>

#include "../media/media_fixtures.hpp"
#include "../support/temp_home.hpp"
#include "export_events.hpp"
#include "export_media.hpp"
#include "ipc/dispatcher.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/probe.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;

constexpr int kW = 720, kH = 1280;  // 9:16 at draft quality

Json caption(const std::string& a, const std::string& b, double start, double mid, double end) {
  return {{"text", a + " " + b},
          {"start", start},
          {"end", end},
          {"words", Json::array({{{"text", a}, {"start", start}, {"end", mid}}, {{"text", b}, {"start", mid}, {"end", end}}})}};
}

// One frame of the output as RGB bytes.
std::string frame_at(const fs::path& video, double t) {
  SubprocessOptions o = media::ffmpeg_command("ffmpeg");
  o.argv.insert(o.argv.end(), {"-hide_banner", "-loglevel", "error", "-ss", media::format_seconds(t), "-i",
                               video.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  auto r = run_subprocess(std::move(o));
  return r && r->ok() ? r->out : "";
}

// Pixels of the highlight colour (yellow on the blue picture) within rows [y0, y1).
int yellow_pixels(const std::string& rgb, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < kW; ++x) {
      const size_t i = (static_cast<size_t>(y) * kW + x) * 3;
      const auto r = static_cast<unsigned char>(rgb[i]), g = static_cast<unsigned char>(rgb[i + 1]),
                 b = static_cast<unsigned char>(rgb[i + 2]);
      n += r > 180 && g > 180 && b < 110;
    }
  return n;
}


TEST(ExportEndToEnd, FinishedFileAndCancelledExport) {
  test::TempHome home;
  ExportEvents events;
  const fs::path clip = export_test_clip();
  const fs::path bed = media::testing::shared_media(
      "e2e-bed.m4a", {"-f", "lavfi", "-i", "anoisesrc=color=pink:d=20:amplitude=0.3:sample_rate=48000", "-c:a", "aac"});
  const fs::path out = home.root() / "Episode 1.mp4";
  Json request = {
      {"aspect", "9:16"},
      {"quality", "draft"},
      {"fps", 15},
      {"outputPath", out.string()},
      {"loudness", -14},
      {"duck", 12},
      {"videoClips", Json::array({{{"path", clip.string()}, {"start", 0}, {"end", 20}}})},
      {"audioClips", Json::array({{{"path", clip.string()}, {"start", 0}, {"end", 20}, {"volume", 0.4}},
                                  {{"path", bed.string()}, {"start", 0}, {"end", 20}, {"bus", "music"}}})},
      {"captions", Json::array({caption("HELLO", "WORLD", 1, 2.5, 4), caption("SECOND", "LINE", 5, 6.5, 8)})},
      {"captionStyle", {{"highlight", "color"}, {"highlightColor", "#FFFF00"}, {"textColor", "#FFFFFF"}}},
  };

  auto id = ipc::call_command_blocking({.name = "start_export", .payload = Json{{"request", request}}});
  ASSERT_TRUE(id) << id.error();
  const std::string job = id->get<std::string>();
  auto [name, payload] = events.final_of(job);
  ASSERT_EQ(name, "export://done") << payload.dump();
  EXPECT_EQ(payload["outputPath"], out.string());

  auto progress = events.progress_of(job);
  ASSERT_FALSE(progress.empty());
  for (size_t i = 1; i < progress.size(); ++i)
    EXPECT_GE(progress[i]["percent"].get<double>(), progress[i - 1]["percent"].get<double>()) << progress[i].dump();
  EXPECT_EQ(progress.back()["percent"], 100);
  EXPECT_EQ(progress.front()["stage"], "preparing");

  auto info = media::probe_file(out);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->videoCodec, "h264");
  EXPECT_EQ(info->audioCodec, "aac");
  EXPECT_EQ(info->width, kW);
  EXPECT_EQ(info->height, kH);
  EXPECT_NEAR(info->durationSec, 20, 0.2);
  EXPECT_NEAR(export_loudness(out), -14, 1);

  // "HELLO" is being spoken at 1.8 s: the highlight sits at the caption's place
  // near the bottom (its baseline at 82 % of the height), nowhere above it.
  const std::string frame = frame_at(out, 1.8);
  ASSERT_EQ(frame.size(), static_cast<size_t>(kW) * kH * 3);
  const int baseline = static_cast<int>(kH * 0.82);
  EXPECT_GT(yellow_pixels(frame, baseline - 90, baseline + 10), 200);
  EXPECT_EQ(yellow_pixels(frame, 0, baseline - 200), 0);
  // Between the captions nothing is drawn.
  EXPECT_EQ(yellow_pixels(frame_at(out, 4.5), 0, kH), 0);

  // The same export again, cancelled once it encodes.
  const fs::path second = home.root() / "Episode 2.mp4";
  request["outputPath"] = second.string();
  auto id2 = ipc::call_command_blocking({.name = "start_export", .payload = Json{{"request", request}}});
  ASSERT_TRUE(id2);
  const std::string job2 = id2->get<std::string>();
  for (int i = 0; i < 3000; ++i) {
    bool encoding = false;
    for (auto& p : events.progress_of(job2)) encoding = encoding || p["stage"] == "encoding";
    if (encoding) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(ipc::call_command_blocking({.name = "cancel_export", .payload = Json{{"jobId", job2}}}));
  auto [name2, payload2] = events.final_of(job2);
  EXPECT_EQ(name2, "export://error");
  EXPECT_EQ(payload2["message"], "Export cancelled.");
  EXPECT_EQ(payload2["cancelled"], true);
  EXPECT_FALSE(fs::exists(second));
  for (auto& e : fs::directory_iterator(home.root())) EXPECT_FALSE(e.path().string().ends_with(".part.mp4")) << e.path();
  // The job's work folder is gone too.
  for (auto& e : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("kavra-" + job2)) << e.path();
}

}  // namespace
}  // namespace kavra::exporting
