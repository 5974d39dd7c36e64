#pragma once
// Shared pieces of the background tests: the stand-in person finders (red is
// the person), a person-shaped subject over a known background with its true
// mask, and the app folders with the finder installed.
#include "support/build_paths.hpp"
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/onnx_session.hpp"
#include "background/masks.hpp"
#include "support/temp_home.hpp"
#include "util/subprocess.hpp"

namespace kavra::background::testing {

// A stand-in made by tests/background/make_person_finders.py, once per kind.
inline std::filesystem::path person_finder_model(const std::string& kind) {
  auto folder = std::filesystem::path(::kavra::test::kavra_exe()).parent_path() / "test-media";
  std::filesystem::create_directories(folder);
  auto out = folder / ("person-finder-" + kind + ".onnx");
  if (std::filesystem::exists(out)) return out;
  auto part = folder / (".part-" + std::to_string(::getpid()) + "-" + out.filename().string());
  auto r = run_subprocess({.argv = {"/usr/bin/python3",
                                    (::kavra::test::source_dir() / "tests/background/make_person_finders.py").string(),
                                    kind, part.string()}});
  EXPECT_TRUE(r && r->ok()) << "making " << kind << ": " << (r ? r->err : r.error());
  std::error_code ec;
  std::filesystem::rename(part, out, ec);
  return out;
}

inline PersonFinder load_finder(const std::string& kind) {
  auto session = ai::load_session(person_finder_model(kind));
  EXPECT_TRUE(session.has_value()) << (session ? "" : session.error());
  auto finder = make_person_finder(std::move(*session));
  EXPECT_TRUE(finder.has_value()) << (finder ? "" : finder.error());
  return std::move(*finder);
}

// The subject's true outline at (x, y) of a W × H frame: a round head over
// shoulders that widen toward the bottom edge.
inline bool inside_person(double x, double y, double W, double H) {
  const double cx = W * 0.5, head_r = H * 0.14, head_y = H * 0.32;
  if (std::hypot(x - cx, y - head_y) <= head_r) return true;
  const double top = H * 0.5;
  if (y < top) return false;
  const double half = W * 0.14 + (y - top) / (H - top) * W * 0.16;
  return std::abs(x - cx) <= half;
}

// The subject in warm red over a busy, cool, known background (red kept low).
inline RgbFrame person_frame(uint32_t W, uint32_t H, int shift = 0) {
  RgbFrame f;
  f.width = W;
  f.height = H;
  f.pixels.resize(static_cast<size_t>(W) * H * 3);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      uint8_t* p = f.pixels.data() + (static_cast<size_t>(y) * W + x) * 3;
      if (inside_person(x - shift, y, W, H)) {
        p[0] = 225, p[1] = 70 + (x + y) % 40, p[2] = 60;
      } else {
        p[0] = static_cast<uint8_t>(30 + ((x / 8 + y / 8) % 2) * 50);
        p[1] = static_cast<uint8_t>(x * 255 / W);
        p[2] = static_cast<uint8_t>(y * 255 / H);
      }
    }
  return f;
}

}  // namespace kavra::background::testing
