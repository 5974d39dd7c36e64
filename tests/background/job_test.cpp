// Background renders through the dispatcher, on generated clips: a red square
// (the stand-in finder's "person") moving over a test picture whose red is
// kept low, with and without sound, and a phone clip tagged with a quarter turn.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "background/job.hpp"
#include "background_fixtures.hpp"
#include "ipc/dispatcher.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_fixtures.hpp"
#include "media/probe.hpp"
#include "media/readers.hpp"
#include "support/job_events.hpp"
#include "support/shared_files.hpp"
#include "support/temp_home.hpp"

namespace kavra::background {
namespace {

namespace fs = std::filesystem;
using Event = std::pair<std::string, Json>;

ipc::CommandResult call(const std::string& name, Json args = Json::object()) {
  ipc::CommandRequest r;
  r.name = name;
  r.payload = std::move(args);
  return ipc::call_command_blocking(std::move(r));
}

// 2 s at 320 × 240 and 25 fps; the 80 × 80 square's left edge is 40 + 40 t, its top 80.
fs::path square_clip(bool sound) {
  // The colour mixer cuts the test picture's red to 30 %, which leaves the pure red square as the
  // only thing the test finder takes for a person.
  std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2,colorchannelmixer=rr=0.3",
                                "-f", "lavfi", "-i", "color=c=red:s=80x80:r=25:d=2"};
  // The sound must be the third input, because the later mapping names it as 2:a. The inputs also
  // have to come before the filter and mapping options.
  if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=440:d=2"});
  args.insert(args.end(), {"-filter_complex", "[0:v][1:v]overlay=x='40+t*40':y=80,format=yuv420p[v]", "-map", "[v]"});
  if (sound) args.insert(args.end(), {"-map", "2:a", "-c:a", "aac"});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "12", "-t", "2"});
  // The two variants have their own file names, so a silent clip is not mistaken for one with
  // sound.
  return media::testing::shared_media(sound ? "bg-square.mp4" : "bg-square-silent.mp4", args);
}

// A 1920 × 1080 phone clip stored with a quarter turn.
fs::path turned_clip() {
  auto flat = media::testing::shared_media(
      "bg-landscape.mp4",
      {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=10:d=0.3", "-c:v", "libx264", "-preset", "ultrafast", "-t", "0.3"});
  // This FFmpeg writes the turn only when the stream is copied.
  return media::testing::shared_media("bg-turned.mp4",
                                      {"-i", flat.string(), "-c", "copy", "-metadata:s:v:0", "rotate=-90"});
}

// Decodes one frame at t seconds into tightly packed RGB or RGBA. Nothing is scaled, so w and h
// must be the file's real size: 320 × 240 needs 230,400 bytes without alpha and 307,200 with it.
media::RgbFrame frame_at(const fs::path& file, double t, uint32_t w, uint32_t h, bool alpha = false) {
  std::vector<std::string> args{"-hide_banner", "-loglevel", "error"};
  // FFmpeg's own VP9 decoder drops the alpha plane, so libvpx is named instead. The option must
  // stand before -i to choose the decoder of the input.
  if (alpha) args.insert(args.end(), {"-c:v", "libvpx-vp9"});
  args.insert(args.end(), {"-ss", media::format_seconds(t), "-i", file.string(), "-frames:v", "1", "-f", "rawvideo",
                           "-pix_fmt", alpha ? "rgba" : "rgb24", "pipe:1"});
  const size_t bytes = size_t{w} * h * (alpha ? 4 : 3);
  auto out = media::read_ffmpeg_output(args, bytes);
  media::RgbFrame f{w, h, out ? *out : std::vector<uint8_t>{}};
  EXPECT_EQ(f.pixels.size(), bytes) << file;
  return f;
}

// The channels argument must match how the frame was read: 4 for a frame with alpha, where channel
// 3 is the alpha, otherwise 3. The position must lie inside the frame.
int px(const media::RgbFrame& f, uint32_t x, uint32_t y, int c, int channels = 3) {
  return f.pixels[(size_t{y} * f.width + x) * channels + c];
}

// Mean absolute step between horizontal neighbours over a box: how busy it is.
double busyness(const media::RgbFrame& f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  // The x + 1 < x1 test keeps the right-hand neighbour inside the box. The box needs at least two
  // columns and one row, or there is no step to average over.
  double sum = 0;
  int n = 0;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x + 1 < x1; ++x)
      for (int c = 0; c < 3; ++c) sum += std::abs(px(f, x, y, c) - px(f, x + 1, y, c)), ++n;
  return sum / n;
}

// Each test gets a fresh home with the test finder already in the models folder. Tests build a
// request with args, then either call render for a job that should succeed or pair start with
// finish to look at a failure.
class BackgroundJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(models());
    // Copied under the name the renderer looks for, which makes the finder count as installed.
    fs::copy_file(testing::person_finder_model("nhwc"), models() / kFinderFile);
  }
  fs::path models() const { return home_.data() / "models" / "background"; }
  fs::path cache() const { return home_.cache() / "background"; }

  Json args(const fs::path& clip, const std::string& mode, Json options = nullptr, double in = 0,
            std::optional<double> out = 2.0) {
    Json a{{"path", clip.string()}, {"inPoint", in}, {"mode", mode}, {"options", options}};
    // The key is sent even without an end point: null asks for the clip up to its end.
    a["outPoint"] = out ? Json(*out) : Json(nullptr);
    return a;
  }
  // Gives the job's id, or an empty string after recording a failure when the request itself is
  // refused.
  std::string start(const Json& a) {
    auto id = call("render_background", a);
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return id ? id->get<std::string>() : "";
  }
  Event finish(const std::string& id) {
    // Waits for either ending, so a job that fails is reported at once rather than after the
    // four-minute limit.
    return log_.wait_end(id, {"background://done", "background://error"}, std::chrono::seconds(240));
  }
  Event render(const Json& a) {
    auto e = finish(start(a));
    EXPECT_EQ(e.first, "background://done") << e.second.dump();
    return e;
  }
  std::vector<fs::path> leftovers() {
    std::vector<fs::path> parts;
    std::error_code ec;
    // With an error code passed in, a cache folder that does not exist gives an empty list instead
    // of an exception.
    for (auto& e : fs::directory_iterator(cache(), ec))
      if (e.path().string().find(".part") != std::string::npos) parts.push_back(e.path());
    return parts;
  }

  test::TempHome home_;
  test::JobEventLog log_{"background://"};
};

TEST_F(BackgroundJobs, BlurKeepsTheSquareSmoothsItsSurroundingsAndIsCached) {
  auto clip = square_clip(true);
  auto a = args(clip, "blur", Json{{"strength", 0.8}}, 0.5, 1.5);
  auto [name, done] = render(a);
  ASSERT_EQ(name, "background://done");
  EXPECT_EQ(done["mode"], "blur");
  EXPECT_DOUBLE_EQ(done["start"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(done["end"].get<double>(), 1.5);
  const auto id = done["jobId"].get<std::string>();
  auto progress = log_.all("background://progress", id);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front()["percent"], 0);
  EXPECT_EQ(progress.back()["percent"], 100);
  EXPECT_EQ(progress.back()["stage"], "Done");
  // Percentages must rise strictly, so the same value is not reported twice in a row.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i]["percent"], progress[i - 1]["percent"]);

  fs::path file = done["path"].get<std::string>();
  auto info = media::probe_file(file);
  ASSERT_TRUE(info) << info.error();
  EXPECT_TRUE(info->hasAudio);
  EXPECT_NEAR(info->durationSec, 1.0, 0.1);
  // Source second 1.0 is render second 0.5: the square spans x 80..160, y 80..160.
  auto source = frame_at(clip, 1.0, 320, 240), out = frame_at(file, 0.5, 320, 240);
  // The point (120, 120) is the middle of the square at that moment. The tolerance of 2 leaves
  // room for re-encoding.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(px(out, 120, 120, c), px(source, 120, 120, c), 2) << "channel " << c;
  // The box covers x 180 to 310 and y 10 to 70, clear of the square, which starts at y 80 and ends
  // at x 160.
  EXPECT_LT(busyness(out, 180, 10, 310, 70), busyness(source, 180, 10, 310, 70) * 0.5) << "the background is softer";

  // The same request again answers from the cache: done, and no progress at all.
  auto again = render(a);
  EXPECT_EQ(again.second["path"], done["path"]);
  // Missing progress events are what tell a cached answer from a new render, as both end with done
  // and the same path.
  EXPECT_TRUE(log_.all("background://progress", again.second["jobId"]).empty());

  // A damaged range file (three numbers) renders anew and is rewritten.
  fs::path range = file;
  // The range file sits beside the render under the same name, with .json in place of the video's
  // extension.
  range.replace_extension(".json");
  std::ofstream(range) << "[0.5,1.5,3]";
  auto redo = render(a);
  EXPECT_FALSE(log_.all("background://progress", redo.second["jobId"]).empty());
  std::ifstream in(range);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Exactly the two numbers of the requested range are back, so the damaged file was replaced and
  // not merely skipped.
  EXPECT_EQ(text, "[0.5,1.5]");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BackgroundJobs, RemoveWritesAlphaOnlyWhereThePersonIs) {
  auto clip = square_clip(false);
  auto [name, done] = render(args(clip, "remove", Json::object(), 1.0, 1.4));
  ASSERT_EQ(name, "background://done");
  fs::path file = done["path"].get<std::string>();
  EXPECT_EQ(file.extension(), ".webm");
  auto info = media::probe_file(file);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->hasAudio) << "no sound in, no sound out";
  auto f = frame_at(file, 0.0, 320, 240, true);
  // Render second 0 is source second 1.0, when the square spans x 80 to 160 and y 80 to 160, so
  // (120, 120) is its middle.
  EXPECT_EQ(px(f, 120, 120, 3, 4), 255) << "inside the square";
  EXPECT_EQ(px(f, 20, 20, 3, 4), 0) << "a corner";
  EXPECT_EQ(px(f, 300, 220, 3, 4), 0) << "another corner";
}

TEST_F(BackgroundJobs, ReplaceFillsWithAColourAGradientOrAPicture) {
  auto clip = square_clip(true);
  test::TempDir dir;
  auto png = dir / "sky.png";
  // A single flat colour, so fitting the 64 × 48 picture to the 320 × 240 frame cannot change what
  // the sampled pixel should be.
  media::testing::make_media(png, {"-f", "lavfi", "-i", "color=c=0x2050F0:s=64x48", "-frames:v", "1"});
  auto broken = dir / "broken.png";
  std::ofstream(broken) << "not a picture";

  struct Case {
    const char* what;
    Json options;
    int r, g, b;  // the background near the top-left corner
  };
  const Case cases[] = {
      {"colour", {{"color", "#5B8CFF"}}, 91, 140, 255},
      {"picture", {{"imagePath", png.string()}}, 0x20, 0x50, 0xF0},
      {"three gradient colours use the solid colour", {{"gradient", {"#FF0000", "#00FF00", "#0000FF"}}, {"color", "#F5F4F0"}},
       245, 244, 240},
      {"gradient top", {{"gradient", {"#FF9466", "#111116"}}}, 255, 148, 102},
  };
  for (const auto& c : cases) {
    auto [name, done] = render(args(clip, "replace", c.options, 0.2, 0.6));
    ASSERT_EQ(name, "background://done") << c.what;
    auto f = frame_at(done["path"].get<std::string>(), 0.0, 320, 240);
    // Row 2 of 240 is close enough to the top for the gradient case: a straight blend from 255 to
    // 17 loses about 238 × 2 / 239 = 2 of red, well inside the tolerance of 6.
    EXPECT_NEAR(px(f, 10, 2, 0), c.r, 6) << c.what;
    EXPECT_NEAR(px(f, 10, 2, 1), c.g, 6) << c.what;
    EXPECT_NEAR(px(f, 10, 2, 2), c.b, 6) << c.what;
  }
  // The request is accepted and the unreadable picture is reported by the job's error event, so
  // this goes through start and finish instead of render.
  auto [name, error] = finish(start(args(clip, "replace", Json{{"imagePath", broken.string()}}, 0.2, 0.6)));
  EXPECT_EQ(name, "background://error");
  EXPECT_EQ(error["message"], kBadPicture);
  EXPECT_EQ(error["cancelled"], false);
  auto folder = finish(start(args(clip, "replace", Json{{"imagePath", dir.path().string()}}, 0.2, 0.6)));
  EXPECT_EQ(folder.second["message"], kBadPicture) << "a folder is no picture";
  EXPECT_TRUE(leftovers().empty());
}

TEST(BackgroundReplacement, GradientRowsEndExactlyOnTheirColours) {
  Options o;
  o.gradient = std::vector<std::string>{"#FF9466", "#111116"};
  auto fill = replacement_background(o, {4, 9});
  ASSERT_TRUE(fill);
  // The fill is packed RGB from the top row down, so the first three bytes are the top-left pixel
  // and the last three the bottom-right one.
  EXPECT_EQ(std::vector<uint8_t>(fill->begin(), fill->begin() + 3), (std::vector<uint8_t>{255, 148, 102}));
  EXPECT_EQ(std::vector<uint8_t>(fill->end() - 3, fill->end()), (std::vector<uint8_t>{17, 17, 22}));
  o.gradient = std::vector<std::string>{"nonsense", "#zzz"};
  fill = replacement_background(o, {2, 2});
  EXPECT_EQ((*fill)[0], 20) << "unreadable top: the default";
  // A 2 × 2 fill is 12 bytes, so index 11 is the blue of the last pixel, on the bottom row.
  EXPECT_EQ((*fill)[11], 70) << "unreadable bottom: the default";
  // With no colour, gradient or picture set, the fill is the default solid colour.
  o = {};
  fill = replacement_background(o, {2, 2});
  EXPECT_EQ(std::vector<uint8_t>(fill->begin(), fill->begin() + 3), (std::vector<uint8_t>{18, 18, 22}));
}

TEST_F(BackgroundJobs, StudioDarkensTheCornersMoreThanTheMiddle) {
  // At 320 pixels and strength 0.6 both modes blur with k = 2, so the studio
  // background is the blurred one shaded: about 43 % at a corner, 78 % mid-frame.
  auto clip = square_clip(false);
  auto studio = render(args(clip, "studio", nullptr, 0.0, 0.4));
  auto blur = render(args(clip, "blur", nullptr, 0.0, 0.4));
  ASSERT_EQ(studio.first, "background://done");
  ASSERT_EQ(blur.first, "background://done");
  auto s = frame_at(studio.second["path"].get<std::string>(), 0.0, 320, 240);
  auto b = frame_at(blur.second["path"].get<std::string>(), 0.0, 320, 240);
  // Weights the channels by how bright they look, so a single ratio can describe the shading.
  auto luma = [](const media::RgbFrame& f, uint32_t x, uint32_t y) {
    return 0.3 * px(f, x, y, 0) + 0.59 * px(f, x, y, 1) + 0.11 * px(f, x, y, 2);
  };
  // Dividing by the blurred frame at the same point cancels the picture's own brightness and
  // leaves only the shading. The floor of 1.0 avoids dividing by zero on a black pixel.
  const double corner = luma(s, 4, 4) / std::max(luma(b, 4, 4), 1.0);
  // In the first frame the square spans x 40 to 120, so (200, 110) is background near the middle
  // and not part of the person.
  const double middle = luma(s, 200, 110) / std::max(luma(b, 200, 110), 1.0);
  EXPECT_NEAR(corner, 0.43, 0.08);
  EXPECT_NEAR(middle, 0.78, 0.08);
}

TEST_F(BackgroundJobs, AStopEndsTheJobCancelledWithNothingLeft) {
  auto clip = square_clip(true);
  // Taken before the job starts, so children that were already running are not blamed on it.
  const size_t children = live_child_count();
  auto id = start(args(clip, "blur", nullptr, 0.0, 2.0));
  // The cancel call only has to succeed; the job's real end arrives later as an error event with
  // cancelled set.
  ASSERT_TRUE(call("cancel_background", {{"jobId", id}}));
  auto [name, error] = finish(id);
  ASSERT_EQ(name, "background://error");
  EXPECT_EQ(error["message"], "Cancelled.");
  EXPECT_EQ(error["cancelled"], true);
  EXPECT_TRUE(leftovers().empty());
  // The end event may come before the children are gone, so this polls for up to 100 × 50 ms = 5 s
  // before the count is checked.
  for (int i = 0; i < 100 && live_child_count() > children; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(live_child_count(), children) << "both FFmpeg children are reaped";
  // A job that is not running: null, nothing changes.
  auto none = call("cancel_background", {{"jobId", "bg-999999"}});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_null());
}

TEST_F(BackgroundJobs, TurnedPhoneClipsRenderUpright) {
  auto [name, done] = render(args(turned_clip(), "blur", nullptr, 0.0, std::nullopt));
  ASSERT_EQ(name, "background://done");
  auto info = media::probe_file(done["path"].get<std::string>());
  ASSERT_TRUE(info);
  // The stored frame is 1920 × 1080, so swapped sides show that the turn was applied to the pixels
  // of the render.
  EXPECT_EQ(info->width, 1080u);
  EXPECT_EQ(info->height, 1920u);
}

TEST_F(BackgroundJobs, TwoIdenticalJobsAtOnceBothEndWhole) {
  auto clip = square_clip(true);
  auto a = args(clip, "blur", Json{{"strength", 0.3}}, 0.0, 0.6);
  // Both jobs start before either is waited for, so they can overlap while working towards the
  // same cached result.
  auto first = start(a), second = start(a);
  EXPECT_NE(first, second);
  for (const auto& id : {first, second}) {
    // Waiting by id makes no assumption about which job ends first.
    auto [name, done] = finish(id);
    ASSERT_EQ(name, "background://done") << done.dump();
    auto info = media::probe_file(done["path"].get<std::string>());
    ASSERT_TRUE(info) << info.error();
    EXPECT_NEAR(info->durationSec, 0.6, 0.1);
  }
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BackgroundJobs, RequestsThatCannotRenderSaySo) {
  auto clip = square_clip(true);
  // Past the end of the source: up to the end. Too near the end: too short.
  auto [name, done] = render(args(clip, "blur", nullptr, 1.7, 9.0));
  ASSERT_EQ(name, "background://done");
  // The end asked for, 9.0, is cut to the clip's length of 2 s, and the done event reports the cut
  // value.
  EXPECT_NEAR(done["end"].get<double>(), 2.0, 0.05);
  // Only 0.02 s is left after 1.98, less than one frame of 0.04 s at 25 fps. The job starts and
  // then ends with the error.
  auto late = finish(start(args(clip, "blur", nullptr, 1.98, std::nullopt)));
  EXPECT_EQ(late.second["message"], kTooShort);

  // An unknown mode, or an option of the wrong type, is refused by the call itself, so there is no
  // job to wait for.
  auto bad_mode = call("render_background", args(clip, "sparkle"));
  EXPECT_FALSE(bad_mode);
  auto bad_options = call("render_background", args(clip, "blur", Json{{"strength", "lots"}}));
  EXPECT_FALSE(bad_options);

  fs::remove(models() / kFinderFile);
  fs::create_directories(models() / kFinderFile);
  auto no_model = call("render_background", args(clip, "blur"));
  ASSERT_FALSE(no_model);
  EXPECT_EQ(no_model.error(), kNeedsFinder) << "a folder of the model's name counts as missing";

  auto listing = call("background_models");
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_EQ((*listing)[0]["id"], "seg_selfie");
  EXPECT_EQ((*listing)[0]["installed"], false);
  // The error repeats the unknown id, quotes included.
  auto unknown = call("download_background_model", {{"id", "seg_other"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "We don't know the AI pack \"seg_other\".");
}

// A real segmentation network (IS-Net, channels-first, 1024 × 1024) through the
// same person finder, on the shared portrait: the face is kept, the flag and
// the corner by the shuttle model go.
TEST_F(BackgroundJobs, ARealNetworkKeepsTheFaceAndDropsTheBackdrop) {
  const fs::path isnet = fs::path(KAVRA_DEPS_DIR) / "models" / "isnet_small.onnx";
  const fs::path photo = test::shared_dir() / "fixtures" / "astronaut.png";
  if (!fs::exists(isnet) || !fs::exists(photo)) GTEST_SKIP() << "needs " << isnet << " (scripts/fetch-deps) and " << photo;
  // The fixture has already put the test finder under this name, and without overwrite_existing
  // the copy would throw.
  fs::copy_file(isnet, models() / kFinderFile, fs::copy_options::overwrite_existing);
  // A tenth of a second at 10 fps makes a clip of a single frame, so the network has little to
  // work through.
  auto clip = media::testing::shared_media("bg-astronaut.mp4", {"-loop", "1", "-framerate", "10", "-i", photo.string(), "-t",
                                                                "0.1", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  auto [name, done] = render(args(clip, "remove", nullptr, 0, std::nullopt));
  ASSERT_EQ(name, "background://done") << done.dump();
  auto f = frame_at(done["path"].get<std::string>(), 0.0, 512, 512, true);
  // A real network gives soft edges and no exact 0 or 255, so the face and the corners are held to
  // limits of 200 and 30 instead.
  for (auto [x, y] : {std::pair{225u, 110u}, {205u, 125u}, {245u, 125u}})
    EXPECT_GE(px(f, x, y, 3, 4), 200) << "face at " << x << "," << y;
  EXPECT_LE(px(f, 20, 20, 3, 4), 30) << "the flag's corner";
  EXPECT_LE(px(f, 490, 20, 3, 4), 30) << "the shuttle's corner";
}

}  // namespace
}  // namespace kavra::background
