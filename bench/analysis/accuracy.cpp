// Accuracy of the detectors on media made here with FFmpeg (and espeak-ng for
// speech), whose answers are known, printed beside the peers in one run:
//   shots    hard cuts between varied sources, three encoders and keyframe
//            rules, a 1- and a 2-frame flash, a fade through black; FFmpeg's
//            scdet at its best threshold on the same files;
//   beats    sharp click tracks, synthetic drum music, a tempo change; aubio
//            on the same files;
//   emphasis neutral speech (moments a minute) and three words raised 10 dB;
//   speakers an edited two-person episode (two-shot and close-ups): no face
//            track across a cut, no speaker holding both people.
//
//   cmake --build build --target bench_accuracy && ./build/bench_accuracy [shots|beats|emphasis|speakers]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "analysis/beats.hpp"
#include "analysis/decode.hpp"
#include "analysis/emphasis.hpp"
#include "analysis/shots.hpp"
#include "reframe/analyze.hpp"
#include "reframe/packs.hpp"
#include "../bench_support.hpp"
#include "truth.hpp"

using namespace bench;
using bench::truth::match;
using bench::truth::numbers_after;
using bench::truth::output_of;

namespace {

// Fixed-point text never turns into exponent notation inside a filter expression. Four decimals
// round beat periods a little: 60/180 s becomes 0.3333, which drifts about 3 ms from the true
// beats over 90 beats, far below the 70 ms match window.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

// ---------------------------------------------------------------- shots

constexpr double kFps = 30;

// One shot: its FFmpeg input and the filter that frames it at 1280×720.
std::pair<std::vector<std::string>, std::string> shot_source(int kind, double d, const fs::path& photo) {
  const std::string D = num(d);
  auto lavfi = [&](const std::string& src) {
    return std::vector<std::string>{"-f", "lavfi", "-i", src};  // trimmed in the graph
  };
  // A looped image has no end of its own, so -t bounds it here. The exact frame count is still set
  // by the trim in make_cuts.
  const std::vector<std::string> still{"-loop", "1", "-framerate", "30", "-t", D, "-i", photo.string()};
  // Sources repeat after seven shots. The photo serves kinds 1, 3 and 6, so two neighbouring shots
  // never share a source and each join is a real change of picture.
  switch (kind % 7) {
    case 0: return {lavfi("mandelbrot=s=640x360:r=30"), "scale=1280:720"};
    // The crop window slides up at 60 pixels a second from y = 280. The longest shot is under 4 s,
    // so y stays above 40 and the motion does not stop at the edge.
    case 1: return {still, "scale=1280:1280,crop=1280:720:0:'280-60*t'"};
    case 2: return {lavfi("testsrc=s=1280x720:r=30"), "null"};
    case 3: return {still, "crop=240:136:'100+8*t':40,scale=1280:720"};
    case 4: return {lavfi("smptehdbars=s=1280x720:r=30"), "hue=h='20*t'"};
    // The seed is the full shot number, not its remainder, so shots 5, 12 and 19 get different
    // gradients.
    case 5: return {lavfi("gradients=s=1280x720:r=30:speed=0.03:seed=" + std::to_string(kind)), "null"};
    default: return {still, "crop=256:144:0:'100+10*t',scale=1280:720"};
  }
}

// Shots of 40 to 119 frames; answers the true cut times.
std::vector<double> make_cuts(const fs::path& out, const fs::path& photo, const std::vector<std::string>& codec,
                              int shots) {
  std::vector<std::string> args;
  std::string graph;
  std::vector<double> cuts;
  // Counts the frames already laid down, so the cut times come from whole frames and not from
  // summed, rounded durations.
  int frames = 0;
  for (int i = 0; i < shots; ++i) {
    // Lengths run 40, 77, 114, 71 and so on. As 37 and 80 share no factor, the 22 shots all differ
    // in length, and the cuts do not settle into a rhythm or onto a fixed keyframe grid.
    const int n = 40 + (i * 37) % 80;
    auto [input, filter] = shot_source(i, n / kFps, photo);
    args.insert(args.end(), input.begin(), input.end());
    // shot_source gives exactly one -i per shot, so the shot number is also the FFmpeg input
    // number. The trim counts frames after fps=30 has set the rate, and the closing scale, setsar
    // and format give all parts the same size, pixel shape and format, which concat needs to join
    // them.
    graph += "[" + std::to_string(i) + ":v]" + filter + ",fps=30,trim=end_frame=" + std::to_string(n) +
             ",setpts=PTS-STARTPTS,scale=1280:720,setsar=1,format=yuv420p[v" + std::to_string(i) + "];";
    // A cut is the start time of a shot other than the first, so 22 shots give 21 cuts: 40/30 =
    // 1.333 s, then 117/30 = 3.9 s.
    if (i > 0) cuts.push_back(frames / kFps);
    frames += n;
  }
  for (int i = 0; i < shots; ++i) graph += "[v" + std::to_string(i) + "]";
  // The noise goes on after the join, so it runs across the cuts without marking them, and still
  // sources do not yield identical frames. The fixed seed repeats the same noise in each run.
  graph += "concat=n=" + std::to_string(shots) + ":v=1:a=0,noise=alls=5:allf=t:all_seed=11[out]";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]"});
  // Codec options follow the inputs and the map, because FFmpeg applies options to the file named
  // after them.
  args.insert(args.end(), codec.begin(), codec.end());
  make(out, args);
  return cuts;
}

// A fade through black (at 4 s), a hard cut (8 s), and within the second shot
// a 2-frame and a 1-frame white flash.
void make_flashes(const fs::path& out, const fs::path& photo) {
  // Each part is 120 frames. The second starts at 4 s, so its frames 60 and 61 put the long flash
  // at 6.0 s, and frame 95 puts the short one at 7.17 s. The first part fades out from 3.5 s and
  // the second fades in until 4.5 s, with black where they meet.
  make(out, {"-loop", "1", "-framerate", "30", "-t", "4", "-i", photo.string(), "-f", "lavfi", "-i",
             "testsrc=s=1280x720:r=30:d=4", "-f", "lavfi", "-i", "mandelbrot=s=640x360:r=30",
             "-filter_complex",
             "[0:v]scale=1280:1280,crop=1280:720:0:'200+20*t',fade=t=out:st=3.5:d=0.5,setsar=1,format=yuv420p[a];"
             "[1:v]fade=t=in:st=0:d=0.5,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(n\\,60\\,61)',"
             "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(n\\,95)',setsar=1,format=yuv420p[b];"
             "[2:v]trim=end_frame=120,scale=1280:720,setsar=1,format=yuv420p[c];[a][b][c]concat=n=3:v=1:a=0,noise=alls=5:allf=t:all_seed=11[out]",
             "-map", "[out]", "-c:v", "libx264", "-preset", "veryfast"});
}

// Flat single-colour cards, 3 s each, cut at 3, 6 and 9 s: dark grey, orange
// (with a 1-frame white flash at 4 s), steel blue, yellow.
void make_flat_cards(const fs::path& out) {
  // The enable test counts frames of the orange card alone: its frame 30 is 1 s in, so the flash
  // lands at 3 + 1 = 4 s. The noise again follows the join.
  make(out, {"-f", "lavfi", "-i", "color=c=0x404040:s=1280x720:r=30:d=3", "-f", "lavfi", "-i",
             "color=c=0xC05020:s=1280x720:r=30:d=3", "-f", "lavfi", "-i", "color=c=0x2060A0:s=1280x720:r=30:d=3",
             "-f", "lavfi", "-i", "color=c=0xE0D040:s=1280x720:r=30:d=3", "-filter_complex",
             "[1]drawbox=c=white:t=fill:enable='eq(n,30)'[o];[0][o][2][3]concat=n=4:v=1:a=0,"
             "noise=alls=5:allf=t:all_seed=11,format=yuv420p[out]",
             "-map", "[out]", "-c:v", "libx264", "-preset", "veryfast"});
}

struct ScdetScene {
  double time, score;
};
// Runs FFmpeg once at a threshold of 1 and keeps the scores, so scdet_cuts can try any higher
// threshold without decoding again. A sweep below 1 would lack the scenes dropped here.
std::vector<ScdetScene> scdet_scenes(const fs::path& file) {
  std::string log = output_of({"ffmpeg", "-hide_banner", "-nostats", "-i", file.string(), "-an", "-vf",
                               "scdet=threshold=1", "-f", "null", "-"},
                              true);
  std::vector<ScdetScene> out;
  // The log prints the score before the time, so group 1 is the score and group 2 the time; they
  // are swapped when the scene is stored.
  std::regex line("lavfi\\.scd\\.score:\\s*([0-9.]+),\\s*lavfi\\.scd\\.time:\\s*([0-9.]+)");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    out.push_back({std::stod((*it)[2]), std::stod((*it)[1])});
  return out;
}
std::vector<double> scdet_cuts(const std::vector<ScdetScene>& scenes, double threshold) {
  std::vector<double> out;
  for (auto& s : scenes)
    if (s.score >= threshold) out.push_back(s.time);
  return out;
}

// A failed analysis is reported on stderr and returns no cuts, so it is scored as finding nothing
// and the other clips still run. Callers pass a separate cache folder for each clip.
std::vector<double> our_cuts(const fs::path& file, const fs::path& cache) {
  auto got = kavra::analysis::find_shot_changes(file.string(), 0, cache, nullptr, "");
  if (!got) {
    std::fprintf(stderr, "shots failed: %s\n", got.error().c_str());
    return {};
  }
  return *got;
}

// Runs both detectors on all clips first, then picks one scdet threshold from the three cut files
// and uses that same value for the flash and card clips. The results must therefore be collected
// before anything is printed.
void shots(const fs::path& dir, const fs::path& photo) {
  std::printf("\n== shots: 22 shots (21 hard cuts) from 7 kinds of source, 1280x720, 30 fps; match within 1 frame\n");
  // One frame plus a millisecond, about 0.0343 s. The millisecond absorbs rounding, so a cut
  // reported exactly one frame away still counts.
  const double tolerance = 1 / kFps + 1e-3;
  struct Variant {
    std::string name;
    std::vector<std::string> codec;
  };
  // By default x264 tends to place a keyframe at a scene change. The second variant fixes
  // keyframes at 60 frames and turns that off with sc_threshold 0, so keyframes there say nothing
  // about where the cuts are.
  const std::vector<Variant> variants{
      {"x264 default settings", {"-c:v", "libx264", "-preset", "veryfast"}},
      {"x264 keyframe every 2 s", {"-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-keyint_min", "60",
                                   "-sc_threshold", "0"}},
      {"mpeg4 keyframe every 2 s", {"-c:v", "mpeg4", "-q:v", "4", "-g", "60"}}};
  std::vector<std::vector<double>> truths, ours;
  std::vector<std::vector<ScdetScene>> theirs;
  int run = 0;
  for (const auto& v : variants) {
    const fs::path file = dir / ("cuts" + std::to_string(run) + ".mp4");
    truths.push_back(make_cuts(file, photo, v.codec, 22));
    // The increment comes after the clip's name was built, so cuts0.mp4 goes with shots-cache0 and
    // the next round moves both on.
    ours.push_back(our_cuts(file, dir / ("shots-cache" + std::to_string(run++))));
    theirs.push_back(scdet_scenes(file));
  }
  const fs::path flashes = dir / "flashes.mp4";
  make_flashes(flashes, photo);
  const auto our_flash = our_cuts(flashes, dir / "shots-cache-flash");
  const auto their_flash = scdet_scenes(flashes);
  const fs::path cards = dir / "flat-cards.mp4";
  make_flat_cards(cards);
  const auto our_cards = our_cuts(cards, dir / "shots-cache-cards");
  const auto their_cards = scdet_scenes(cards);

  // scdet's best single threshold over the three files.
  double best_threshold = 1, best_f = -1;
  // The F-measures of the three files are summed for each threshold from 1 to 100. Starting at 1
  // matches the threshold scdet_scenes logged with, and the strict comparison keeps the lowest
  // threshold on a tie.
  for (double th = 1; th <= 100; th += 0.5) {
    double f = 0;
    for (size_t i = 0; i < variants.size(); ++i) f += match(scdet_cuts(theirs[i], th), truths[i], tolerance).f();
    if (f > best_f) {
      best_f = f;
      best_threshold = th;
    }
  }
  for (size_t i = 0; i < variants.size(); ++i) {
    auto o = match(ours[i], truths[i], tolerance);
    auto t = match(scdet_cuts(theirs[i], best_threshold), truths[i], tolerance);
    std::printf("  %-26s ours P %.2f R %.2f (%zu found) | scdet at %.1f: P %.2f R %.2f (%zu found)\n",
                variants[i].name.c_str(), o.precision(), o.recall(), o.found, best_threshold, t.precision(),
                t.recall(), t.found);
    // Each cut is matched on its own here. Two detections around one true cut both find it, so
    // neither is listed as extra, even where the precision above is below 1.
    if (std::getenv("VERBOSE")) {
      for (double c : truths[i])
        if (match(ours[i], {c}, tolerance).hits == 0) std::printf("    missed %.3f\n", c);
      for (double c : ours[i])
        if (match({c}, truths[i], tolerance).hits == 0) std::printf("    extra %.3f\n", c);
    }
  }
  // The fade window adds 0.1 s to either side of the fade, which lasts from 3.5 to 4.5 s.
  // Detections are counted, not merged: one at the fade out and one at the fade in give 2 where 1
  // is wanted. The flashes at 6.0 and 7.17 s fall into the last group.
  auto describe = [](const std::vector<double>& cuts) {
    int fade = 0, hard = 0, other = 0;
    for (double c : cuts) {
      if (c >= 3.4 && c <= 4.6) ++fade;
      else if (std::fabs(c - 8) <= 1 / kFps + 1e-3) ++hard;
      else ++other;
    }
    char buf[120];
    std::snprintf(buf, sizeof buf, "fade %d (want 1), hard cut %d (want 1), flashes or other %d (want 0)", fade,
                  hard, other);
    return std::string(buf);
  };
  std::printf("  fade, cut and flashes       ours: %s\n", describe(our_flash).c_str());
  std::printf("                              scdet at %.1f: %s\n", best_threshold,
              describe(scdet_cuts(their_flash, best_threshold)).c_str());
  const std::vector<double> card_truth{3, 6, 9};
  // Cuts that match no true cut are the remainder: detections at 3, 4, 6 and 9 s read as 3 of 3
  // cuts and 1 other, the one at 4 s being the flash.
  auto cards_found = [&](const std::vector<double>& cuts) {
    auto m = match(cuts, card_truth, tolerance);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%zu of 3 cuts (want 3), %zu other (want 0)", m.hits, cuts.size() - m.hits);
    return std::string(buf);
  };
  std::printf("  flat colour cards           ours: %s\n", cards_found(our_cards).c_str());
  std::printf("                              scdet at %.1f: %s\n", best_threshold,
              cards_found(scdet_cuts(their_cards, best_threshold)).c_str());
}

// ---------------------------------------------------------------- beats

// Drum music at period P (seconds) on time expression `t`: a kick on beats 1
// and 3, a snare on 2 and 4, a hi-hat on every eighth, over a bass note, a
// held chord and a little noise, as in a mix.
std::string drums(const std::string& t, double period) {
  // Each mod() gives the time since an instrument last struck, and that time drives its decay. At
  // a period of 0.5 s, kicks fall at 0, 1, 2 s, hi-hats every 0.25 s, and the snare, shifted by
  // one period, at 0.5 and 1.5 s. The escaped commas keep the filter graph parser from splitting
  // the expression.
  const std::string P = num(period), P2 = num(2 * period), H = num(period / 2);
  const std::string k = "mod(" + t + "\\," + P2 + ")", s = "mod(" + t + "+" + P + "\\," + P2 + ")",
                    h = "mod(" + t + "\\," + H + ")";
  // The bass and chord use the plain t and not the caller's time expression, so they hold their
  // phase through a tempo change while the drums restart. The decay constants are in seconds: 0.15
  // for the kick, 0.015 for the hi-hat.
  return "(sin(2*PI*60*" + k + ")*exp(-" + k + "/0.15)+0.4*sin(2*PI*1500*" + k + ")*exp(-" + k + "/0.004)" +
         "+0.6*(2*random(0)-1)*exp(-" + s + "/0.07)+0.3*sin(2*PI*190*" + s + ")*exp(-" + s + "/0.05)" +
         "+0.2*(2*random(1)-1)*exp(-" + h + "/0.015)+0.15*sin(2*PI*55*t)" +
         "+0.04*(sin(2*PI*220*t)+sin(2*PI*277*t)+sin(2*PI*330*t))+0.03*(2*random(2)-1))*0.5";
}

std::string clicks(double period) {
  // The noise burst decays with a 3 ms constant, so it is below 1 % of its start after 15 ms and
  // leaves a sharp onset at each multiple of the period.
  const std::string m = "mod(t\\," + num(period) + ")";
  return "0.8*(2*random(0)-1)*exp(-" + m + "/0.003)";
}

void beats(const fs::path& dir) {
  // The shell prints something only when it finds the command, so empty output means aubio is
  // absent and its column is left out.
  const bool aubio = !output_of({"sh", "-c", "command -v aubio"}, false).empty();
  std::printf("\n== beats: 30 s each, F-measure at +-70 ms, tempo error%s\n",
              aubio ? "" : " (aubio not installed: scripts/setup; ours only)");
  struct Case {
    std::string name;
    std::string expr;
    std::vector<double> truth;
    double bpm;       // the tempo to report (the later one after a change)
    double from = 0;  // where that tempo starts
  };
  std::vector<Case> cases;
  // Beats stop 0.05 s before the end. At 120 BPM this gives 60 beats, the last at 29.5 s; without
  // the margin, rounding in the running sum could admit a beat at 30 s, where the sound has ended.
  auto steady = [](double bpm, double seconds) {
    std::vector<double> t;
    for (double x = 0; x < seconds - 0.05; x += 60 / bpm) t.push_back(x);
    return t;
  };
  for (double bpm : {70, 90, 120, 150, 180}) cases.push_back({"clicks " + std::to_string(int(bpm)), clicks(60 / bpm),
                                                              steady(bpm, 30), bpm});
  for (double bpm : {70, 100, 128, 150, 174}) cases.push_back({"drums " + std::to_string(int(bpm)),
                                                               drums("t", 60 / bpm), steady(bpm, 30), bpm});
  {
    // 100 BPM for 15 s (25 beats), then 132 BPM.
    Case c{"drums 100 -> 132", "if(lt(t\\,15)\\," + drums("t", 0.6) + "\\," + drums("(t-15)", 60.0 / 132) + ")",
           {}, 132, 15};
    // The sum of 25 steps of 0.6 may land just under 15, so the small margin keeps that beat out.
    // The next loop adds the beat at 15 s once, where the second drum pattern restarts on a kick.
    for (double x = 0; x < 15 - 1e-6; x += 0.6) c.truth.push_back(x);
    for (double x = 15; x < 29.95; x += 60.0 / 132) c.truth.push_back(x);
    cases.push_back(c);
  }
  int run = 0;
  // Both start at the perfect value and move only towards worse. A case whose analysis fails is
  // skipped before it reaches them.
  double worst_f = 1, worst_tempo = 0;
  for (const auto& c : cases) {
    const fs::path file = dir / ("beats" + std::to_string(run) + ".wav");
    make(file, {"-f", "lavfi", "-i", "aevalsrc=" + c.expr + ":d=30:s=22050", "-c:a", "pcm_s16le"});
    auto got = kavra::analysis::find_beats(file.string(), std::nullopt, dir / ("beats-cache" + std::to_string(run++)));
    if (!got) {
      std::fprintf(stderr, "beats failed: %s\n", got.error().c_str());
      continue;
    }
    // The tempo the beats keep where the true tempo holds (after a change).
    // (The mean gap: beats fall on whole analysis frames, so single gaps
    // alternate between two lengths.)
    auto tempo_of = [&](const std::vector<double>& b) {
      // The first second after the change is left out, so the beats have time to settle on the new
      // tempo.
      std::vector<double> kept;
      for (double x : b)
        if (x >= c.from + 1) kept.push_back(x);
      // There is one gap fewer than there are beats. At 132 BPM the true beats kept run from
      // 16.364 to 29.545 s: 30 beats, 29 gaps, 60 * 29 / 13.182 = 132. Fewer than two beats give
      // 0, which shows as an error of -100 %.
      return kept.size() < 2 ? 0.0 : 60 * static_cast<double>(kept.size() - 1) / (kept.back() - kept.front());
    };
    // A single tempo cannot describe a file that changes speed, so that case is judged by its late
    // beats. Steady cases use the tempo the detector itself reports.
    const double reported = c.from > 0 ? tempo_of(got->beats) : got->bpm;
    const auto m = match(got->beats, c.truth, 0.07);
    // Signed for the printed line, so a slow result shows as negative: 130.68 against 132 is -1 %.
    // The worst value uses its size alone.
    const double error = (reported - c.bpm) / c.bpm * 100;
    worst_f = std::min(worst_f, m.f());
    worst_tempo = std::max(worst_tempo, std::fabs(error));
    std::printf("  %-17s ours %6.1f bpm (%+5.1f %%) F %.2f", c.name.c_str(), reported, error, m.f());
    if (aubio) {
      auto tempo = numbers_after(output_of({"aubio", "tempo", "-i", file.string()}, false), "");
      std::vector<double> theirs;
      std::istringstream lines(output_of({"aubio", "beat", "-i", file.string()}, false));
      for (double b; lines >> b;) theirs.push_back(b);
      // aubio goes through the same tempo_of rule after a change. Otherwise its first printed
      // tempo counts, or 0 if it printed none.
      double their = c.from > 0 ? tempo_of(theirs) : (tempo.empty() ? 0 : tempo.front());
      std::printf(" | aubio %6.1f bpm (%+5.1f %%) F %.2f", their, (their - c.bpm) / c.bpm * 100,
                  match(theirs, c.truth, 0.07).f());
    }
    std::printf("\n");
  }
  std::printf("  worst: F %.2f (goal >= 0.9), tempo error %.1f %% (goal <= 2)\n", worst_f, worst_tempo);
}

// ---------------------------------------------------------------- emphasis

constexpr uint32_t kSpeechRate = 16000;

// espeak-ng's rendering of `text`, at 16 kHz, without the silence around it.
std::vector<float> speak(const fs::path& dir, const std::string& text, int speed, int pitch) {
  // Each call overwrites the same say.wav, so the samples must be read into memory before the next
  // call. A failed decode gives an empty vector, which adds no sound to the caller's track.
  const fs::path wav = dir / "say.wav";
  output_of({"espeak-ng", "-v", "en-us", "-s", std::to_string(speed), "-p", std::to_string(pitch), "-w", wav.string(),
             text},
            false);
  auto sound = kavra::analysis::decode_mono_f32({.path = wav.string(), .start = 0, .length = std::nullopt,
                                                  .rate = kSpeechRate});
  if (!sound) return {};
  auto& s = sound->samples;
  // The kept part is the half-open range from a to b. Samples below 0.01, which is -40 dB of full
  // scale, are dropped from both ends but not from inside; a fully silent rendering leaves a equal
  // to b and returns nothing.
  size_t a = 0, b = s.size();
  while (a < b && std::fabs(s[a]) < 0.01f) ++a;
  while (b > a && std::fabs(s[b - 1]) < 0.01f) --b;
  std::vector<float> out(s.begin() + a, s.begin() + b);
  for (float& x : out) x *= 0.25f;  // room for a word raised by 10 dB
  return out;
}

// Writes the header by hand and the samples as mono 32-bit floats, so no level is rounded or
// clipped on the way to the file. The integers go out in the machine's own byte order, which must
// be little-endian for a RIFF file.
void write_wav(const fs::path& file, const std::vector<float>& samples) {
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 4);
  out.write("RIFF", 4);
  // The size field leaves out the first 8 bytes: 4 for WAVE, 24 for the fmt chunk with its header
  // and 8 for the data header make 36, plus the samples.
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(1);
  u32(kSpeechRate);
  // Bytes a second: one channel of 4-byte samples at 16000 Hz is 64000. The next two fields, 4
  // bytes a frame and 32 bits a sample, must agree with it.
  u32(kSpeechRate * 4);
  u16(4);
  u16(32);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

void pause(std::vector<float>& into, double seconds) {
  into.insert(into.end(), static_cast<size_t>(seconds * kSpeechRate), 0.0f);
}

std::vector<kavra::analysis::EmphasisMoment> emphasis_of(const fs::path& file) {
  auto sound = kavra::analysis::decode_mono_f32({.path = file.string(), .start = 0, .length = std::nullopt,
                                                  .rate = kSpeechRate});
  return sound ? kavra::analysis::find_emphasis(sound->samples, 0) : std::vector<kavra::analysis::EmphasisMoment>{};
}

void emphasis(const fs::path& dir) {
  if (output_of({"sh", "-c", "command -v espeak-ng"}, false).empty()) {
    std::printf("\n== emphasis: espeak-ng not installed (scripts/setup), skipped\n");
    return;
  }
  const std::vector<std::string> sentences{
      "Welcome back to the show, today we are talking about how small teams plan their week.",
      "Most of the time the plan is written on a whiteboard and nobody looks at it again.",
      "We asked three listeners to keep a diary for a month and send it to us.",
      "The first thing we noticed was that meetings took up most of the mornings.",
      "After lunch the work was quieter, and people wrote longer messages.",
      "On Fridays almost everyone tried to finish something before the weekend.",
      "That sounds obvious, but the numbers were larger than we expected.",
      "One listener moved every meeting to the afternoon for two weeks.",
      "She said the mornings felt longer, and she read more than before.",
      "Another listener stopped using chat for a whole week and wrote letters instead.",
      "His team complained at first, and then they started to copy him.",
      "We will put the diaries on the website, so you can read them yourself.",
      "Next week we talk to a teacher who plans lessons a whole term ahead.",
      "Thanks for listening, and see you next time."};
  std::vector<float> neutral;
  int speed = 160;
  for (size_t i = 0; i < sentences.size(); ++i) {
    // Speed cycles through three values and pitch through four, so a pairing returns only after 12
    // sentences. The pauses grow from 0.35 to 0.95 s along with the pitch.
    auto s = speak(dir, sentences[i], speed + static_cast<int>(i % 3) * 10, 45 + static_cast<int>(i % 4) * 5);
    neutral.insert(neutral.end(), s.begin(), s.end());
    pause(neutral, 0.35 + 0.2 * static_cast<double>(i % 4));
  }
  const fs::path neutral_file = dir / "neutral.wav";
  write_wav(neutral_file, neutral);
  const double minutes = static_cast<double>(neutral.size()) / kSpeechRate / 60;
  auto calm = emphasis_of(neutral_file);
  int strong = 0;
  for (auto& m : calm) strong += m.strength >= 0.99f;
  std::printf("\n== emphasis\n  neutral speech, %.1f min: %zu moments, %.1f a minute (goal <= 4), %d at strength 1\n",
              minutes, calm.size(), calm.size() / minutes, strong);

  // Three sentences with one word raised by 10 dB, between neutral ones.
  struct Raised {
    std::string before, word, after;
  };
  const std::vector<Raised> raised{{"I did not say it was easy, I said it was", "possible", "if you start early."},
                                   {"The problem was never the tools, it was the", "meetings", "that ate the day."},
                                   {"And that is why we think you should", "stop", "planning on Mondays."}};
  std::vector<float> talk;
  // Start and end of each raised word in seconds, read from the length of the growing track. The
  // truth thus comes from how the track is built and not from timing estimated by the synthesizer.
  std::vector<std::pair<double, double>> words;
  for (size_t i = 0; i < raised.size(); ++i) {
    auto lead = speak(dir, sentences[i], 165, 50);
    talk.insert(talk.end(), lead.begin(), lead.end());
    pause(talk, 0.5);
    // The word is spoken apart from its sentence so that it can be scaled alone and its edges are
    // known. The three calls run in the order written, which matters because they share one
    // say.wav.
    auto a = speak(dir, raised[i].before, 165, 50), w = speak(dir, raised[i].word, 165, 50),
         b = speak(dir, raised[i].after, 165, 50);
    talk.insert(talk.end(), a.begin(), a.end());
    pause(talk, 0.06);
    const double start = static_cast<double>(talk.size()) / kSpeechRate;
    // 10 dB is a factor of 10^(10/20) = 3.1623. Since speak() scales to a quarter, a full-scale
    // peak becomes 0.25 * 3.1623 = 0.79 and stays below clipping.
    for (float x : w) talk.push_back(x * 3.1623f);
    words.push_back({start, static_cast<double>(talk.size()) / kSpeechRate});
    pause(talk, 0.06);
    talk.insert(talk.end(), b.begin(), b.end());
    pause(talk, 0.6);
  }
  auto tail = speak(dir, sentences[5], 165, 50);
  talk.insert(talk.end(), tail.begin(), tail.end());
  const fs::path raised_file = dir / "raised.wav";
  write_wav(raised_file, talk);
  auto found = emphasis_of(raised_file);
  // Counts words and not moments: the break stops a word with several nearby moments from scoring
  // twice. A word at 5.0 to 5.5 s accepts a moment from 4.7 to 5.8 s.
  int hits = 0;
  for (auto [start, end] : words)
    for (auto& m : found)
      if (m.t >= start - 0.3 && m.t <= end + 0.3) {
        ++hits;
        break;
      }
  std::printf("  three words raised by 10 dB in %.0f s: %d of 3 found within 0.3 s (goal >= 2), %zu moments in all:",
              static_cast<double>(talk.size()) / kSpeechRate, hits, found.size());
  for (auto& m : found) std::printf(" %.2f s (%.2f)", m.t, m.strength);
  std::printf("\n  raised words at:");
  for (auto [start, end] : words) std::printf(" %.2f-%.2f s", start, end);
  std::printf("\n");
}

// ---------------------------------------------------------------- speakers

void speakers(const fs::path& dir, const fs::path& photo) {
  fs::path shared = std::getenv("KAVRA_SHARED_DIR") ? fs::path(std::getenv("KAVRA_SHARED_DIR"))
                                                    : fs::path(KAVRA_SOURCE_DIR) / ".." / "shared";
  fs::path yunet = shared / "models" / "face_detection_yunet_2023mar.onnx";
  fs::path silero = fs::path(KAVRA_DEPS_DIR) / "models" / "silero_vad.onnx";
  fs::path speech = fs::path(KAVRA_DEPS_DIR) / "samples" / "jfk.wav";
  std::printf("\n== speakers: an edited two-person episode, 30 s of 1280x720 (two-shot, close-ups at the thirds)\n");
  if (!fs::exists(yunet) || !fs::exists(silero) || !fs::exists(speech)) {
    std::printf("  face finder or voice finder missing (KAVRA_SHARED_DIR, scripts/setup), skipped\n");
    return;
  }
  auto models = kavra::reframe::reframe_models_dir().value();
  fs::create_directories(models);
  // The models must be in place before the analysis key is made below, because the key is asked
  // for with this folder.
  fs::copy_file(yunet, models / "face_detection_yunet_2023mar.onnx", fs::copy_options::overwrite_existing);
  fs::copy_file(silero, models / "silero_vad_v5.1.2.onnx", fs::copy_options::overwrite_existing);

  // Shots: 'W' two-shot (A left, B right), 'A' and 'B' close-ups.
  const std::vector<std::pair<char, double>> shots{{'W', 6}, {'A', 4}, {'B', 4}, {'W', 4}, {'A', 3},
                                                   {'B', 3}, {'A', 3}, {'W', 3}};
  // Both people come from one photo; B is mirrored and shifted in hue. B's close-up crop is
  // mirrored too: 105 + 240 + 167 = 512, so on a photo 512 pixels wide both crops frame the same
  // face.
  std::string graph =
      "[0:v]split[pa][pb0];[pb0]hflip,hue=h=40[pb];[pa]split[a1][a2];[pb]split[b1][b2];"
      "[a1]scale=360:360[wa];[b1]scale=360:360[wb];"
      "[a2]crop=240:240:105:20,scale=600:600[ca];[b2]crop=240:240:167:20,scale=600:600[cb];"
      "color=c=0x404850:s=1280x720:r=30:d=30[bg];";
  double t = 0;
  std::vector<double> cuts;
  std::vector<std::tuple<double, double, char>> timeline;
  // Each shot's picture is overlaid on the background only while it is on.
  std::string wide_on, a_on, b_on;
  for (auto [kind, length] : shots) {
    if (t > 0) cuts.push_back(t);
    timeline.push_back({t, t + length, kind});
    std::string& which = kind == 'W' ? wide_on : kind == 'A' ? a_on : b_on;
    // between() includes both ends, so each span stops 1 ms early: the first is 0 to 5.999 and the
    // next starts at 6. The frame at a cut then shows the new shot alone. Adding the terms works
    // as an "or", since at most one is 1.
    which += (which.empty() ? "" : "+") + std::string("between(t\\,") + num(t) + "\\," + num(t + length - 0.001) + ")";
    t += length;
  }
  // In the two-shot the pictures are centred at x = 360 and 920 of 1280, or 0.28 and 0.72 of the
  // width. The test for who a face belongs to relies on them lying on either side of 0.5.
  graph += "[bg][wa]overlay=180:180:enable='" + wide_on + "'[l1];[l1][wb]overlay=740:180:enable='" + wide_on +
           "'[l2];[l2][ca]overlay=186:60:enable='" + a_on + "'[l3];[l3][cb]overlay=494:60:enable='" + b_on +
           "',format=yuv420p[v]";
  const fs::path clip = dir / "episode.mp4";
  make(clip, {"-loop", "1", "-framerate", "30", "-i", photo.string(), "-stream_loop", "-1", "-i", speech.string(),
              "-filter_complex", graph, "-map", "[v]", "-map", "1:a", "-t", "30", "-c:v", "libx264", "-preset",
              "veryfast", "-c:a", "aac"});

  kavra::reframe::ReframeJob job;
  job.path = clip.string();
  job.inPoint = 0;
  job.outPoint = 30;
  job.key = kavra::reframe::reframe_analysis_key(models, clip).value();
  job.analysisId = "accuracy";
  job.cache = kavra::reframe::reframe_cache_dir().value();
  job.models = models;
  job.cancel = std::make_shared<std::atomic<bool>>(false);
  job.jobId = "accuracy";
  auto analysis = kavra::reframe::analyze_speakers(job);
  if (!analysis) {
    std::printf("  analysis failed: %s\n", analysis.error().c_str());
    return;
  }
  // Spans are half-open, so a box at exactly 6.0 s belongs to the shot that starts there. A time
  // at or past 30 s falls through to W, the kind of the last shot.
  auto shot_at = [&](double when) {
    for (auto [a, b, kind] : timeline)
      if (when >= a && when < b) return kind;
    return 'W';
  };
  int across = 0;
  std::map<uint32_t, std::set<char>> people;  // speaker → people seen
  for (const auto& track : analysis->faceTracks) {
    if (track.boxes.empty()) continue;
    const double first = track.boxes.front().t, last = track.boxes.back().t;
    // A track crosses a cut when it has a box before it and another at or after it. One that
    // begins exactly on the cut does not count, and the break counts a track once however many
    // cuts it spans.
    for (double c : cuts)
      if (first < c && last >= c) {
        ++across;
        break;
      }
    for (const auto& b : track.boxes) {
      char kind = shot_at(b.t);
      // In a two-shot the side of the box's centre tells the person; in a close-up the kind of
      // shot already does. Box positions are fractions of the frame width, hence the 0.5.
      char person = kind == 'W' ? (b.x + b.w / 2 < 0.5 ? 'A' : 'B') : kind;
      people[track.speakerId].insert(person);
    }
  }
  // A speaker whose boxes fell on both A and B has a set of size 2 and adds one here.
  int both = 0;
  for (auto& [speaker, seen] : people) both += seen.size() > 1;
  std::printf("  %zu face tracks, %d across a cut (goal 0); %zu speakers, %d holding both people (goal 0)\n",
              analysis->faceTracks.size(), across, people.size(), both);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  fs::path shared = std::getenv("KAVRA_SHARED_DIR") ? fs::path(std::getenv("KAVRA_SHARED_DIR"))
                                                    : fs::path(KAVRA_SOURCE_DIR) / ".." / "shared";
  const fs::path photo = shared / "fixtures" / "astronaut.png";
  // The photo is required before any section starts, including those that use sound alone, so no
  // media is made when it is absent.
  if (!inputs_present({photo})) return 1;
  const fs::path dir = bench_home("kavra-bench-accuracy-");
  if (only.empty() || only == "shots") shots(dir, photo);
  if (only.empty() || only == "beats") beats(dir);
  if (only.empty() || only == "emphasis") emphasis(dir);
  if (only.empty() || only == "speakers") speakers(dir, photo);
  std::error_code ec;
  // VERBOSE keeps the generated media for a closer look. With an error code, a failed cleanup does
  // not throw, and the exit status stays 0 whatever the scores, so the printed goals have to be
  // read.
  if (!std::getenv("VERBOSE")) fs::remove_all(dir, ec);
  return 0;
}
