// Framing speed, three ratios in one run:
// - track_object on 60 s of 1080p30 against bare FFmpeg doing the same grey
//   480-pixel decode (fps=10, scale=480:270:flags=area, gray to a pipe);
// - face_presence on 12 spans against four bare single-frame FFmpeg grabs per
//   span (320 × 180 RGB, the four of a span at once, as ours runs them);
// - plan_crop (active speaker, 9:16) on a 1-hour analysis against only
//   reading and parsing that analysis file.
// Rounds alternate (ours, bare, …); medians are compared.
//
//   cmake --build build --target bench_framing && ./build/bench_framing
//
// Needs the shared face finder model and photo (KAVRA_SHARED_DIR, default ../shared).
#include <cmath>
#include <cstdio>
#include <thread>

#include "media/ffmpeg_tool.hpp"
#include "reframe/follow.hpp"
#include "reframe/packs.hpp"
#include "reframe/planner.hpp"
#include "reframe/presence.hpp"
#include "reframe/record.hpp"
#include "util/atomic_write.hpp"
#include "../bench_support.hpp"

using namespace bench;
namespace rf = kavra::reframe;

namespace {

// Two speakers for an hour at 8 samples a second, taking turns every 10 s.
rf::ReframeAnalysis hour_of_talk() {
  rf::ReframeAnalysis a;
  a.analysisId = "bench_hour";
  a.sourcePath = "/talk.mp4";
  a.sourceWidth = 1920;
  a.sourceHeight = 1080;
  a.outPoint = 3600;
  for (uint32_t id : {1u, 2u}) a.speakers.push_back({id, "Speaker " + std::to_string(id), std::nullopt, 1800, std::nullopt});
  for (uint32_t id : {1u, 2u}) {
    rf::FaceTrack t{id, id, {}};
    for (int k = 0; k <= 3600 * 8; ++k) {
      double s = k / 8.0, cx = (id == 1 ? 0.3 : 0.7) + 0.02 * std::sin(s / 3);
      t.boxes.push_back({s, cx - 0.05, 0.3, 0.1, 0.12, 0.9f});
    }
    a.faceTracks.push_back(std::move(t));
  }
  for (int k = 0; k < 360; ++k) a.speechSegments.push_back({k * 10.0, k * 10.0 + 9.5, k % 2 ? 2u : 1u});
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  fs::path shared = std::getenv("KAVRA_SHARED_DIR") ? fs::path(std::getenv("KAVRA_SHARED_DIR"))
                                                    : fs::path(KAVRA_SOURCE_DIR) / ".." / "shared";
  fs::path yunet = shared / "models" / "face_detection_yunet_2023mar.onnx";
  fs::path photo = shared / "fixtures" / "astronaut.png";
  if (!bench::inputs_present({yunet, photo})) return 1;
  const fs::path dir = bench::bench_home("kavra-bench-");
  auto models = rf::reframe_models_dir().value();
  fs::create_directories(models);
  fs::copy_file(yunet, models / "face_detection_yunet_2023mar.onnx");

  // A face on the left; a patch of the test pattern swings on the right.
  fs::path patch = dir / "patch.png";
  make(patch, {"-f", "lavfi", "-i", "testsrc2=s=384x384", "-frames:v", "1", "-vf", "crop=192:192:96:96"});
  fs::path clip = dir / "talk.mp4";
  make(clip, {"-loop", "1", "-i", photo.string(), "-loop", "1", "-i", patch.string(), "-filter_complex",
              "color=c=0x505050:s=1920x1080:r=30:d=60[bg];[0:v]scale=800:800[f];[bg][f]overlay=80:140[l];"
              "[l][1:v]overlay=x='1300+250*sin(t/2)':y='440+150*cos(t/3)':shortest=1,format=yuv420p[v]",
              "-map", "[v]", "-t", "60", "-c:v", "libx264", "-preset", "veryfast", "-g", "60"});

  const std::string ffmpeg = kavra::media::tool_path("ffmpeg");
  std::vector<rf::TimeSpan> spans;
  for (int s = 0; s < 12; ++s) spans.emplace_back(s * 5.0, s * 5.0 + 5.0);
  rf::ReframeAnalysis hour = hour_of_talk();
  auto cache = rf::reframe_cache_dir().value();
  fs::path hour_file = rf::analysis_file(cache, hour.analysisId);
  if (!rf::save_analysis(cache, hour_file, hour)) return 1;

  std::vector<double> follow_ours, follow_bare, faces_ours, faces_bare, plan_ours, plan_bare;
  size_t followed = 0, keyframes = 0;
  double shares = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t = Clock::now();
    auto boxes = rf::track_object(clip, 0, 60, 1920, 1080, {1300.0 / 1920, 440.0 / 1080 + 150.0 / 1080, 0.1, 0.1778},
                                  nullptr);
    follow_ours.push_back(seconds_since(t));
    if (!boxes) {
      std::fprintf(stderr, "track_object failed: %s\n", boxes.error().c_str());
      return 1;
    }
    followed = boxes->size();
    t = Clock::now();
    bare_run({ffmpeg, "-hide_banner", "-loglevel", "error", "-ss", "0.000", "-t", "60.000", "-i", clip.string(), "-an",
              "-vf", "fps=10,scale=480:270:flags=area,format=gray", "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"});
    follow_bare.push_back(seconds_since(t));

    t = Clock::now();
    auto found = rf::face_presence(models, clip, spans, nullptr);
    faces_ours.push_back(seconds_since(t));
    if (!found) {
      std::fprintf(stderr, "face_presence failed: %s\n", found.error().c_str());
      return 1;
    }
    shares = 0;
    for (double s : *found) shares += s;
    t = Clock::now();
    for (const auto& [a, b] : spans) {
      std::vector<std::thread> grabs;
      for (double at : rf::presence_sample_times(a, b))
        grabs.emplace_back([&, at] {
          bare_run({ffmpeg, "-hide_banner", "-loglevel", "error", "-ss", std::to_string(at), "-i", clip.string(),
                    "-frames:v", "1", "-vf", "scale=320:180", "-an", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
        });
      for (auto& g : grabs) g.join();
    }
    faces_bare.push_back(seconds_since(t));

    t = Clock::now();
    auto plan = rf::plan_crop_path(hour.analysisId, "9:16", rf::CropMode::ActiveSpeaker, {});
    plan_ours.push_back(seconds_since(t));
    if (!plan) return 1;
    keyframes = plan->keyframes.size();
    t = Clock::now();
    auto text = kavra::read_file(hour_file);
    auto parsed = rf::parse_analysis(*text);
    plan_bare.push_back(seconds_since(t));
    if (!parsed) return 1;
  }
  double fo = median(follow_ours), fb = median(follow_bare);
  std::printf("track_object, 60 s 1080p30: %.2f s (%.0f frames/s, %zu boxes); bare grey decode %.2f s (%.0f frames/s); ratio %.2fx\n",
              fo, 600 / fo, followed, fb, 600 / fb, fo / fb);
  double po = median(faces_ours), pb = median(faces_bare);
  std::printf("face_presence, 12 spans: %.2f s (%.1f spans/s, mean share %.2f); bare 4 grabs per span %.2f s (%.1f spans/s); ratio %.2fx\n",
              po, 12 / po, shares / 12, pb, 12 / pb, po / pb);
  double co = median(plan_ours), cb = median(plan_bare);
  std::printf("plan_crop, 1-hour analysis (%ju bytes): %.3f s (%zu keyframes); read and parse only %.3f s; ratio %.2fx\n",
              static_cast<uintmax_t>(fs::file_size(hour_file)), co, keyframes, cb, co / cb);
  fs::remove_all(dir);
  return 0;
}
