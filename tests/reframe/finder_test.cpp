#include <gtest/gtest.h>

#include <cmath>

#include "ai/onnx_session.hpp"
#include "log/log.hpp"
#include "util/atomic_write.hpp"
#include "reframe/onnx.hpp"
#include "reframe/reframe_fixtures.hpp"

namespace kavra::reframe {
namespace {

using namespace testing;

// Red grows by 10 per column and green by 10 per row, so a sampled value reveals its position. The
// byte wraps: column 25 holds 250, column 26 holds 4.
RgbFrame ramp_frame(uint32_t w, uint32_t h) {
  RgbFrame f;
  f.width = w;
  f.height = h;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) f.pixels.insert(f.pixels.end(), {uint8_t(x * 10), uint8_t(y * 10), uint8_t(7)});
  return f;
}

TEST(SampleBilinear, ClampsToTheFrameAndBlendsNeighbours) {
  RgbFrame f = ramp_frame(4, 3);
  struct Case {
    double x, y;
    int channel;
    float expected;
  } cases[] = {
      {0, 0, 0, 0},          // pixel (0, 0) exactly
      {-5, 2.5, 0, 0},       // left of the frame: column 0
      {4 + 3, 0, 0, 30},     // right of it: column W - 1
      {1.25, 0, 0, 12.5},    // 0.75 of pixel 1 and 0.25 of pixel 2
      {0, 1.5, 1, 15},       // between rows
      {2, 99, 1, 20},        // below: the last row
      {3, 1, 2, 7},          // the third channel
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(sample_bilinear(f, c.x, c.y, c.channel), c.expected) << c.x << "," << c.y;
}

// Outputs of a finder with one anchor per stride-32 cell, every other output empty.
FinderOutputs one_stride(std::vector<float> cls, std::vector<float> obj, std::vector<float> bbox, std::vector<float> kps) {
  // The decoder asks for every stride's outputs by name, so strides 8 and 16 must exist even with
  // no anchors. Per anchor, cls and obj hold 1 value, bbox 4 and kps 10.
  FinderOutputs o;
  for (int s : {8, 16})
    for (const char* p : {"cls", "obj", "bbox", "kps"}) o[std::string(p) + "_" + std::to_string(s)] = {};
  o["cls_32"] = std::move(cls);
  o["obj_32"] = std::move(obj);
  o["bbox_32"] = std::move(bbox);
  o["kps_32"] = std::move(kps);
  return o;
}

TEST(FaceFinderDecode, ScoresThresholdAndScale) {
  FinderInput input{64, 64, 1.0f};  // two columns at stride 32
  struct Case {
    float cls, obj;
    bool kept;
  } cases[] = {
      {0.49f, 1.0f, true},   // sqrt(0.49) = 0.7: equal to the threshold stays
      {1.0f, 0.48f, false},  // about 0.693
      {2.0f, 0.9f, true},    // above 1 counts as 1
      {-1.0f, 1.0f, false},  // below 0 counts as 0
  };
  for (const auto& c : cases) {
    // The score is sqrt(cls × obj) with both factors held to 0..1. Zero offsets give a plain box
    // of one stride, so only the score decides whether the face is kept.
    auto faces = decode_faces(one_stride({c.cls}, {c.obj}, {0, 0, 0, 0}, std::vector<float>(10, 0)), input, 0.7f, 0.3f);
    ASSERT_TRUE(faces) << faces.error();
    EXPECT_EQ(faces->size(), c.kept ? 1u : 0u) << c.cls << " " << c.obj;
  }
  // Anchor 3 sits in column 1, row 1; with s = 0.5 every coordinate doubles back.
  std::vector<float> cls{0, 0, 0, 1}, bbox(16, 0), kps(40, 0);
  // Anchor 3 starts at 3 × 4 = 12 in bbox and at 3 × 10 = 30 in kps. The centre is (column +
  // offset) × stride.
  bbox[12] = 0.5f;                 // centre x offset
  // Sizes are logarithms of strides: exp(log 2) × 32 = 64. The height entry stays 0, which means
  // exp(0) × 32 = 32.
  bbox[14] = std::log(2.0f);       // width 2 strides
  kps[30 + 6] = 0.25f;             // right mouth corner x
  auto faces = decode_faces(one_stride(cls, cls, bbox, kps), {64, 64, 0.5f}, 0.7f, 0.3f);
  ASSERT_TRUE(faces && faces->size() == 1);
  const DetectedFace& f = faces->front();
  EXPECT_FLOAT_EQ(f.w, 128);           // 64 input pixels, doubled
  EXPECT_FLOAT_EQ(f.x, (48 - 32) * 2); // centre 1.5 × 32 = 48
  EXPECT_FLOAT_EQ(f.y, (32 - 16) * 2);
  EXPECT_FLOAT_EQ(f.landmarks[3].x, 1.25f * 32 * 2);
  EXPECT_FLOAT_EQ(f.landmarks[3].y, 32 * 2);
}

TEST(FaceFinderDecode, SuppressesOverlapAboveTheThreshold) {
  // Two faces of 10 × 10 side by side; shifting the second changes their IoU.
  auto pair_iou = [](float shift) {
    // Both boxes share their top edge, so the overlap is (10 - d) × 10 and the union 200 minus
    // that.
    DetectedFace a, b;
    a.w = a.h = b.w = b.h = 10;
    b.x = shift;
    return face_iou(a, b);
  };
  // IoU = (10 - d) / (10 + d): 0.3 at d = 70/13, 0.31 a little closer.
  EXPECT_NEAR(pair_iou(70.0f / 13), 0.30f, 1e-5);
  std::vector<float> cls{0.9f, 1.0f}, bbox(8, 0), kps(20, 0);
  // The extra 1e-4 puts the first pair just under 0.3, so rounding can't decide the case; the
  // second pair overlaps by 0.31 and loses its weaker face.
  for (auto [shift, kept] : {std::pair{70.0f / 13 + 1e-4f, 2u}, {6.9f / 1.31f, 1u}}) {
    // Columns 0 and 1 at stride 32 are 32 apart; move the second box back by its bbox offset.
    bbox[4] = (shift - 32) / 32;
    // Entries 2, 3, 6 and 7 are the widths and heights of both anchors: exp(log(10 / 32)) × 32 =
    // 10 pixels.
    bbox[2] = bbox[3] = bbox[6] = bbox[7] = std::log(10.0f / 32);
    auto faces = decode_faces(one_stride(cls, {1, 1}, bbox, kps), {64, 32, 1}, 0.7f, 0.3f);
    ASSERT_TRUE(faces);
    EXPECT_EQ(faces->size(), kept) << "shift " << shift << " iou " << pair_iou(shift);
    // The stronger face is the second anchor, so this also shows that the result is ordered by
    // score, not by anchor.
    EXPECT_FLOAT_EQ(faces->front().score, 1.0f) << "the stronger face comes first and stays";
  }
}

TEST(FaceFinderDecode, BrokenPacksAreRefusedWithASentence) {
  FinderOutputs missing = one_stride({1}, {1}, {0, 0, 0, 0}, std::vector<float>(10, 0));
  missing.erase("cls_16");
  EXPECT_EQ(decode_faces(missing, {64, 64, 1}, 0.7f, 0.3f).error(), "The face finder AI pack is missing output cls_16.");
  // A bbox list of 2 values where one anchor needs 4, then a kps list of 1 where it needs 10: a
  // wrong length must end in an error before anything is read past the end.
  EXPECT_EQ(decode_faces(one_stride({1}, {1}, {0, 0}, std::vector<float>(10, 0)), {64, 64, 1}, 0.7f, 0.3f).error(),
            kBrokenFaceFinder);
  EXPECT_EQ(decode_faces(one_stride({1}, {1}, {0, 0, 0, 0}, {0}), {64, 64, 1}, 0.7f, 0.3f).error(), kBrokenFaceFinder);
  // A model of the wrong form is refused when the finder is made, before any picture reaches it.
  auto narrow = ai::load_session(standin_model("finder-narrow"));
  ASSERT_TRUE(narrow) << narrow.error();
  EXPECT_EQ(make_face_finder(std::move(*narrow), 0.7f, 0.3f).error(), kBrokenFaceFinder);
}

TEST(FaceFinderInput, PadsAFreeSizeAndScalesDownToAFixedOne) {
  RgbFrame white;
  white.width = 640;
  white.height = 360;
  white.pixels.assign(640 * 360 * 3, 255);
  white.pixels[2] = 9;  // blue of pixel (0, 0) goes to plane 0

  // Without a fixed size each side is padded up to a multiple of 32: 640 is one already, 360
  // becomes 12 × 32 = 384.
  FinderInput flexible = finder_input_size(std::nullopt, 640, 360);
  EXPECT_EQ(flexible.width, 640u);
  EXPECT_EQ(flexible.height, 384u);
  EXPECT_EQ(flexible.scale, 1.0f);
  auto tensor = finder_input_tensor(white, flexible);
  EXPECT_EQ(tensor[0], 9);
  EXPECT_EQ(tensor[359 * 640 + 5], 255);
  EXPECT_EQ(tensor[360 * 640 + 5], 0) << "rows below the frame stay zero";

  // The tighter side sets the scale: min(320 / 640, 320 / 360) = 0.5, which leaves 360 × 0.5 = 180
  // rows of picture.
  FinderInput fixed = finder_input_size(std::pair{320u, 320u}, 640, 360);
  EXPECT_EQ(fixed.scale, 0.5f);
  tensor = finder_input_tensor(white, fixed);
  EXPECT_EQ(tensor[179 * 320 + 319], 255);
  EXPECT_EQ(tensor[180 * 320 + 5], 0) << "the picture fills the top 320 × 180";

  // A model with a free input size sees the padded 640 × 384 input: the
  // stand-in scores each 32 × 32 cell by its brightness, so the last row of
  // cells (8 white rows of 32) scores 0.25 and keeps its pixel position.
  auto session = ai::load_session(standin_model("finder-flex"));
  ASSERT_TRUE(session) << session.error();
  // The threshold of 0.2 lies under the 0.25 of the partly white last row, so all 20 × 12 cells
  // must come back.
  auto finder = make_face_finder(std::move(*session), 0.2f, 0.3f);
  ASSERT_TRUE(finder) << finder.error();
  EXPECT_FALSE(finder->fixed_size);
  auto faces = detect_faces(*finder, white);
  ASSERT_TRUE(faces) << faces.error();
  EXPECT_EQ(faces->size(), 20u * 12);
  float lowest = 0;
  for (const auto& f : *faces) lowest = std::max(lowest, f.y + f.h / 2);
  EXPECT_FLOAT_EQ(lowest, 11 * 32);
}

class RealFaceFinder : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the tests may
  // dereference `finder_` without a check.
  void SetUp() override {
    auto model = test::shared_model("face_detection_yunet_2023mar.onnx");
    if (!model) GTEST_SKIP() << test::shared_missing("face_detection_yunet_2023mar.onnx");
    REFRAME_NEEDS(astronaut_photo(), "the shared face photo");
    auto session = ai::load_session(*model);
    ASSERT_TRUE(session) << session.error();
    auto made = make_face_finder(std::move(*session), 0.7f, 0.3f);
    ASSERT_TRUE(made) << made.error();
    finder_ = std::move(*made);
  }
  static bool inside(const DetectedFace& f) {
    for (const auto& p : f.landmarks)
      if (p.x < f.x || p.x > f.x + f.w || p.y < f.y || p.y > f.y + f.h) return false;
    return true;
  }
  // Empty until a model loads: an empty session can't be released before the
  // runtime library is loaded.
  std::optional<FaceFinder> finder_;
};

TEST_F(RealFaceFinder, FindsTheOneFaceOfThePhoto) {
  ASSERT_EQ(finder_->fixed_size, (std::pair{320u, 320u}));
  auto faces = detect_faces(*finder_, rgb_frame(astronaut_photo(), 512, 512, "null"));
  ASSERT_TRUE(faces) << faces.error();
  ASSERT_EQ(faces->size(), 1u);
  EXPECT_GE(faces->front().score, 0.8f);
  EXPECT_TRUE(inside(faces->front()));
}

TEST_F(RealFaceFinder, FindsEachOfTwoCopiesOnceInAWideFrame) {
  // Two 320 × 320 copies side by side, with 20 rows of padding above and below, make exactly 640 ×
  // 360.
  auto frame = rgb_frame(astronaut_photo(), 640, 360,
                         "scale=320:320,split[a][b];[a][b]hstack,pad=640:360:0:20");
  auto faces = detect_faces(*finder_, frame);
  ASSERT_TRUE(faces) << faces.error();
  ASSERT_EQ(faces->size(), 2u);
  const auto& left = (*faces)[0].x < (*faces)[1].x ? (*faces)[0] : (*faces)[1];
  const auto& right = (*faces)[0].x < (*faces)[1].x ? (*faces)[1] : (*faces)[0];
  EXPECT_LT(left.x + left.w, 320);
  EXPECT_GT(right.x, 320);
  EXPECT_NEAR(right.x - left.x, 320, 4) << "the same face, 320 pixels apart";
  EXPECT_TRUE(inside(left));
  EXPECT_TRUE(inside(right));
}

}  // namespace
}  // namespace kavra::reframe

namespace kavra::reframe {
namespace {

using namespace testing;

TEST_F(RealFaceFinder, LogsEachRuntimeWarningOncePerSession) {
  test::TempDir logs;
  ASSERT_TRUE(log::init(logs.path(), "reframe.log"));
  // A session of its own, loaded after the log is open, because warnings are counted per session.
  // The fixture has already skipped the test if the model is missing.
  auto session = ai::load_session(*test::shared_model("face_detection_yunet_2023mar.onnx"));
  ASSERT_TRUE(session) << session.error();
  auto finder = make_face_finder(std::move(*session), 0.7f, 0.3f);
  ASSERT_TRUE(finder);
  RgbFrame grey;
  grey.width = 64;
  grey.height = 48;
  grey.pixels.assign(64 * 48 * 3, 128);
  // Five runs tell the two behaviours apart: 12 warnings repeated on each run would make 60 lines.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(detect_faces(*finder, grey));
  log::shutdown();
  std::string text = read_file(logs / "reframe.log").value_or("");
  size_t warnings = 0;
  const std::string mismatch = "does not match actual shape";
  for (size_t at = text.find(mismatch); at != std::string::npos; at = text.find(mismatch, at + 1)) ++warnings;
  // 12 outputs whose declared shape the model does not keep: one line each, not 12 per run.
  EXPECT_GT(warnings, 0u);
  EXPECT_LE(warnings, 12u);
}

TEST(FaceMatcher, AlignsTheFaceToTheTemplateAndAnswersAUnitVector) {
  RgbFrame frame = ramp_frame(112, 112);
  DetectedFace exact;
  const float tpl[5][2] = {{38.2946f, 51.6963f}, {73.5318f, 51.5014f}, {56.0252f, 71.7366f}, {41.5493f, 92.3655f},
                           {70.7299f, 92.2041f}};
  for (int k = 0; k < 5; ++k) exact.landmarks[k] = {tpl[k][0], tpl[k][1]};
  auto crop = aligned_face_crop(frame, exact);
  ASSERT_EQ(crop.size(), 3u * 112 * 112);
  // Landmarks equal to the template need no turn or scaling, so the crop repeats the frame, red
  // plane first. The ramp climbs 10 per pixel, so 0.05 allows a shift of 0.005 pixels; the probes
  // keep away from the columns where the byte wraps.
  for (auto [i, j] : {std::pair{0, 0}, {10, 20}, {60, 15}})
    EXPECT_NEAR(crop[i * 112 + j], sample_bilinear(frame, j, i, 0), 0.05) << "a template face is copied as it is";

  // The same face turned by 90 degrees comes out upright.
  RgbFrame turned = frame;
  // Source pixel (sx, sy) lands at (111 - sy, sx). The landmarks below go through the same
  // mapping; otherwise they would no longer lie on the turned face.
  for (uint32_t y = 0; y < 112; ++y)
    for (uint32_t x = 0; x < 112; ++x)
      for (int c = 0; c < 3; ++c) turned.pixels[(y * 112 + x) * 3 + c] = frame.pixels[((111 - x) * 112 + y) * 3 + c];
  DetectedFace rotated;
  for (int k = 0; k < 5; ++k) rotated.landmarks[k] = {111 - tpl[k][1], tpl[k][0]};
  auto upright = aligned_face_crop(turned, rotated);
  EXPECT_NEAR(upright[30 * 112 + 40], crop[30 * 112 + 40], 0.5);
  EXPECT_NEAR(upright[112 * 112 + 70 * 112 + 60], crop[112 * 112 + 70 * 112 + 60], 0.5);

  auto matcher = ai::load_session(standin_model("matcher"));
  ASSERT_TRUE(matcher) << matcher.error();
  auto v = face_embedding(*matcher, frame, exact);
  ASSERT_TRUE(v) << v.error();
  ASSERT_EQ(v->size(), 128u);
  float norm = 0;
  for (float x : *v) norm += x * x;
  EXPECT_NEAR(norm, 1.0f, 1e-5);
  // A zero vector has no direction; dividing by its length would give NaN, which this comparison
  // would catch.
  std::vector<float> zeros(4, 0.0f);
  normalise(zeros);
  EXPECT_EQ(zeros, std::vector<float>(4, 0.0f));
}

}  // namespace
}  // namespace kavra::reframe

namespace kavra::reframe {
namespace {

TEST(FaceFinderInput, ScaledInputMatchesTheSampler) {
  RgbFrame frame = ramp_frame(20, 14);
  // Scrambled bytes make neighbours differ widely, so a sample taken slightly off its place shows
  // up, which a smooth ramp could hide.
  for (size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<uint8_t>(i * 37 % 251);
  FinderInput in = finder_input_size(std::pair{8u, 8u}, 20, 14);
  auto tensor = finder_input_tensor(frame, in);
  const size_t plane = 64;
  // The scale is min(8 / 20, 8 / 14) = 0.4, so input column 1 reads source column 2.5. Only the 5
  // whole rows of 14 × 0.4 = 5.6 are compared. `2 - c` turns the RGB channel into the BGR plane.
  for (uint32_t r = 0; r < 5; ++r)
    for (uint32_t i = 0; i < 8; ++i)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(tensor[(2 - c) * plane + r * 8 + i], sample_bilinear(frame, i / in.scale, r / in.scale, c), 1e-3);
}

}  // namespace
}  // namespace kavra::reframe
