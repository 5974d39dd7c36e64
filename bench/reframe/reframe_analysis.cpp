// Speaker analysis speed: a fresh analysis of 10 minutes of 1080p30 H.264
// (two faces, speech; SECONDS_LONG to change) against bare FFmpeg decoding
// the same range with the same arguments (-skip_frame:v noref, fps=8,
// scale=640:360, rgb24 to a pipe), in one run. Rounds alternate (ours, bare,
// …); medians are compared.
//
//   cmake --build build --target bench_reframe_analysis && ./build/bench_reframe_analysis
//
// Needs the shared face finder model and photo (KAVRA_SHARED_DIR, default
// ../shared) and the voice finder from scripts/setup.
#include <cstdio>

#include "media/ffmpeg_tool.hpp"
#include "perf/effective.hpp"
#include "reframe/analyze.hpp"
#include "reframe/packs.hpp"
#include "../bench_support.hpp"

using namespace bench;

// Makes one test clip, then times two runs over it in every round: analyze_speakers first, the
// bare FFmpeg decode second. The medians are printed, and the exit status is 1 when inputs are
// absent, the analysis fails or the decode yields no bytes.
int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  fs::path shared = std::getenv("KAVRA_SHARED_DIR") ? fs::path(std::getenv("KAVRA_SHARED_DIR"))
                                                    : fs::path(KAVRA_SOURCE_DIR) / ".." / "shared";
  fs::path yunet = shared / "models" / "face_detection_yunet_2023mar.onnx";
  fs::path photo = shared / "fixtures" / "astronaut.png";
  fs::path silero = fs::path(KAVRA_DEPS_DIR) / "models" / "silero_vad.onnx";
  fs::path speech = fs::path(KAVRA_DEPS_DIR) / "samples" / "jfk.wav";
  if (!bench::inputs_present({yunet, photo, silero, speech})) return 1;
  const fs::path dir = bench::bench_home("kavra-bench-");
  auto models = kavra::reframe::reframe_models_dir().value();
  fs::create_directories(models);
  fs::copy_file(yunet, models / "face_detection_yunet_2023mar.onnx");
  // The copy gets a new name here: silero_vad.onnx in the dependencies folder becomes
  // silero_vad_v5.1.2.onnx among the models.
  fs::copy_file(silero, models / "silero_vad_v5.1.2.onnx");

  const int seconds = std::getenv("SECONDS_LONG") ? std::atoi(std::getenv("SECONDS_LONG")) : 600;
  const std::string S = std::to_string(seconds);
  fs::path clip = dir / "talk.mp4";
  // Both inputs loop without end, so -t sets the length. The 800x800 copies of the photo span x
  // 120 to 920 and 1000 to 1800 in a 1920 wide frame, so the two faces never overlap.
  make(clip, {"-loop", "1", "-i", photo.string(), "-stream_loop", "-1", "-i", speech.string(), "-filter_complex",
              "color=c=0x303030:s=1920x1080:r=30:d=" + S + "[bg];[0:v]scale=800:800,split[a][b];"
              "[bg][a]overlay=120:140[l];[l][b]overlay=1000:140:shortest=1,format=yuv420p[v]",
              "-map", "[v]", "-map", "1:a", "-t", S, "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-c:a",
              "aac"});

  const std::string ffmpeg = kavra::media::tool_path("ffmpeg");
  // Two processors are left free for other work: 8 processors give 6 decoding threads, and 2 give
  // the floor of 1.
  const uint32_t threads = std::max(1u, kavra::perf::system_processors() - 2);
  std::vector<double> ours, bare;
  size_t frames = 0;
  for (int r = 0; r < rounds; ++r) {
    // Drops what an earlier round left in the cache folder, so the work is done again and not read
    // back.
    fs::remove_all(dir / "cache");
    kavra::reframe::ReframeJob job;
    job.path = clip.string();
    job.inPoint = 0;
    job.outPoint = seconds;
    job.key = kavra::reframe::reframe_analysis_key(models, clip).value();
    job.analysisId = "bench" + std::to_string(r);
    job.cache = kavra::reframe::reframe_cache_dir().value();
    job.models = models;
    job.cancel = std::make_shared<std::atomic<bool>>(false);
    job.jobId = "bench";
    // The clock starts after the job is filled in, so computing the key and finding the cache
    // folder are not counted.
    auto t = Clock::now();
    auto analysis = kavra::reframe::analyze_speakers(job);
    ours.push_back(seconds_since(t));
    if (!analysis) {
      std::fprintf(stderr, "analysis failed: %s\n", analysis.error().c_str());
      return 1;
    }
    // Reset in each round, so the printed figure is the longest track of the last round and not a
    // maximum over all rounds.
    frames = 0;
    for (auto& track : analysis->faceTracks) frames = std::max(frames, track.boxes.size());

    t = Clock::now();
    // -ss and -t stand before -i and so limit what is read from the input. Each output frame is
    // 640 x 360 x 3 = 691200 bytes.
    size_t bytes = bare_run({ffmpeg, "-hide_banner", "-loglevel", "error", "-skip_frame:v", "noref", "-threads",
                             std::to_string(threads), "-ss", "0.000", "-t", S + ".000", "-i", clip.string(), "-an", "-vf",
                             "fps=8,scale=640:360:flags=bilinear", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    bare.push_back(seconds_since(t));
    if (bytes == 0) return 1;
  }
  double a = median(ours), b = median(bare);
  // Both sides are rated by the 8 frames sampled per second: 600 s make 4800 frames, so a 60 s
  // median prints as 80 frames/s.
  const double sampled = seconds * 8.0;
  double avg[1] = {0};
  getloadavg(avg, 1);
  std::printf("speaker analysis of %d s 1080p30: %.2f s (%.1f analysed frames/s, longest track %zu frames)\n",
              seconds, a, sampled / a, frames);
  std::printf("bare FFmpeg decode, same arguments: %.2f s (%.1f frames/s); load %.1f\n", b, sampled / b, avg[0]);
  // Above 1 means the analysis is slower than the bare decode. Missing the target does not change
  // the exit status.
  std::printf("ratio: %.2fx (target <= 1.5x)\n", a / b);
  fs::remove_all(dir);
  return 0;
}
