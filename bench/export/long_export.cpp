// Long timelines: peak memory (summed over the FFmpeg children alive at once)
// and time of whole exports of many clips, against the FFmpeg commands a
// person would write by hand for the same file, here in this file: one input
// per clip read with -ss/-t, the clips joined with the concat filter, a
// caption script of its own burned in, the sound measured with loudnorm in one
// run and normalised in a second, the same x264 settings.
//
// Cases (9:16, 1080x1920 from two 1920x1080 sources, 30 fps, standard
// quality, a caption and the clip's own sound per clip, -14 LUFS): 30 s, 120 s
// and 600 s of 10 s clips, 120 s of 2 s clips. Each case is warmed up on both
// sides once, then rounds alternate the order; medians, ranges, CPU time and
// the machine's load are printed.
//
//   cmake --build build --target bench_long_export && ./build/bench_long_export [rounds] [--long-rounds N] [--case K]
// The 600 s case runs `--long-rounds` rounds (default 1) without a warm-up;
// `--case K` runs only the K-th case (from 0, in the order above).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/paths.hpp"
#include "run_export.hpp"
#include "side_by_side.hpp"

namespace {

namespace fs = std::filesystem;
using kavra::Json;
using kavra::bench::ffmpeg;
using kavra::bench::seconds_text;

struct Clip {
  std::string source;
  double in = 0, start = 0, length = 0;
};

struct Case {
  const char* name;
  double total, clip;
  bool long_case;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3, long_rounds = 1, only = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long-rounds") == 0 && i + 1 < argc) long_rounds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc) only = std::atoi(argv[++i]);
    else rounds = std::max(1, std::atoi(argv[i]));
  }
  char tmpl[] = "/tmp/kavra-bench-long-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  // Two 60 s camera files with stereo sound; clips alternate between them.
  const std::vector<std::string> sources{(dir / "a.mp4").string(), (dir / "b.mp4").string()};
  for (size_t i = 0; i < sources.size(); ++i)
    ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=s=1920x1080:r=30:d=60" + std::string(i ? ",hue=h=120" : ""), "-f", "lavfi", "-i",
            "sine=f=" + std::to_string(330 + 110 * i) + ":d=60:sample_rate=48000", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest", sources[i]});
  const std::string fonts = (kavra::paths::resource_dir() / "fonts").string();
  kavra::bench::ChildMemory memory;

  const Case cases[] = {{"30 s of 10 s clips", 30, 10, false},
                        {"120 s of 10 s clips", 120, 10, false},
                        {"120 s of 2 s clips", 120, 2, false},
                        {"600 s of 10 s clips", 600, 10, true}};
  std::printf("libx264 standard; peak memory is the largest sum over the FFmpeg children alive at once\n");
  kavra::bench::print_race_header();
  for (const Case& c : cases) {
    if (only >= 0 && &c != &cases[only]) continue;
    std::vector<Clip> clips;
    for (int i = 0; i * c.clip < c.total - 1e-9; ++i)
      clips.push_back({sources[i % 2], static_cast<double>((i * 7) % 45), i * c.clip, c.clip});

    Json video = Json::array(), sound = Json::array(), captions = Json::array();
    std::vector<kavra::bench::HandCaption> script_lines;
    for (size_t i = 0; i < clips.size(); ++i) {
      const Clip& k = clips[i];
      Json item = {{"path", k.source}, {"start", k.start}, {"end", k.start + k.length}, {"inPoint", k.in}};
      video.push_back(item);
      sound.push_back(item);
      const std::string words = "caption " + std::to_string(i);
      captions.push_back({{"text", words}, {"start", k.start + 0.2}, {"end", k.start + k.length - 0.2}});
      script_lines.push_back({k.start + 0.2, k.start + k.length - 0.2, words});
    }
    Json request = {{"aspect", "9:16"}, {"quality", "standard"}, {"fps", 30},        {"loudness", -14},
                    {"videoClips", video}, {"audioClips", sound},  {"captions", captions}};

    // The reference, by hand.
    const fs::path script = dir / "captions.ass";
    std::ofstream(script) << kavra::bench::hand_caption_script(script_lines);
    const std::string loudnorm = "loudnorm=I=-14:TP=-1:LRA=11";
    std::vector<std::string> inputs;
    std::string pictures, sounds, pairs, audio_only;
    for (size_t i = 0; i < clips.size(); ++i) {
      const std::string n = std::to_string(i), len = seconds_text(clips[i].length);
      inputs.insert(inputs.end(), {"-ss", seconds_text(clips[i].in), "-t", len, "-i", clips[i].source});
      pictures += "[" + n + ":v]trim=duration=" + len +
                  ",setpts=PTS-STARTPTS,fps=30,scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,"
                  "setsar=1,format=yuv420p[v" + n + "];";
      sounds += "[" + n + ":a]atrim=duration=" + len +
                ",asetpts=PTS-STARTPTS,aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a" + n + "];";
      pairs += "[v" + n + "][a" + n + "]";
      audio_only += "[a" + n + "]";
    }
    const std::string count = std::to_string(clips.size());
    auto reference = [&](int round) {
      const std::string out = (dir / ("reference-" + std::to_string(round + 1) + ".mp4")).string();
      std::vector<std::string> measure{"-hide_banner", "-nostats"};
      measure.insert(measure.end(), inputs.begin(), inputs.end());
      measure.insert(measure.end(), {"-filter_complex",
                                     sounds + audio_only + "concat=n=" + count + ":v=0:a=1," + loudnorm +
                                         ":print_format=json[m]",
                                     "-map", "[m]", "-f", "null", "-"});
      const std::string second = kavra::bench::hand_second_pass(loudnorm, ffmpeg(measure).err);
      std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y"};
      args.insert(args.end(), inputs.begin(), inputs.end());
      args.insert(args.end(), {"-filter_complex",
                               pictures + sounds + pairs + "concat=n=" + count + ":v=1:a=1[vc][ac];[vc]ass=filename=" +
                                   script.string() + ":fontsdir=" + fonts + "[v];[ac]" + second +
                                   ",aresample=48000[a]",
                               "-map", "[v]", "-map", "[a]"});
      args.insert(args.end(), kavra::bench::kHandX264.begin(), kavra::bench::kHandX264.end());
      args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-t",
                               seconds_text(c.total), "-movflags", "+faststart", "-f", "mp4", out});
      ffmpeg(args);
      fs::remove(out);
    };
    auto ours = [&](int round) { kavra::bench::export_round(request, dir, round); };
    const int n = c.long_case ? long_rounds : rounds;
    const auto figures = kavra::bench::race(c.name, n, !c.long_case, ours, reference, memory);
    kavra::bench::print_race_row(c.name, n, figures);
  }
  std::printf("goals: peak under 1.5 GB in every case, 600 s within 1.2x of 30 s, time <= 1.05x the reference\n");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
