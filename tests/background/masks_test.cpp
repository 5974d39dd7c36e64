// Person masks and compositing: the small formulas by their known values, and
// the whole chain (finder, refinement, compositing) against a subject whose
// true outline is known.
#include <gtest/gtest.h>

#include "background/masks.hpp"
#include "background_fixtures.hpp"

namespace kavra::background {
namespace {

using testing::inside_person;
using testing::load_finder;
using testing::person_frame;

TEST(BackgroundMaskMath, StepsAndSizesHaveTheirKnownValues) {
  EXPECT_NEAR(steady_probability(0.2f, 0.3f), 0.2505f, 1e-6) << "small flicker damped";
  EXPECT_FLOAT_EQ(steady_probability(0.0f, 1.0f), 1.0f) << "a whole change taken whole";

  struct Radius { uint32_t w, h; int r; };
  for (auto c : {Radius{480, 270, 4}, Radius{200, 112, 2}, Radius{360, 640, 5}, Radius{240, 135, 2}})
    EXPECT_EQ(guided_radius(c.w, c.h), c.r) << c.w << "x" << c.h;

  struct Alpha { float m, a; };
  for (auto c : {Alpha{0.0f, 0}, Alpha{0.15f, 0}, Alpha{0.5f, 0.5f}, Alpha{0.85f, 1}, Alpha{1.0f, 1}})
    EXPECT_NEAR(edge_alpha(c.m), c.a, 1e-5) << c.m;

  EXPECT_NEAR(studio_shade(960, 540, 1920, 1080), 0.78f, 1e-6);
  EXPECT_NEAR(studio_shade(0, 0, 1920, 1080), 0.429f, 1e-6);
}

TEST(BackgroundMaskMath, BoxMeanKeepsAConstantAndAveragesCutWindows) {
  std::vector<float> flat(7 * 5, 0.37f);
  for (float v : box_mean(flat, 7, 5, 2)) EXPECT_NEAR(v, 0.37f, 1e-6);
  // A corner's window is cut to 2 × 2 at radius 1: the mean of 1, 2, 4 and 5.
  std::vector<float> ramp{1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto m = box_mean(ramp, 3, 3, 1);
  EXPECT_FLOAT_EQ(m[0], 3.0f);
  EXPECT_FLOAT_EQ(m[4], 5.0f);
}

TEST(BackgroundMaskMath, BlurWorksOnAPictureKTimesSmaller) {
  RgbFrame f;
  f.width = 1920, f.height = 1080;
  f.pixels.assign(1920u * 1080 * 3, 0);
  for (uint32_t y = 1072; y < 1080; ++y)  // the last row of blocks holds these 8 rows only
    for (uint32_t x = 0; x < 1920; ++x) f.pixels[(y * 1920 + x) * 3 + 1] = 200;
  auto b = blur_background(f, 16);
  EXPECT_EQ(b.width, 120u);
  EXPECT_EQ(b.height, 68u);
  // The last block row's mean is 200 (a partial block divides by its own
  // count), then two passes over windows cut at the bottom edge: rows 65..67
  // hold 200/5, 200/4 and 200/3 after the first, their mean 52 after the second.
  EXPECT_EQ(b.pixels[(67 * 120 + 60) * 3 + 1], 52);
  EXPECT_EQ(b.pixels[(30 * 120 + 60) * 3 + 1], 0) << "far rows stay untouched";

  RgbFrame grey;
  grey.width = 64, grey.height = 36;
  grey.pixels.assign(64u * 36 * 3, 90);
  for (uint8_t v : blur_background(grey, 4).pixels) EXPECT_EQ(v, 90);
}

TEST(BackgroundPersonFinder, ReadsLayoutAndSizeFromTheModel) {
  struct Case { const char* kind; TensorLayout layout; };
  for (auto c : {Case{"nhwc", TensorLayout::ChannelsLast}, Case{"nchw", TensorLayout::ChannelsFirst},
                 Case{"dynamic", TensorLayout::ChannelsFirst}}) {
    auto finder = load_finder(c.kind);
    EXPECT_EQ(finder.layout, c.layout) << c.kind;
    EXPECT_EQ(finder.width, 256u) << c.kind;
    EXPECT_EQ(finder.height, 256u) << c.kind;
    auto probs = run_person_finder(finder, person_frame(320, 180));
    ASSERT_TRUE(probs) << c.kind << ": " << probs.error();
    EXPECT_EQ(probs->size(), 256u * 256u);
    EXPECT_GT((*probs)[100 * 256 + 128], 0.99f) << c.kind << ": the head is a person";
    EXPECT_LT((*probs)[10 * 256 + 10], 0.05f) << c.kind << ": the corner is background";
  }
  auto few = load_finder("short");
  auto answer = run_person_finder(few, person_frame(320, 180));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kOddFinderAnswer);
}

TEST(BackgroundPersonFinder, TensorLayoutsHoldTheSameSamples) {
  auto frame = person_frame(64, 32);
  auto last = person_finder_tensor(frame, 16, 8, TensorLayout::ChannelsLast);
  auto first = person_finder_tensor(frame, 16, 8, TensorLayout::ChannelsFirst);
  ASSERT_EQ(last.size(), 16u * 8 * 3);
  for (size_t point = 0; point < 16 * 8; ++point)
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(last[point * 3 + c], first[c * 128 + point]);
  // Point (j=5, n=3) sits over frame pixel centre (21.5, 13.5) → mixes (21..22, 13..14).
  const float expected = media::sample_bilinear(frame, 21.5, 13.5, 2) / 255.0f;
  EXPECT_NEAR(first[2 * 128 + 3 * 16 + 5], expected, 1e-6);
}

// Intersection over union of "alpha at least half" against the true outline.
double alpha_iou(const std::vector<uint8_t>& rgba, uint32_t W, uint32_t H, int shift = 0) {
  size_t both = 0, either = 0;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      bool found = rgba[(static_cast<size_t>(y) * W + x) * 4 + 3] >= 128;
      bool truth = inside_person(x - shift, y, W, H);
      both += found && truth;
      either += found || truth;
    }
  return either ? static_cast<double>(both) / either : 0;
}

TEST(BackgroundCompositing, RemovedBackgroundMatchesTheTrueOutline) {
  const uint32_t W = 640, H = 360, sw = 480, sh = 270;
  for (const char* kind : {"nhwc", "nchw"}) {
    auto finder = load_finder(kind);
    MaskState state;
    std::vector<uint8_t> out;
    for (int shift : {0, 12}) {  // the second frame moves: the steadied mask still follows
      auto frame = person_frame(W, H, shift);
      auto probs = run_person_finder(finder, frame);
      ASSERT_TRUE(probs) << probs.error();
      auto mask = refine_mask(frame, *probs, finder.width, finder.height, sw, sh, state);
      ASSERT_EQ(mask.size(), size_t{sw} * sh);
      composite_frame(frame, mask, sw, sh, {BackgroundMode::Remove}, nullptr, out, 3);
      ASSERT_EQ(out.size(), size_t{W} * H * 4);
      EXPECT_GT(alpha_iou(out, W, H, shift), 0.93) << kind << " shift " << shift;
      // RGB passes through untouched in every pixel.
      for (size_t i = 0; i < size_t{W} * H; i += 997)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out[i * 4 + c], frame.pixels[i * 3 + c]);
    }
    EXPECT_EQ(state.size(), size_t{sw} * sh) << "the state holds the last frame's smoothed probabilities";
  }
}

TEST(BackgroundCompositing, EveryModeKeepsThePersonAndChangesOnlyTheBackground) {
  const uint32_t W = 640, H = 360, sw = 480, sh = 270;
  auto finder = load_finder("nhwc");
  auto frame = person_frame(W, H);
  MaskState state;
  auto probs = run_person_finder(finder, frame);
  ASSERT_TRUE(probs);
  auto mask = refine_mask(frame, *probs, 256, 256, sw, sh, state);
  auto blurred = blur_background(frame, 16);

  RgbFrame fill;
  fill.width = W, fill.height = H;
  fill.pixels.assign(size_t{W} * H * 3, 0);
  for (size_t i = 0; i < size_t{W} * H; ++i) fill.pixels[i * 3 + 2] = 250;

  auto at = [&](const std::vector<uint8_t>& px, uint32_t x, uint32_t y, int c) { return px[(y * W + x) * 3 + c]; };
  // Deep inside the person (the chest) and deep inside the background (a side).
  const uint32_t px = 320, py = 300, bx = 40, by = 100;
  for (uint32_t threads : {1u, 4u}) {
    std::vector<uint8_t> blur, studio, replace;
    composite_frame(frame, mask, sw, sh, {BackgroundMode::Blur}, &blurred, blur, threads);
    composite_frame(frame, mask, sw, sh, {BackgroundMode::Studio}, &blurred, studio, threads);
    composite_frame(frame, mask, sw, sh, {BackgroundMode::Replace, &fill}, nullptr, replace, threads);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(at(blur, px, py, c), at(frame.pixels, px, py, c), 2) << "blur keeps the person";
      EXPECT_NEAR(at(replace, px, py, c), at(frame.pixels, px, py, c), 2) << "replace keeps the person";
      EXPECT_NEAR(at(studio, px, py, c), std::min(at(frame.pixels, px, py, c) * 1.04 + 6, 255.0), 2) << "studio lifts";
    }
    EXPECT_EQ(at(replace, bx, by, 2), 250) << "replace fills the background";
    EXPECT_EQ(at(replace, bx, by, 0), 0);
    // The checkerboard's red steps by 50 every 8 pixels; blurred it is nearly flat.
    int step = std::abs(at(blur, bx, by, 0) - at(blur, bx + 8, by, 0));
    EXPECT_LT(step, 12) << "the background is smoothed";
    EXPECT_LT(at(studio, 4, 4, 1) + 0.0, at(blur, 4, 4, 1) * 0.5 + 2) << "studio darkens the corners";
  }
}

}  // namespace
}  // namespace kavra::background
