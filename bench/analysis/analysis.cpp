// Media analysis speed against bare FFmpeg runs, every ratio from one run on a
// 10-minute 1080p30 file (SECONDS to change): silences and emphasis against a
// bare 16 kHz decode (and silence edges against silencedetect); beats against
// a bare 22050 Hz decode; shots against a bare every-frame decode at the
// scoring size (and scdet on every frame); alignment of two 1-hour recordings
// from cached peaks. Accuracy on media with known answers: bench_accuracy.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/align.hpp"
#include "analysis/beats.hpp"
#include "analysis/decode.hpp"
#include "analysis/emphasis.hpp"
#include "analysis/shots.hpp"
#include "analysis/silence.hpp"
#include "perf/effective.hpp"
#include "../bench_support.hpp"
#include "truth.hpp"
#include "media/waveform.hpp"

namespace {

using bench::Clock;
using bench::fs::path;

std::string stderr_of(std::vector<std::string> argv) { return bench::truth::output_of(std::move(argv), true); }

using bench::truth::numbers_after;

// The median keeps one slow round from moving the result much. The work also runs for its side
// effects: variables captured by reference hold the last round's result afterwards.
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

// The one-minute load average, or -1 where the system cannot supply it. It is printed beside the
// timings because other work on the machine distorts them.
double load() {
  double avg[1] = {0};
  return getloadavg(avg, 1) == 1 ? avg[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, so there is at least one timing to
  // take a median of.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/kavra-bench-analysis-XXXXXX";
  const path dir = mkdtemp(pattern);
  const path video = dir / "episode.mp4";
  const int seconds = std::getenv("SECONDS_LONG") ? std::atoi(std::getenv("SECONDS_LONG")) : 600;
  const std::string S = std::to_string(seconds), ST = S + ".000";
  std::printf("making %d s of 1080p30 H.264 with AAC speech-like bursts (load %.1f)...\n", seconds, load());
  // The gt() term is 0 or 1 and switches a 220 Hz tone on and off as two slow sines rise past 0.2
  // together. That leaves true silences of varied length for the detector to find.
  bench::make(video, {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=" + S, "-f", "lavfi", "-i",
                      "aevalsrc=0.4*sin(2*PI*220*t)*gt(sin(2*PI*t/7)+0.3*sin(2*PI*t*1.3)\\,0.2):d=" + S + ":s=48000",
                      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  const std::string v = video.string();
  const double length = seconds;
  std::printf("load before measuring: %.1f\n", load());

  // Sound: ours (decode + detector) against the bare decode.
  auto bare_decode = [&] {
    bench::bare_run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-t", ST, "-i", v, "-vn", "-ac", "1", "-ar",
                     "16000", "-f", "f32le", "pipe:1"});
  };
  // A fixed -30 dB threshold matches silencedetect's noise setting below, and zero padding leaves
  // the edges where the sound changes, so the two sets of edges can be compared directly.
  kavra::analysis::SilenceOptions fixed;
  fixed.thresholdDb = -30;
  fixed.padding = 0;
  std::vector<kavra::analysis::TimeRange> silences;
  // Decoding is part of the timed work, since the baseline is a decode to the same rate and
  // channel count. The ratio then shows what the detector adds.
  auto ours_silences = [&] {
    auto s = kavra::analysis::decode_mono_f32({.path = v, .start = 0, .length = length, .rate = 16000});
    silences = kavra::analysis::find_silences(s->samples, 0, fixed);
  };
  auto ours_emphasis = [&] {
    auto s = kavra::analysis::decode_mono_f32({.path = v, .start = 0, .length = length, .rate = 16000});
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
  // Silences are compared by position in the lists, and the shortest list bounds the loop. If one
  // side finds an additional silence early on, the later pairs shift and the worst edge becomes
  // large.
  size_t pairs = std::min({starts.size(), ends.size(), silences.size()});
  for (size_t i = 0; i < pairs; ++i)
    worst = std::max({worst, std::fabs(starts[i] - silences[i].start), std::fabs(ends[i] - silences[i].end)});
  std::printf("\nsilences   ours %.3f s | bare 16 kHz decode %.3f s | ratio %.2f (goal <= 1.2)\n", t_sil, t_bare,
              t_sil / t_bare);
  std::printf("emphasis   ours %.3f s | bare 16 kHz decode %.3f s | ratio %.2f (goal <= 1.2)\n", t_emp, t_bare,
              t_emp / t_bare);
  std::printf("silences vs silencedetect (-30 dB, 0.45 s): %zu vs %zu silences, worst edge %.1f ms (goal <= 10); "
              "silencedetect %.3f s\n",
              silences.size(), starts.size(), worst * 1000, t_sd);

  // Beats: ours (no cache) against the bare 22050 Hz decode.
  int beat_run = 0;
  const double t_beats = timed(rounds, [&] {
    kavra::analysis::find_beats(v, length, dir / ("beats" + std::to_string(beat_run++)));
  });
  const double t_bare_beats = timed(rounds, [&] {
    bench::bare_run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-t", ST, "-i", v, "-vn", "-ac", "1", "-ar",
                     "22050", "-f", "f32le", "pipe:1"});
  });
  std::printf("beats      ours %.3f s | bare 22050 Hz decode %.3f s | ratio %.2f (goal <= 1.5) (load %.1f)\n", t_beats,
              t_bare_beats, t_beats / t_bare_beats, load());

  // Shots: ours (no cache) against a bare every-frame decode at the scoring size.
  int run = 0;
  // Keeps the thread count for the baseline decode between 1 and 4: a grant of 10 becomes 4, and 0
  // becomes 1.
  const unsigned threads = std::clamp(
      kavra::perf::job_threads(kavra::perf::perf_snapshot(), kavra::perf::system_processors()).threads, 1u, 4u);
  const double t_shots = timed(rounds, [&] {
    kavra::analysis::find_shot_changes(v, length, dir / ("shots" + std::to_string(run++)), nullptr, "");
  });
  const double t_small = timed(rounds, [&] {
    bench::bare_run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", std::to_string(threads), "-i", v,
                     "-an", "-vf", "scale=64:36:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  });
  // Runs once whatever the round count, because it decodes and scores the whole file at full size.
  const double t_scdet = timed(1, [&] {
    bench::bare_run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", v, "-an", "-vf", "scdet", "-f", "null",
                     "-"});
  });
  std::printf("\nshots      ours %.3f s | bare every-frame 64x36 decode (%u threads) %.3f s | ratio %.2f (goal <= 1.3) "
              "(load %.1f)\n",
              t_shots, threads, t_small, t_shots / t_small, load());
  std::printf("shots vs scdet on every frame at full size: %.3f s (%.2fx ours)\n", t_scdet, t_scdet / t_shots);

  // Alignment of two 1-hour recordings: the second starts 2.5 s into the first.
  std::printf("\nmaking two 1-hour recordings...\n");
  const path a = dir / "hour-a.wav", b = dir / "hour-b.wav";
  // The volume is 1.0 while the product of three sines is positive and 0.1 otherwise, giving loud
  // and quiet stretches to align on. eval=frame is needed, as the filter otherwise works out the
  // volume just once.
  bench::make(a, {"-f", "lavfi", "-i", "anoisesrc=c=pink:a=0.3:r=16000:d=3605:seed=3", "-af",
                  "volume='0.1+0.9*gt(sin(t*1.7)*sin(t*0.31+1)*sin(t*2.9)\\,0)':eval=frame", "-c:a", "pcm_s16le"});
  bench::make(b, {"-ss", "2.5", "-i", a.string(), "-c:a", "pcm_s16le"});
  const path peaks = dir / "waveforms";
  // The second file lacks the first 2.5 s, so its length is 3605 - 2.5 = 3602.5 s, and its time 0
  // is 2.5 s in the first.
  std::vector<kavra::analysis::AngleIn> angles{{a.string(), 0, 3605}, {b.string(), 0, 3602.5}};
  // The first call is timed alone and must come before the repeated ones, because it decodes the
  // peaks into the folder that they then reuse.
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
