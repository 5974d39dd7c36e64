// The late-span cost of the render cache: a 5 s span at minute 40 of a
// 60-minute timeline against the same span at minute 0, for the whole graph
// drawn from time 0 and trimmed at the end (the reference) and for the graph of
// the window around the span (what render_cache runs), in one run.
//
//   cmake --build build --target bench_render_cache && ./build/bench_render_cache [minutes] [late minute]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../bench_support.hpp"
#include "export/render_cache.hpp"
#include "media/encoders.hpp"
#include "util/subprocess.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kavra::exporting::ExportRequest;

using ArgsFn = decltype(&kavra::exporting::render_cache_args);

double time_span(ArgsFn form, const ExportRequest& request, double start, const std::string& encoder,
                 const fs::path& out) {
  auto args = form(request, start, start + 5, encoder, out);
  if (!args) {
    std::fprintf(stderr, "no arguments: %s\n", args.error().c_str());
    std::exit(1);
  }
  std::vector<std::string> argv{"ffmpeg"};
  argv.insert(argv.end(), args->begin(), args->end());
  const auto t0 = bench::Clock::now();
  kavra::SubprocessOptions o;
  o.argv = argv;
  auto run = kavra::run_subprocess(std::move(o));
  if (!run || !run->ok()) {
    std::fprintf(stderr, "render failed: %s\n", run ? run->err.c_str() : run.error().c_str());
    std::exit(1);
  }
  return bench::seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
  const double late = (argc > 2 ? std::atof(argv[2]) : 40) * 60;
  std::string pattern = (fs::temp_directory_path() / "kavra-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  const fs::path source = dir / "source.mp4";
  std::printf("making a %g-minute source...\n", minutes);
  std::fflush(stdout);
  bench::make(source, {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=" + std::to_string(minutes * 60), "-c:v",
                       "libx264", "-preset", "ultrafast", "-g", "60", "-pix_fmt", "yuv420p"});

  auto encoders = kavra::media::available_encoders();
  if (!encoders) return 1;
  ExportRequest plain;
  plain.fps = 30;
  kavra::exporting::VideoClip clip;
  clip.path = source.string();
  clip.start = 0;
  clip.end = minutes * 60;
  plain.videoClips = {clip};
  // Keys timed from the clip's own start keep it whole in the page's span
  // request, so its source is read from its start whatever the span.
  ExportRequest animated = plain;
  animated.videoClips[0].motion = {{0, 1, 0, 0, kavra::exporting::Ease::Linear},
                                   {minutes * 60, 1.2, 0, 0, kavra::exporting::Ease::Linear}};

  struct Row {
    const char* name;
    ArgsFn form;
    const ExportRequest* request;
  } rows[] = {
      {"whole graph from 0 (reference), plain clip", &kavra::exporting::render_cache_args_from_zero, &plain},
      {"window around the span, plain clip", &kavra::exporting::render_cache_args, &plain},
      {"whole graph from 0 (reference), keyed clip", &kavra::exporting::render_cache_args_from_zero, &animated},
      {"window around the span, keyed clip", &kavra::exporting::render_cache_args, &animated},
  };
  std::printf("%-46s %10s %10s %7s\n", "form", "minute 0", "late", "ratio");
  for (const Row& row : rows) {
    const double early = time_span(row.form, *row.request, 0, encoders->front(), dir / "early.mp4");
    const double later = time_span(row.form, *row.request, late, encoders->front(), dir / "late.mp4");
    std::printf("%-46s %9.2fs %9.2fs %6.2fx\n", row.name, early, later, later / early);
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
