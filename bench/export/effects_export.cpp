// An export that draws effects against the FFmpeg command a person would write
// by hand for the same picture: 60 s of 1080x1920 at 30 fps from two clips of
// one source joined by a 1 s cross-fade, the first framed by a moving crop
// path and graded, the second cut by a soft rectangle mask, and a vignette
// look over the whole. The reference uses the same filters, the same encoder
// and encoder arguments and the same silent stereo sound. Rounds alternate
// after one warm-up export; medians are compared.
//
//   cmake --build build --target bench_effects_export && ./build/bench_effects_export [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "media/encoders.hpp"
#include "run_export.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using kavra::Json;
using kavra::bench::ffmpeg;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  char tmpl[] = "/tmp/kavra-bench-effects-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  const fs::path source = dir / "source.mp4";
  ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1080x1920:r=30:d=61", "-c:v",
          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", source.string()});

  // The speaker frame drifts from the left to the right over the first clip.
  Json crop = {{"layout", "single"},
               {"keyframes", Json::array({{{"t", 0}, {"rects", Json::array({{{"x", 0}, {"y", 0.2}, {"w", 0.6}, {"h", 0.6}}})}},
                                          {{"t", 31}, {"rects", Json::array({{{"x", 0.4}, {"y", 0.2}, {"w", 0.6}, {"h", 0.6}}})}}})}};
  Json first = {{"path", source.string()}, {"start", 0}, {"end", 30}, {"cropPath", crop},
                {"color", {{"brightness", 0.1}, {"saturation", 0.2}}}};
  Json second = {{"path", source.string()}, {"start", 30}, {"end", 60}, {"inPoint", 30},
                 {"transitionIn", {{"kind", "fade"}, {"duration", 1}}},
                 {"mask", {{"shape", "rect"}, {"x", 0.5}, {"y", 0.5}, {"w", 0.8}, {"h", 0.8}, {"feather", 0.2}}}};
  Json request = {{"aspect", "9:16"}, {"quality", "standard"}, {"fps", 30}, {"videoClips", Json::array({first, second})},
                  {"look", {{"vignette", 0.5}}}};

  auto encoders = kavra::media::available_encoders();
  if (!encoders) return 1;
  const std::string encoder = encoders->front();

  // The same picture as one hand-written graph: each clip read once, cropped or
  // masked, the two joined by xfade, the look last.
  const std::string mask =
      "color=c=black:s=270x480:r=30:d=31,format=gray,geq=lum='255*clip((1-max(abs((X/W-(0.5))/0.4),abs((Y/H-(0.5))/"
      "0.4)))/0.2,0,1)',scale=1080:1920[m]";
  const std::string graph =
      "[0:v]crop=w=iw*0.6:h=ih*0.6:x='iw*(0+0.0129*(clip(t,0,31)-0))':y='ih*(0.2)',scale=1080:1920:force_original_"
      "aspect_ratio=increase,crop=1080:1920,setsar=1,lutrgb=r=(val*1.05-128)*1+128:g=(val*1.05-128)*1+128:b=(val*"
      "1.05-128)*1+128,hue=s=1.2,format=yuv420p[a];" +
      mask + ";[1:v]scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,setsar=1,format=yuva420p[bm];"
             "[bm][m]alphamerge,format=yuv420p[b];[a][b]xfade=transition=fade:duration=1:offset=29,"
             "vignette=angle=0.55[v]";
  auto reference = [&](const fs::path& out) {
    const auto t0 = Clock::now();
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y", "-t", "30", "-i", source.string(),
                                  "-ss", "29", "-t", "31", "-i", source.string(), "-f", "lavfi", "-i",
                                  "anullsrc=r=48000:cl=stereo", "-filter_complex", graph, "-map", "[v]", "-map", "2:a"};
    auto video = kavra::media::encoder_args(encoder, 1, 30);
    args.insert(args.end(), video.begin(), video.end());
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-t", "60", "-movflags",
                             "+faststart", "-f", "mp4", out.string()});
    ffmpeg(args);
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };

  request["outputPath"] = (dir / "warm-up.mp4").string();
  std::printf("warm-up export (encoder detection included): %.2f s\n", kavra::bench::run_export(request));
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    request["outputPath"] = (dir / ("ours-" + std::to_string(i) + ".mp4")).string();
    // Alternate which side goes first, so a warming machine favours neither.
    if (i % 2 == 0) {
      a.push_back(kavra::bench::run_export(request));
      b.push_back(reference(dir / ("reference-" + std::to_string(i) + ".mp4")));
    } else {
      b.push_back(reference(dir / ("reference-" + std::to_string(i) + ".mp4")));
      a.push_back(kavra::bench::run_export(request));
    }
    std::printf("  round %d: ours %.2f s, reference %.2f s\n", i + 1, a.back(), b.back());
  }
  const double ma = median(a), mb = median(b);
  std::printf("export of 60 s 1080x1920 with a transition, crop path, mask, grade and look (%s), median of %d rounds\n",
              encoder.c_str(), rounds);
  std::printf("  ours %.2f s   hand-written command %.2f s   ratio %.3fx (goal <= 1.10x)\n", ma, mb, ma / mb);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
