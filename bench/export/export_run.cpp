// A realistic 60 s reel against the FFmpeg commands a person would write by
// hand for the same file: six 10 s clips cut from two 1920x1080 camera files
// (scaled and cropped to 9:16 1080x1920), the first fading in, the third at
// 1.5x speed, the last fading out, a music bed ducked under the voices, fifteen
// captions and a -14 LUFS target. The reference reads each clip with
// -ss/-t, joins them with the concat filter, burns in its own caption script,
// measures the mix with loudnorm in one run and encodes in a second with the
// same x264 settings; it is written here, not built from the program's parts.
// Both sides are warmed up, rounds alternate which side goes first; medians,
// ranges, CPU time and peak memory (summed over the FFmpeg children) are
// printed with the machine's load.
//
//   cmake --build build --target bench_export_run && ./build/bench_export_run [rounds]
#include <unistd.h>

#include <cstdio>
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

struct ReelClip {
  int source;
  double in, start, speed;
  double fade_in, fade_out;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  char tmpl[] = "/tmp/kavra-bench-reel-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  const std::vector<std::string> cams{(dir / "cam-a.mp4").string(), (dir / "cam-b.mp4").string()};
  for (size_t i = 0; i < cams.size(); ++i)
    ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=s=1920x1080:r=30:d=60" + std::string(i ? ",hue=h=120" : ""), "-f", "lavfi", "-i",
            "sine=f=" + std::to_string(220 + 110 * i) + ":d=60:sample_rate=48000", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest", cams[i]});
  const std::string music = (dir / "music.m4a").string();
  ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
          "anoisesrc=color=pink:d=60:amplitude=0.2:sample_rate=48000", "-c:a", "aac", "-ac", "2", music});
  const std::string fonts = (kavra::paths::resource_dir() / "fonts").string();

  const std::vector<ReelClip> clips{{0, 2, 0, 1, 0.5, 0},  {1, 5, 10, 1, 0, 0},  {0, 20, 20, 1.5, 0, 0},
                                    {1, 25, 30, 1, 0, 0}, {0, 40, 40, 1, 0, 0}, {1, 45, 50, 1, 0, 1}};
  std::vector<kavra::bench::HandCaption> captions;
  for (int i = 0; i < 15; ++i) captions.push_back({i * 4.0 + 0.2, i * 4.0 + 3.8, "caption number " + std::to_string(i)});

  // Ours: the request the page sends.
  Json video = Json::array(), sound = Json::array(), text = Json::array();
  for (const ReelClip& c : clips) {
    Json item = {{"path", cams[c.source]}, {"start", c.start}, {"end", c.start + 10}, {"inPoint", c.in},
                 {"speed", c.speed},       {"fadeIn", c.fade_in}, {"fadeOut", c.fade_out}};
    video.push_back(item);
    sound.push_back(item);
  }
  sound.push_back({{"path", music}, {"start", 0}, {"end", 60}, {"bus", "music"}, {"volume", 0.4}});
  for (auto& c : captions) text.push_back({{"text", c.text}, {"start", c.start}, {"end", c.end}});
  Json request = {{"aspect", "9:16"},     {"quality", "standard"}, {"fps", 30},        {"loudness", -14},
                  {"duck", 12},           {"videoClips", video},   {"audioClips", sound}, {"captions", text}};

  // The reference, by hand.
  const fs::path script = dir / "captions.ass";
  std::ofstream(script) << kavra::bench::hand_caption_script(captions);
  std::vector<std::string> inputs;
  std::string pictures, voices, pairs;
  for (size_t i = 0; i < clips.size(); ++i) {
    const ReelClip& c = clips[i];
    const std::string n = std::to_string(i), read = seconds_text(10 * c.speed);
    inputs.insert(inputs.end(), {"-ss", seconds_text(c.in), "-t", read, "-i", cams[c.source]});
    const std::string speed = c.speed != 1 ? ",setpts=PTS/" + seconds_text(c.speed) : "";
    const std::string tempo = c.speed != 1 ? ",atempo=" + seconds_text(c.speed) : "";
    std::string fades, afades;
    if (c.fade_in > 0) fades += ",fade=t=in:st=0:d=" + seconds_text(c.fade_in);
    if (c.fade_out > 0) fades += ",fade=t=out:st=" + seconds_text(10 - c.fade_out) + ":d=" + seconds_text(c.fade_out);
    if (c.fade_in > 0) afades += ",afade=t=in:st=0:d=" + seconds_text(c.fade_in);
    if (c.fade_out > 0) afades += ",afade=t=out:st=" + seconds_text(10 - c.fade_out) + ":d=" + seconds_text(c.fade_out);
    pictures += "[" + n + ":v]trim=duration=" + read + ",setpts=PTS-STARTPTS" + speed +
                ",fps=30,scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,setsar=1,format=yuv420p" +
                fades + "[v" + n + "];";
    voices += "[" + n + ":a]atrim=duration=" + read + ",asetpts=PTS-STARTPTS" + tempo +
              ",aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo" + afades + "[a" + n + "];";
    pairs += "[v" + n + "][a" + n + "]";
  }
  inputs.insert(inputs.end(), {"-t", "60", "-i", music});
  const std::string bed = "[6:a]volume=0.4,aformat=sample_fmts=fltp:channel_layouts=stereo[bed];";
  // The voices key a compressor on the bed: about 12 dB down while someone speaks.
  const std::string mix = "[voice]asplit=2[vo][key];[bed][key]sidechaincompress=threshold=0.003:ratio=20:attack=15:"
                          "release=350:mix=0.75[ducked];[vo][ducked]amix=inputs=2:duration=longest:normalize=0";
  const std::string loudnorm = "loudnorm=I=-14:TP=-1:LRA=11";
  std::string voice_only;
  for (size_t i = 0; i < clips.size(); ++i) voice_only += "[a" + std::to_string(i) + "]";

  kavra::bench::ChildMemory memory;
  auto reference = [&](int round) {
    const std::string out = (dir / ("reference-" + std::to_string(round + 1) + ".mp4")).string();
    std::vector<std::string> measure{"-hide_banner", "-nostats"};
    measure.insert(measure.end(), inputs.begin(), inputs.end());
    measure.insert(measure.end(), {"-filter_complex",
                                   voices + bed + voice_only + "concat=n=6:v=0:a=1[voice];" + mix + "," + loudnorm +
                                       ":print_format=json[m]",
                                   "-map", "[m]", "-f", "null", "-"});
    const std::string second = kavra::bench::hand_second_pass(loudnorm, ffmpeg(measure).err);
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"-filter_complex",
                             pictures + voices + bed + pairs + "concat=n=6:v=1:a=1[vc][voice];[vc]ass=filename=" +
                                 script.string() + ":fontsdir=" + fonts + "[v];" + mix + "," + second +
                                 ",aresample=48000[a]",
                             "-map", "[v]", "-map", "[a]"});
    args.insert(args.end(), kavra::bench::kHandX264.begin(), kavra::bench::kHandX264.end());
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-t", "60", "-movflags",
                             "+faststart", "-f", "mp4", out});
    ffmpeg(args);
    fs::remove(out);
  };
  auto ours = [&](int round) { kavra::bench::export_round(request, dir, round); };

  std::printf("60 s reel, 9:16 1080x1920 from 1920x1080 sources, libx264 standard; rounds alternate after a warm-up "
              "of each side\n");
  kavra::bench::print_race_header();
  const auto figures = kavra::bench::race("60 s reel", rounds, true, ours, reference, memory);
  kavra::bench::print_race_row("60 s reel of six clips", rounds, figures);
  std::printf("goal: time <= 1.05x the hand-written reference\n");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
