// Media analysis against bare FFmpeg runs and peer detectors, every ratio from
// one run: silences and emphasis against a bare 16 kHz decode and against
// silencedetect; shots against a keyframe-only decode and against scdet on
// every frame; beats against aubio on click tracks; alignment of two 1-hour
// recordings from cached peaks.
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

#include "analysis/align.hpp"
#include "analysis/beats.hpp"
#include "analysis/decode.hpp"
#include "analysis/emphasis.hpp"
#include "analysis/shots.hpp"
#include "analysis/silence.hpp"
#include "../bench_support.hpp"
#include "media/waveform.hpp"

namespace {

using bench::Clock;
using bench::fs::path;

std::string stderr_of(std::vector<std::string> argv) {
  kavra::SubprocessOptions o;
  o.argv = std::move(argv);
  auto r = kavra::run_subprocess(std::move(o));
  return r ? r->err + r->out : std::string();
}

std::string stdout_of(std::vector<std::string> argv) {
  kavra::SubprocessOptions o;
  o.argv = std::move(argv);
  auto r = kavra::run_subprocess(std::move(o));
  return r ? r->out : std::string();
}

std::vector<double> numbers_after(const std::string& text, const std::string& key) {
  std::vector<double> out;
  std::regex pattern(key + "\\s*([-0-9.]+)");
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    out.push_back(std::stod((*it)[1]));
  return out;
}

template <class F>
double timed(int rounds, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    f();
    t.push_back(bench::seconds_since(start));
  }
  return bench::median(t);
}

// F-measure of detected beats against the true ones at ±70 ms.
double f_measure(const std::vector<double>& found, const std::vector<double>& truth) {
  if (found.empty() || truth.empty()) return 0;
  std::vector<bool> used(truth.size());
  size_t hits = 0;
  for (double b : found)
    for (size_t i = 0; i < truth.size(); ++i)
      if (!used[i] && std::fabs(b - truth[i]) <= 0.07) {
        used[i] = true;
        ++hits;
        break;
      }
  double p = static_cast<double>(hits) / found.size(), r = static_cast<double>(hits) / truth.size();
  return p + r > 0 ? 2 * p * r / (p + r) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  char pattern[] = "/tmp/kavra-bench-analysis-XXXXXX";
  const path dir = mkdtemp(pattern);
  const path video = dir / "episode.mp4";
  std::printf("making 60 s of 1080p30 H.264 (2 s GOP) with AAC speech-like bursts...\n");
  bench::make(video, {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=60", "-f", "lavfi", "-i",
                      "aevalsrc=0.4*sin(2*PI*220*t)*gt(sin(2*PI*t/7)+0.3*sin(2*PI*t*1.3)\\,0.2):d=60:s=48000",
                      "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac",
                      "-shortest"});
  const std::string v = video.string();

  // Sound: ours (decode + detector) against the bare decode.
  auto bare_decode = [&] {
    bench::bare_run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-t", "60.000", "-i", v, "-vn", "-ac", "1", "-ar",
                     "16000", "-f", "f32le", "pipe:1"});
  };
  kavra::analysis::SilenceOptions fixed;
  fixed.thresholdDb = -30;
  fixed.padding = 0;
  std::vector<kavra::analysis::TimeRange> silences;
  auto ours_silences = [&] {
    auto s = kavra::analysis::decode_mono_f32({.path = v, .start = 0, .length = 60, .rate = 16000});
    silences = kavra::analysis::find_silences(s->samples, 0, fixed);
  };
  auto ours_emphasis = [&] {
    auto s = kavra::analysis::decode_mono_f32({.path = v, .start = 0, .length = 60, .rate = 16000});
    kavra::analysis::find_emphasis(s->samples, 0);
  };
  const double t_bare = timed(rounds, bare_decode);
  const double t_sil = timed(rounds, ours_silences);
  const double t_emp = timed(rounds, ours_emphasis);
  std::string detect;
  const double t_sd = timed(rounds, [&] {
    detect = stderr_of({"ffmpeg", "-hide_banner", "-i", v, "-vn", "-ac", "1", "-ar", "16000", "-af",
                        "silencedetect=noise=-30dB:d=0.45", "-f", "null", "-"});
  });
  auto starts = numbers_after(detect, "silence_start:"), ends = numbers_after(detect, "silence_end:");
  double worst = 0;
  size_t pairs = std::min({starts.size(), ends.size(), silences.size()});
  for (size_t i = 0; i < pairs; ++i)
    worst = std::max({worst, std::fabs(starts[i] - silences[i].start), std::fabs(ends[i] - silences[i].end)});
  std::printf("\nsilences   ours %.3f s | bare decode %.3f s | ratio %.2f (goal <= 1.1)\n", t_sil, t_bare, t_sil / t_bare);
  std::printf("emphasis   ours %.3f s | bare decode %.3f s | ratio %.2f (goal <= 1.1)\n", t_emp, t_bare, t_emp / t_bare);
  std::printf("silences vs silencedetect (-30 dB, 0.45 s): %zu vs %zu silences, worst edge %.1f ms (goal <= 10); "
              "silencedetect %.3f s\n",
              silences.size(), starts.size(), worst * 1000, t_sd);

  // Shots: ours (no cache) against a keyframe-only decode and against scdet on every frame.
  int run = 0;
  const double t_shots = timed(rounds, [&] {
    kavra::analysis::find_shot_changes(v, 60, dir / ("shots" + std::to_string(run++)), nullptr, "");
  });
  const double t_key = timed(rounds, [&] {
    bench::bare_run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-skip_frame", "nokey", "-i", v, "-an", "-f",
                     "null", "-"});
  });
  const double t_scdet = timed(1, [&] {
    bench::bare_run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", v, "-an", "-vf", "scdet", "-f", "null",
                     "-"});
  });
  std::printf("\nshots      ours %.3f s | keyframe-only decode %.3f s | ratio %.2f (goal <= 1.1)\n", t_shots, t_key,
              t_shots / t_key);
  std::printf("shots vs scdet on every frame: %.3f s, ours is %.1fx faster\n", t_scdet, t_scdet / t_shots);

  // Beats on click tracks against aubio.
  const bool aubio = !stdout_of({"sh", "-c", "command -v aubio"}).empty();
  std::printf("\nbeats (click tracks, 30 s)%s\n", aubio ? "" : ": aubio not installed (scripts/setup), ours only");
  for (int bpm : {90, 120, 140}) {
    const path clicks = dir / ("clicks" + std::to_string(bpm) + ".wav");
    const double period = 60.0 / bpm;
    // Each click a 60 ms rising chirp, as in the tests.
    const std::string m = "mod(t\\," + std::to_string(period) + ")";
    bench::make(clicks, {"-f", "lavfi", "-i",
                         "aevalsrc=0.8*sin(2*PI*(300+40000*" + m + ")*" + m + ")*lt(" + m + "\\,0.06):d=30:s=22050",
                         "-c:a", "pcm_s16le"});
    std::vector<double> truth;
    for (double t = 0; t < 30; t += period) truth.push_back(t);
    kavra::analysis::Beats ours;
    int n = 0;
    const double t_ours = timed(rounds, [&] {
      ours = *kavra::analysis::find_beats(clicks.string(), std::nullopt, dir / ("beats" + std::to_string(n++)));
    });
    std::printf("  %3d BPM  ours %.1f bpm (%+.1f %%), F %.2f, %.3f s", bpm, ours.bpm, (ours.bpm - bpm) / bpm * 100,
                f_measure(ours.beats, truth), t_ours);
    if (aubio) {
      std::string tempo_out, beat_out;
      const double t_tempo = timed(rounds, [&] { tempo_out = stdout_of({"aubio", "tempo", "-i", clicks.string()}); });
      const double t_beat = timed(rounds, [&] { beat_out = stdout_of({"aubio", "beat", "-i", clicks.string()}); });
      auto tempo = numbers_after(tempo_out, "");
      std::vector<double> beats;
      std::istringstream lines(beat_out);
      for (double b; lines >> b;) beats.push_back(b);
      double their = tempo.empty() ? 0 : tempo.front();
      std::printf(" | aubio tempo %.1f bpm (%+.1f %%) %.3f s, beat F %.2f %.3f s | time ratio %.2f", their,
                  (their - bpm) / bpm * 100, t_tempo, f_measure(beats, truth), t_beat, t_ours / (t_tempo + t_beat));
    }
    std::printf("\n");
  }

  // Alignment of two 1-hour recordings: the second starts 2.5 s into the first.
  std::printf("\nmaking two 1-hour recordings...\n");
  const path a = dir / "hour-a.wav", b = dir / "hour-b.wav";
  bench::make(a, {"-f", "lavfi", "-i", "anoisesrc=c=pink:a=0.3:r=16000:d=3605:seed=3", "-af",
                  "volume='0.1+0.9*gt(sin(t*1.7)*sin(t*0.31+1)*sin(t*2.9)\\,0)':eval=frame", "-c:a", "pcm_s16le"});
  bench::make(b, {"-ss", "2.5", "-i", a.string(), "-c:a", "pcm_s16le"});
  const path peaks = dir / "waveforms";
  std::vector<kavra::analysis::AngleIn> angles{{a.string(), 0, 3605}, {b.string(), 0, 3602.5}};
  auto first_start = Clock::now();
  auto first = kavra::analysis::align_angles(peaks, angles);
  const double t_first = bench::seconds_since(first_start);
  std::vector<kavra::analysis::AngleOffset> cached;
  const double t_cached = timed(rounds, [&] { cached = *kavra::analysis::align_angles(peaks, angles); });
  std::printf("align      offset %.5f s (truth -2.5), first call with peak decoding %.2f s, "
              "cached peaks %.3f s per hour\n",
              first ? (*first)[1].offset : NAN, t_first, t_cached);

  std::error_code ec;
  bench::fs::remove_all(dir, ec);
  return 0;
}
