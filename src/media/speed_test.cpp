/*
 * Measures how fast this computer encodes and decodes video, and stores the resulting encoder
 * order in the performance settings. run_speed_test encodes the same generated clip with each
 * candidate in a temporary folder, ranks those that worked, then decodes the file of the
 * best-ranked one that isn't HEVC. time_ffmpeg_run times every run, and progress events go out
 * between the steps. The folder is removed before the results are judged, and the settings change
 * only when at least one encoder worked.
 */
#include "media/speed_test.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ipc/events.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "perf/perf_config.hpp"

namespace kavra::media {

namespace {

// 240 frames at 30 per second are 8 seconds of video. Speeds are this count divided by the
// measured time, so it must match what is really encoded.
constexpr int kTestFrames = 240;
// The first 15 frames are repeated without end, so making the picture costs little next to
// encoding it. The clip never ends by itself; "-frames:v" has to stop it.
constexpr const char* kTestClip = "testsrc2=s=1920x1080:r=30,format=yuv420p,loop=loop=-1:size=15";

// `total` counts the encoders plus the decode step. Three encoders give 0, 25, 50, 75 and finally
// 100. It must not be 0.
void progress(size_t done, size_t total, const std::string& step) {
  events::emit("speedtest://progress", Json{{"percent", done * 100 / total}, {"step", step}});
}

// Decodes to FFmpeg's null output, so nothing is encoded or written. `extra` goes before "-i"
// because it holds input options. 240 frames in 2 s give 120.
std::optional<double> time_decode(const std::string& file, const std::vector<std::string>& extra) {
  std::vector<std::string> args{"-hide_banner", "-loglevel", "error"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-i", file, "-f", "null", "-"});
  auto seconds = time_ffmpeg_run(args);
  if (!seconds) return std::nullopt;
  return kTestFrames / *seconds;
}

// A lower class ranks first whatever the speed: the three hardware families, then the rest, with
// mpeg4 last.
int rank_class(const std::string& name) {
  if (name.ends_with("nvenc") || name.ends_with("qsv") || name.ends_with("amf")) return 0;
  if (name == "mpeg4") return 2;
  return 1;
}

// A fresh folder of our own in the temporary folder (never a predictable name
// that someone else could have made first).
std::expected<std::filesystem::path, std::string> make_test_folder() {
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(ec.message());
  // mkdtemp writes the final name over the X characters, so the text must be modifiable, and it
  // holds the real path afterwards.
  std::string pattern = (tmp / "kavra-speedtest-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::string(std::strerror(errno)));
  return std::filesystem::path(pattern);
}

}  // namespace

std::string encoder_label(const std::string& name) {
  size_t first = name.find('_');
  // Takes the part between the first and second underscore, or the whole name without one:
  // "h264_nvenc" and "hevc_nvenc" both give "nvenc". With no second underscore the count is huge,
  // and substr cuts it at the end.
  std::string key = first == std::string::npos ? name : name.substr(first + 1, name.find('_', first + 1) - first - 1);
  if (key == "nvenc") return "NVIDIA graphics card";
  if (key == "qsv") return "Intel graphics";
  if (key == "amf") return "AMD graphics card";
  if (key == "mf") return "Windows video engine";
  if (key == "videotoolbox") return "Mac video engine";
  if (name == "libopenh264" || name == "libx264") return "processor";
  return "processor (basic quality)";
}

void rank_speed_results(std::vector<SpeedResult>& results) {
  // Class goes before speed: h264_nvenc at 100 fps ranks above libx264 at 300. The total order
  // stays consistent even for NaN, and the stable sort keeps candidate order on ties.
  std::ranges::stable_sort(results, [](const SpeedResult& a, const SpeedResult& b) {
    int ca = rank_class(a.encoder), cb = rank_class(b.encoder);
    if (ca != cb) return ca < cb;
    return std::strong_order(b.fps, a.fps) < 0;  // faster first, by the total order of doubles
  });
}

std::optional<double> time_ffmpeg_run(const std::vector<std::string>& args) {
  // A steady clock isn't moved by changes to the system time. The measured time includes starting
  // FFmpeg, the same for each candidate.
  const auto started = std::chrono::steady_clock::now();
  SubprocessOptions cmd = ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.on_stdout = [](std::string_view) {};
  cmd.on_stderr = [](std::string_view) {};
  // 8 s of 1080p: even the slowest encoder is done well within this.
  cmd.timeout = media_time_limit(kTestFrames / 30.0, 20);
  auto run = run_subprocess(std::move(cmd));
  // A run that fails or is cut off by the limit gives no time, so it can't pass for a fast one.
  if (!run || !run->ok()) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

Json speed_test_report_to_json(const SpeedTestReport& report) {
  Json encoders = Json::array();
  for (const auto& r : report.encoders)
    encoders.push_back(Json{{"encoder", r.encoder}, {"label", r.label}, {"fps", std::isfinite(r.fps) ? Json(r.fps) : Json()}});
  return Json{{"encoders", std::move(encoders)},
              {"decodeFps", std::isfinite(report.decodeFps) ? Json(report.decodeFps) : Json()},
              {"lightPreview", report.lightPreview}};
}

std::expected<SpeedTestReport, std::string> run_speed_test() {
  auto h264 = available_encoders();
  if (!h264) return std::unexpected(h264.error());
  std::vector<std::string> candidates = std::move(*h264);
  for (auto& name : available_hevc_encoders()) candidates.push_back(std::move(name));
  const size_t n = candidates.size();

  // From here to remove_all there is no early return, so the folder is also cleaned up when every
  // encoder fails.
  auto folder = make_test_folder();
  if (!folder) return std::unexpected("We couldn't make a folder for the test (" + folder.error() + ").");

  std::vector<SpeedResult> results;
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = candidates[i];
    std::string label = encoder_label(name);
    progress(i, n + 1, "Testing the " + label);
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y",  "-f",
                                  "lavfi",        "-i",        kTestClip, "-frames:v", std::to_string(kTestFrames)};
    auto enc = encoder_args(name, 1, 30);
    args.insert(args.end(), enc.begin(), enc.end());
    // Named after the encoder, so the decode step can find the winner's file again.
    args.push_back((*folder / (name + ".mp4")).string());
    // A listed encoder may still fail on this machine, for instance for lack of a matching driver.
    // It is left out and the test goes on.
    if (auto seconds = time_ffmpeg_run(args)) results.push_back({name, label, kTestFrames / *seconds});
  }
  rank_speed_results(results);

  progress(n, n + 1, "Testing how smoothly the preview plays");
  double decode_fps = 0;
  // The results are ranked by now, so the first match is the best one.
  auto first = std::ranges::find_if(results, [](const SpeedResult& r) { return !r.encoder.starts_with("hevc"); });
  if (first != results.end()) {
    std::string file = (*folder / (first->encoder + ".mp4")).string();
    if (auto fps = time_decode(file, {})) decode_fps = *fps;
    // Hardware decoding can fail or be slower than the plain run, so the better of the two counts.
    if (auto hw = hwaccel_args(); !hw.empty())
      if (auto fps = time_decode(file, hw)) decode_fps = std::max(decode_fps, *fps);
  }
  std::error_code ec;
  std::filesystem::remove_all(*folder, ec);

  if (results.empty())
    return std::unexpected("We couldn't make a test video on this computer. Updating your graphics driver may help.");

  std::vector<std::string> order;
  for (const auto& r : results) order.push_back(r.encoder);
  // Replaces the order with the encoders that worked, best first. If saving fails, the test fails
  // too, although the measurements were made.
  auto saved = perf::update_perf_config([&](perf::PerfConfig& c) { c.encoderOrder = order; });
  if (!saved) return std::unexpected(saved.error());

  progress(n + 1, n + 1, "Done");
  // A speed of 0 means decoding wasn't measured and doesn't ask for the light preview; 60 does, 90
  // doesn't.
  return SpeedTestReport{std::move(results), decode_fps, decode_fps > 0 && decode_fps < 90};
}

}  // namespace kavra::media
