// A whole export against the FFmpeg commands a person would write by hand for
// the same result: 60 s of 1080x1920 with stereo sound (the mix is stereo),
// ten captions with timed words and a -14 LUFS target. The reference measures loudness in one run and
// encodes in a second, with the same encoder, encoder arguments, caption
// script and fonts. Rounds alternate (ours, reference, ...) after one warm-up
// export (encoder detection happens once per process); medians are compared.
//
//   cmake --build build --target bench_export_run && ./build/bench_export_run [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/paths.hpp"
#include "export/ass.hpp"
#include "export/loudness.hpp"
#include "export/request.hpp"
#include "export/support.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "run_export.hpp"
#include "util/atomic_write.hpp"
#include "util/subprocess.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using kavra::Json;

using kavra::bench::ffmpeg;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Where our time goes: up to the first encoding progress (caption files and
// the loudness pass), the encode, and the checks and move.
struct Split {
  double before = 0, encode = 0, after = 0;
};

// Runs one export through the command and waits for its end.
double ours(const Json& request, Split* split = nullptr) {
  Clock::time_point encoding{}, checking{};
  const auto t0 = Clock::now();
  const double seconds = kavra::bench::run_export(request, [&](const Json& p) {
    if (p["stage"] == "encoding" && encoding == Clock::time_point{}) encoding = Clock::now();
    if (p["stage"] == "checking" && checking == Clock::time_point{}) checking = Clock::now();
  });
  const auto t1 = Clock::now();
  if (split) {
    auto span = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    *split = {span(t0, encoding), span(encoding, checking), span(checking, t1)};
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  char tmpl[] = "/tmp/kavra-bench-export-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  const fs::path source = dir / "source.mp4";
  ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1080x1920:r=30:d=60", "-f",
          "lavfi", "-i", "sine=f=330:d=60:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
          "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest", source.string()});

  Json captions = Json::array();
  for (int i = 0; i < 10; ++i) {
    const double s = i * 6.0 + 0.5;
    captions.push_back({{"text", "caption number " + std::to_string(i)},
                        {"start", s},
                        {"end", s + 4},
                        {"words", Json::array({{{"text", "caption"}, {"start", s}, {"end", s + 1.5}},
                                               {{"text", "number"}, {"start", s + 1.5}, {"end", s + 3}},
                                               {{"text", std::to_string(i)}, {"start", s + 3}, {"end", s + 4}}})}});
  }
  Json request = {{"aspect", "9:16"},
                  {"quality", "standard"},
                  {"fps", 30},
                  {"loudness", -14},
                  {"videoClips", Json::array({{{"path", source.string()}, {"start", 0}, {"end", 60}}})},
                  {"audioClips", Json::array({{{"path", source.string()}, {"start", 0}, {"end", 60}}})},
                  {"captions", captions},
                  {"captionStyle", {{"highlightColor", "#FFD400"}}}};

  // The reference's inputs: the same script and fonts, the same encoder and arguments.
  auto parsed = kavra::exporting::decode_export_request([&] {
    Json r = request;
    r["outputPath"] = (dir / "x.mp4").string();
    return r;
  }());
  if (!parsed) return 1;
  const fs::path ass = dir / "text.ass";
  const std::string fonts = (kavra::paths::resource_dir() / "fonts").string();
  if (!kavra::atomic_write(ass, *kavra::exporting::write_caption_script(*parsed, "Manrope", std::nullopt))) return 1;
  auto encoders = kavra::media::available_encoders();
  if (!encoders) return 1;
  const std::string encoder = encoders->front();
  const std::string first = kavra::exporting::loudnorm_filter(*parsed);

  double reference_measure = 0;
  auto reference = [&](const fs::path& out) {
    const auto t0 = Clock::now();
    auto measured = ffmpeg({"-hide_banner", "-nostats", "-i", source.string(), "-map", "0:a", "-af",
                            first + ":print_format=json", "-f", "null", "-"});
    auto second = kavra::exporting::loudnorm_second_pass(first, measured.err);
    reference_measure = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y", "-i", source.string(), "-filter_complex",
                                  "[0:v]ass=filename=" + kavra::exporting::filter_escape(ass.string()) +
                                      ":fontsdir=" + kavra::exporting::filter_escape(fonts) + "[v];[0:a]" +
                                      second.value_or("anull") + ",aresample=48000[a]",
                                  "-map", "[v]", "-map", "[a]"};
    auto video = kavra::media::encoder_args(encoder, 1, 30);
    args.insert(args.end(), video.begin(), video.end());
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-t", "60", "-movflags",
                             "+faststart", "-f", "mp4", out.string()});
    ffmpeg(args);
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };

  request["outputPath"] = (dir / "warm-up.mp4").string();
  std::printf("warm-up export (encoder detection included): %.2f s\n", ours(request));
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    request["outputPath"] = (dir / ("ours-" + std::to_string(i) + ".mp4")).string();
    Split split;
    a.push_back(ours(request, &split));
    b.push_back(reference(dir / ("reference-" + std::to_string(i) + ".mp4")));
    std::printf("  round %d: ours %.2f s (to encoding %.2f, encoding %.2f, checks and move %.2f), "
                "reference %.2f s (measuring %.2f)\n",
                i + 1, a.back(), split.before, split.encode, split.after, b.back(), reference_measure);
  }
  const double ma = median(a), mb = median(b);
  std::printf("export of 60 s 1080x1920 with captions and loudness (%s), median of %d alternating rounds\n",
              encoder.c_str(), rounds);
  std::printf("  ours %.2f s   hand-written pair %.2f s   ratio %.3fx (goal <= 1.10x)\n", ma, mb, ma / mb);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
