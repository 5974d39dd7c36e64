// Picture services against the bare FFmpeg commands with the same arguments,
// in one run: a still saved as PNG, the scopes of one frame, and importing a
// 65-point .cube table against FFmpeg's lut3d loading the same file for one
// frame. Rounds alternate (ours, bare, ...) and the medians are compared.
//
//   cmake --build build --target bench_picture_services && ./build/bench_picture_services
#include <fstream>

#include "colour/lut.hpp"
#include "colour/scopes.hpp"
#include "colour/still.hpp"
#include "media/media.hpp"
#include "../bench_support.hpp"

using namespace bench;

namespace {

// Red changes fastest, then green, then blue, the order .cube data needs. Dividing by 64 spreads
// the indices 0 to 64 over exactly 0 to 1, so this is an identity table: r=32, g=0, b=64 gives
// "0.500000 0.000000 1.000000".
std::string cube_65() {
  std::string out = "TITLE \"bench\"\nLUT_3D_SIZE 65\n";
  char line[64];
  for (int b = 0; b < 65; ++b)
    for (int g = 0; g < 65; ++g)
      for (int r = 0; r < 65; ++r) {
        // Three values of 8 characters, two spaces and the newline make 27 characters, well within
        // the buffer.
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", r / 64.0, g / 64.0, b / 64.0);
        out += line;
      }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  std::string pattern = (fs::temp_directory_path() / "kavra-bench-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so the path can only be taken from it
  // afterwards.
  if (!mkdtemp(pattern.data())) return 1;
  fs::path dir = pattern;
  // Four seconds at 25 fps, so the time of 2.5 s used below lies inside the clip.
  make(dir / "clip.mp4", {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=4", "-c:v", "libx264", "-preset",
                          "ultrafast", "-pix_fmt", "yuv420p"});
  const fs::path clip = dir / "clip.mp4", cube = dir / "look.cube";
  { std::ofstream(cube, std::ios::binary) << cube_65(); }
  const std::string ffmpeg = kavra::media::tool_path("ffmpeg"), input = kavra::media::media_path_arg(clip);
  // The bare commands spell this out as "2.500"; change them together or the two sides grab
  // different frames.
  const double time = 2.5;

  std::vector<double> still_ours, still_bare, scopes_ours, scopes_bare, lut_ours, lut_bare;
  for (int r = 0; r < rounds; ++r) {
    // A fresh folder each round, so the still is really made.
    const fs::path stills = dir / ("stills" + std::to_string(r));
    auto t = Clock::now();
    auto png = kavra::colour::grab_still(clip, time, stills);
    still_ours.push_back(seconds_since(t));
    if (!png) {
      std::fprintf(stderr, "still failed: %s\n", png.error().c_str());
      return 1;
    }
    t = Clock::now();
    // -y lets later rounds write over the same bare.png, while our still gets a new folder.
    bare_run({ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-ss", "2.500", "-i", input, "-frames:v", "1",
              "-update", "1", (dir / "bare.png").string()});
    still_bare.push_back(seconds_since(t));

    t = Clock::now();
    auto scopes = kavra::colour::compute_scopes(clip, time);
    scopes_ours.push_back(seconds_since(t));
    if (!scopes) return 1;
    t = Clock::now();
    // The -2 derives an even height from the aspect ratio: 1080 * 256 / 1920 = 144.
    size_t bytes = bare_run({ffmpeg, "-hide_banner", "-loglevel", "error", "-ss", "2.500", "-i", input, "-frames:v",
                             "1", "-vf", "scale=256:-2", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    scopes_bare.push_back(seconds_since(t));
    // One RGB frame is 110,592 bytes. Another count means the reference did not deliver exactly
    // one such picture, so its time would not compare.
    if (bytes != 256 * 144 * 3) {
      std::fprintf(stderr, "scopes frame mismatch: %zu bytes\n", bytes);
      return 1;
    }

    t = Clock::now();
    auto lut = kavra::colour::parse_cube_lut(cube, dir / "luts");
    lut_ours.push_back(seconds_since(t));
    if (!lut) {
      std::fprintf(stderr, "import failed: %s\n", lut.error().c_str());
      return 1;
    }
    t = Clock::now();
    // The picture is small and the null output discards it, which keeps the pixel work low beside
    // loading the table.
    bare_run({ffmpeg, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=s=64x64:d=1", "-vf",
              "lut3d=file=" + cube.string(), "-frames:v", "1", "-f", "null", "-"});
    lut_bare.push_back(seconds_since(t));
  }
  fs::remove_all(dir);

  // A ratio above 1 means ours is slower: 0.33 s against 0.30 s prints 1.100x. The goal is only
  // printed and does not change the exit code.
  auto row = [](const char* what, const char* reference, double ours, double bare, const char* goal) {
    std::printf("  %-22s ours %.3f s   %-18s %.3f s   ratio %.3fx%s\n", what, ours, reference, bare, ours / bare, goal);
  };
  std::printf("picture services, median of %d alternating rounds\n", rounds);
  row("render_still (1080p)", "bare ffmpeg", median(still_ours), median(still_bare), " (goal <= 1.1x)");
  row("frame_scopes (1080p)", "bare ffmpeg", median(scopes_ours), median(scopes_bare), " (goal <= 1.1x)");
  row("import_lut (65 points)", "ffmpeg lut3d", median(lut_ours), median(lut_bare), "");
  return 0;
}
