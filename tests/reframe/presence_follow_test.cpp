// Face shares and object following through serve mode, on clips made with FFmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "media/media_fixtures.hpp"
#include "reframe/follow.hpp"
#include "reframe/presence.hpp"
#include "reframe/reframe_fixtures.hpp"
#include "support/serve_process.hpp"

namespace kavra::reframe {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST(FacePresenceSampling, TimesSizesAndTheSmallestFace) {
  // The span is cut into four equal parts and each is sampled in its middle: parts of 1 s from 10
  // give 10.5, 11.5 and so on. No sample falls on a span's edge, where the picture may change.
  EXPECT_EQ(presence_sample_times(10, 14), (std::array<double, 4>{10.5, 11.5, 12.5, 13.5}));
  EXPECT_EQ(presence_frame_height(1920, 1080), 180u);
  // Frames are 320 wide and their height is even: 320 × 1920 / 1080 = 568.9 becomes 568. An
  // unknown width falls back to 320, and a very flat picture still gets 2 rows.
  EXPECT_EQ(presence_frame_height(1080, 1920), 568u);
  EXPECT_EQ(presence_frame_height(0, 1), 320u);
  EXPECT_EQ(presence_frame_height(4000, 1), 2u);
  EXPECT_TRUE(presence_picture_fits(1920, 1080));
  EXPECT_TRUE(presence_picture_fits(1080, 1920));
  EXPECT_TRUE(presence_picture_fits(320, 1280));
  EXPECT_FALSE(presence_picture_fits(320, 1290));     // a sample frame taller than four widths
  EXPECT_FALSE(presence_picture_fits(8, 60000));
  // The proportions are fine here and in the next line, so it is the sheer size that is refused.
  EXPECT_FALSE(presence_picture_fits(60000, 60000));
  EXPECT_FALSE(presence_picture_fits(16385, 9000));
  // A face counts from 6% of the sample frame's width: 0.06 × 320 = 19.2, so 19 is too small and
  // exactly 19.2 is enough.
  auto face_of = [](float w) { return std::vector<DetectedFace>{DetectedFace{.w = w}}; };
  EXPECT_FALSE(shows_a_face(face_of(19.0f)));
  EXPECT_FALSE(shows_a_face({}));
  EXPECT_TRUE(shows_a_face(face_of(20.0f)));
  EXPECT_TRUE(shows_a_face(face_of(0.06f * 320.0f)));
}

TEST(ObjectFollowGeometry, BoxGridAndRadius) {
  EXPECT_EQ(follow_frame_height(1920, 1080), 270.0);
  // 480 × 1920 / 1080 = 853.3 becomes the even 854. An unknown size gives 480, and the flattest
  // picture still gets 8 rows.
  EXPECT_EQ(follow_frame_height(1080, 1920), 854.0);
  EXPECT_EQ(follow_frame_height(0, 0), 480.0);
  EXPECT_EQ(follow_frame_height(4000, 10), 8.0);

  // On a 480 × 270 frame the shares become pixels: 0.25 × 480 = 120 and 0.2 × 270 = 54. Every
  // second pixel in both directions is compared, 24 × 27 in all. The radius is half the longer
  // side, rounded down: 54 gives 27, and 135 below gives 67.
  FollowGeometry g = follow_geometry({0.25, 0.5, 0.1, 0.2}, 270);
  EXPECT_EQ(g.tw, 48);
  EXPECT_EQ(g.th, 54);
  EXPECT_EQ(g.x0, 120);
  EXPECT_EQ(g.y0, 135);
  EXPECT_EQ(g.step, 2);
  EXPECT_EQ(g.offsets.size(), 24u * 27u);
  EXPECT_EQ(g.radius, 27);
  // A sliver is widened to four pixels; a box past the right edge is moved in.
  FollowGeometry edge = follow_geometry({0.999, -0.5, 0.001, 0.5}, 270);
  EXPECT_EQ(edge.tw, 4);
  EXPECT_EQ(edge.x0, 476);
  EXPECT_EQ(edge.y0, 0);
  EXPECT_EQ(edge.radius, 67);
}

TEST(ObjectFollowGeometry, AUniformPatchNeverMatches) {
  std::vector<uint8_t> grey(480 * 270, 90);
  ObjectFollower follower(follow_geometry({0.4, 0.4, 0.1, 0.1}, 270), 270, grey);
  // Even the very same frame is a miss: one flat grey has no texture that could tell one place
  // from another.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(follower.step(grey));
  EXPECT_EQ(follower.misses(), 5);
}

// `models` is where the server looks for its models. Emptying it after each test lets the test for
// a missing face finder hold in whatever order the tests run.
class ServedFaceAndObject : public test::ServedSuite<ServedFaceAndObject> {
 protected:
  // The server lives for the whole suite: packs a test installs go with the test.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(models(), ec);
  }

  static fs::path models() {
    return server_->root() / "data" / "com.razozadud.kavra.rozovav" / "models" / "reframe";
  }
};

// 8 s at 1280 × 720: the photo (its face about 30 pixels wide at 320) for 4 s, then only the canvas.
fs::path face_then_empty_clip() {
  // The looped photo has no end of its own, so `-t 8` sets the length. The offsets 290 and 10
  // centre the 700-pixel photo in 1280 × 720.
  return media::testing::shared_media(
      "face-then-empty.mp4",
      {"-loop", "1", "-framerate", "10", "-i", astronaut_photo().string(), "-filter_complex",
       "color=c=0x405060:s=1280x720:r=10:d=8[bg];[0:v]scale=700:700[p];"
       "[bg][p]overlay=290:10:enable='lt(t,4)':shortest=0,format=yuv420p[v]",
       "-map", "[v]", "-t", "8", "-c:v", "libx264", "-preset", "veryfast"});
}

TEST_F(ServedFaceAndObject, FaceSharesOfSpans) {
  REFRAME_NEEDS(astronaut_photo(), "the shared face photo");
  auto yunet = test::shared_model("face_detection_yunet_2023mar.onnx");
  if (!yunet) GTEST_SKIP() << test::shared_missing("face_detection_yunet_2023mar.onnx");
  fs::path clip = face_then_empty_clip();
  fs::path sound = media::testing::shared_media("tone-only.m4a", {"-f", "lavfi", "-i", "sine=f=440:d=2", "-c:a", "aac"});

  // Must come before the model is copied in. Even an empty list of spans is refused without the
  // face finder; with it, the same request further down gives an empty list.
  auto missing = server_->call("face_presence", {{"path", clip.string()}, {"spans", Json::array()}});
  EXPECT_EQ(missing.body, "The face finder isn't installed.");

  fs::create_directories(models());
  fs::copy_file(*yunet, models() / "face_detection_yunet_2023mar.onnx", fs::copy_options::overwrite_existing);
  auto events = server_->events();
  ASSERT_TRUE(events->open());
  // The third span is sampled at 2.5, 3.5, 4.5 and 5.5 s; the photo is gone from 4 s on, so two of
  // four show a face: 0.5.
  auto shares = server_->call("face_presence", {{"path", clip.string()}, {"spans", {{0, 4}, {4, 8}, {2, 6}}}});
  ASSERT_EQ(shares.status, 200) << shares.body.dump();
  EXPECT_EQ(shares.body, (Json{1.0, 0.0, 0.5}));

  auto two = server_->call("face_presence", {{"path", clip.string()}, {"spans", {{0, 1}, {5, 6}}}});
  EXPECT_EQ(two.body, (Json{1.0, 0.0}));
  // Events from the first call: three spans; then the second's two.
  for (int i = 0; i < 50 && events->payloads("faces://progress").size() < 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto progress = events->payloads("faces://progress");
  ASSERT_EQ(progress.size(), 5u);
  // Each call counts from zero over its own spans: after the first of two, 50 percent. The first
  // call's three events hold places 0 to 2.
  EXPECT_DOUBLE_EQ(progress[3]["percent"].get<double>(), 50.0);
  EXPECT_DOUBLE_EQ(progress[4]["percent"].get<double>(), 100.0);

  EXPECT_EQ(server_->call("face_presence", {{"path", clip.string()}, {"spans", Json::array()}}).body, Json::array());
  auto no_picture = server_->call("face_presence", {{"path", sound.string()}, {"spans", {{0, 1}}}});
  EXPECT_EQ(no_picture.status, 400);
  EXPECT_EQ(no_picture.body, "This file has no picture.");
}

// A short FFV1 clip in Matroska whose header claims `width` × `height`: FFV1
// takes its picture size from the container, so FFprobe reports the claim.
fs::path claimed_picture(const fs::path& folder, uint16_t width, uint16_t height) {
  const fs::path made = folder / "made.mkv", out = folder / ("claims-" + std::to_string(width) + "x" +
                                                             std::to_string(height) + ".mkv");
  media::testing::make_media(made, {"-f", "lavfi", "-i", "testsrc2=s=320x480:r=10:d=1", "-c:v", "ffv1"});
  std::ifstream in(made, std::ios::binary);
  // The whole file is needed in memory because the size fields are searched for by their bytes.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // PixelWidth (0xB0) and PixelHeight (0xBA), each two bytes long.
  for (auto [tag, was, now] : {std::tuple{'\xB0', 320, width}, std::tuple{'\xBA', 480, height}}) {
    // The tag, then 0x82 for a length of two bytes, then the value with its high byte first: 320
    // is 0x01 0x40. Searching for tag, length and old value together keeps a stray tag byte from
    // matching.
    const std::string field{tag, '\x82', static_cast<char>(was >> 8), static_cast<char>(was & 0xFF)};
    size_t at = bytes.find(field);
    // An empty path tells the caller that the header isn't laid out as expected; the test asserts
    // on it.
    if (at == std::string::npos) return {};
    // Overwrites in place with the same number of bytes, so no length or position stored elsewhere
    // in the file changes.
    bytes[at + 2] = static_cast<char>(now >> 8);
    bytes[at + 3] = static_cast<char>(now & 0xFF);
  }
  std::ofstream(out, std::ios::binary) << bytes;
  return out;
}

// Peak resident memory of a process, in kB.
long peak_kb(pid_t pid) {
  // Linux lists the peak as `VmHWM:` followed by spaces, a number and `kB`; `stol` skips the
  // spaces and stops at the unit. A process that can't be read gives -1.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

TEST_F(ServedFaceAndObject, RefusesAHugeOrSliverPictureWithoutGrabbingIt) {
  auto yunet = test::shared_model("face_detection_yunet_2023mar.onnx");
  if (!yunet) GTEST_SKIP() << test::shared_missing("face_detection_yunet_2023mar.onnx");
  fs::create_directories(models());
  fs::copy_file(*yunet, models() / "face_detection_yunet_2023mar.onnx", fs::copy_options::overwrite_existing);
  test::TempDir dir;
  // 60,000 × 60,000 is more than FFmpeg itself will open; 8 × 60,000 it opens,
  // and its 320-wide sample frame would be 2.4 million rows (2.3 GB a grab).
  const fs::path huge = claimed_picture(dir.path(), 60000, 60000), sliver = claimed_picture(dir.path(), 8, 60000);
  ASSERT_FALSE(huge.empty());
  ASSERT_FALSE(sliver.empty());
  // Taken after the clips are made and before the first request. The peak never falls, so the
  // difference is what the two requests added; the limit of 256 × 1024 kB is 256 MiB.
  const long before = peak_kb(server_->pid());
  auto a = server_->call("face_presence", {{"path", huge.string()}, {"spans", {{0, 1}}}});
  EXPECT_EQ(a.status, 400);
  EXPECT_TRUE(a.body.get<std::string>().starts_with("That file doesn't look like a video or audio file")) << a.body;
  auto b = server_->call("face_presence", {{"path", sliver.string()}, {"spans", {{0, 1}, {0.2, 0.8}}}});
  EXPECT_EQ(b.status, 400);
  EXPECT_EQ(b.body, kPictureTooLarge);
  EXPECT_LT(peak_kb(server_->pid()) - before, 256 * 1024) << "the server's peak memory grew";
}

// 10 s at 960 × 540: a 96-pixel patch of the test pattern glides right at
// 120 pixels a second (and down at 15) over a plain canvas and leaves it at about 7.2 s.
fs::path gliding_patch_clip() {
  fs::path patch = media::testing::shared_media(
      "pattern-patch.png", {"-f", "lavfi", "-i", "testsrc2=s=192x192", "-frames:v", "1", "-vf", "crop=96:96:48:48"});
  return media::testing::shared_media(
      "gliding-patch.mp4",
      {"-loop", "1", "-framerate", "10", "-i", patch.string(), "-filter_complex",
       "color=c=0x707070:s=960x540:r=10:d=10[bg];[bg][0:v]overlay=x='100+120*t':y='200+15*t':shortest=1,"
       "format=yuv420p[v]",
       "-map", "[v]", "-t", "10", "-c:v", "libx264", "-preset", "veryfast", "-crf", "16"});
}

TEST_F(ServedFaceAndObject, FollowsAGlidingPatchUntilItLeaves) {
  fs::path clip = gliding_patch_clip();
  auto events = server_->events();
  ASSERT_TRUE(events->open());
  // The follower gets the patch's exact place at 0 s as shares of the picture, so any later error
  // comes from the following itself.
  Json rect{{"x", 100.0 / 960}, {"y", 200.0 / 540}, {"w", 96.0 / 960}, {"h", 96.0 / 540}};
  auto r = server_->call("track_object", {{"path", clip.string()}, {"from", 0}, {"to", 10}, {"width", 960},
                                          {"height", 540}, {"rect", rect}});
  ASSERT_EQ(r.status, 200) << r.body.dump();
  const Json& boxes = r.body;
  ASSERT_GT(boxes.size(), 50u);
  EXPECT_EQ(boxes[0], (Json{{"t", 0.0}, {"x", 50.0 / 480}, {"y", 100.0 / 270}, {"w", 0.1}, {"h", 48.0 / 270}, {"score", 1.0}}));
  for (const auto& b : boxes) {
    double t = b["t"];
    if (t > 6.1) continue;  // from here the patch runs out of the picture
    // The search runs on a frame 480 wide, half the clip's size, so 120 pixels a second become 60
    // and 15 become 7.5. The width stays as given: the follower moves the box but doesn't resize
    // it.
    EXPECT_NEAR(b["x"].get<double>() * 480, 50 + 60 * t, 2.0) << b.dump();
    EXPECT_NEAR(b["y"].get<double>() * 270, 100 + 7.5 * t, 2.0) << b.dump();
    EXPECT_EQ(b["w"], 0.1);
  }
  // Gone at about 7.2 s: five misses later the follow is over.
  EXPECT_LT(boxes.back()["t"].get<double>(), 7.5);
  for (int i = 0; i < 50 && events->payloads("reframe://track").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto progress = events->payloads("reframe://track");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front()["percent"], 1);
  // Strictly rising, so a percentage is sent once and not for each frame. The follow ends at about
  // 7.5 of 10 s, so the last value stays under 80 and doesn't jump to the end.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i]["percent"], progress[i - 1]["percent"]);
  EXPECT_LE(progress.back()["percent"].get<int>(), 99);
  EXPECT_LT(progress.back()["percent"].get<int>(), 80);
}

TEST_F(ServedFaceAndObject, RefusesWhatItCannotFollow) {
  fs::path clip = gliding_patch_clip();
  Json base{{"path", clip.string()}, {"from", 0}, {"to", 1}, {"width", 960}, {"height", 540}, {"rect", {0.1, 0.1, 0.1, 0.1}}};
  Json huge = base;
  // The height fits 32 unsigned bits, but scaled to a width of 480 it would be 1.92 trillion rows,
  // far more than 32 bits hold.
  huge["width"] = 1;
  huge["height"] = 4000000000u;
  EXPECT_EQ(server_->call("track_object", huge).body, "We couldn't read the video.");
  Json three = base;
  three["rect"] = {0.1, 0.1, 0.1};
  auto bad = server_->call("track_object", three);
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.get<std::string>().find("invalid args `rect`"), std::string::npos) << bad.body;
  Json late = base;
  // The clip is 10 s long, so no frame can be read from 60 s on: an error, not an empty list.
  late["from"] = 60;
  late["to"] = 61;
  EXPECT_EQ(server_->call("track_object", late).body, "We couldn't read any frames from this video.");
  // `to` before `from` still follows a tenth of a second.
  Json backwards = base;
  backwards["from"] = 2;
  backwards["to"] = 1;
  auto one = server_->call("track_object", backwards);
  ASSERT_EQ(one.status, 200) << one.body.dump();
  EXPECT_LE(one.body.size(), 2u);
}

}  // namespace
}  // namespace kavra::reframe
