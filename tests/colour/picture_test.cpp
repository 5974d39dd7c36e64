// The picture services on media FFmpeg makes at test time: stills, scopes,
// automatic colour and text contrast, through the command handler.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <sys/stat.h>
#include <thread>

#include "colour/auto_colour.hpp"
#include "colour/contrast.hpp"
#include "colour/scopes.hpp"
#include "colour/still.hpp"
#include "ipc/dispatcher.hpp"
#include "media/cache_key.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_fixtures.hpp"
#include "support/serve_process.hpp"

namespace kavra::colour {
namespace {

using media::testing::make_media;
using media::testing::NoFfmpeg;
using media::testing::shared_clip;
using media::testing::shared_media;
using test::ScopedEnv;
using test::TempDir;
using test::TempHome;

// Runs one command through the dispatcher and waits for the answer, so the tests check argument
// parsing and error sentences as well as the picture code. The result holds either the command's
// JSON or the sentence it failed with.
ipc::CommandResult call(const std::string& name, Json args) {
  return ipc::call_command_blocking({.name = name, .payload = std::move(args)});
}

// A one-picture PNG of a flat colour, exact in RGB.
std::filesystem::path flat_png(const std::string& colour, const std::string& size = "64x36") {
  // Colour and size are both in the file name, so requests for different pictures ask for
  // different files.
  return shared_media("flat-" + colour + "-" + size + ".png",
                      {"-f", "lavfi", "-i", "color=c=" + colour + ":s=" + size + ":d=1", "-frames:v", "1"});
}

// Two seconds at 10 frames a second give 20 equal frames. Encoding to yuv420p can shift the colour
// slightly, so the tests that count pixels per level use the PNG.
std::filesystem::path flat_clip(const std::string& colour) {
  return shared_media("flat-" + colour + ".mp4", {"-f", "lavfi", "-i", "color=c=" + colour + ":s=160x90:r=10:d=2",
                                                  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// Sound without a video stream, for the cases where FFmpeg can open the file but has no frame to
// give.
std::filesystem::path tone_only() {
  return shared_media("tone.m4a", {"-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "aac"});
}

std::vector<std::filesystem::path> pngs_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  // With an error code the iterator does not throw for a folder that cannot be opened, so a
  // missing folder counts as holding no pictures.
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".png") out.push_back(e.path());
  return out;
}

TEST(StillName, MillisecondsOfTheTime) {
  // Times round to the nearest millisecond and negative ones become 0: 1.2345 s is 1234.5 ms and
  // gives 1235, while 1.2344 gives 1234. 1e9 seconds is still accepted, one second more is
  // refused.
  struct Case {
    double time;
    uint64_t ms;
  } cases[] = {{-1, 0}, {0, 0}, {1.2345, 1235}, {1.2344, 1234}, {1.2341, 1234}, {0.0005, 1}, {1e9, 1'000'000'000'000}};
  for (auto& c : cases) EXPECT_EQ(still_time_ms(c.time), c.ms) << c.time;
  for (double huge : {1e9 + 1, 1e300}) {
    auto r = still_time_ms(huge);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "We couldn't grab that frame. Try a slightly different spot.");
  }
}

TEST(RenderStill, SavesOncePerFileAndMillisecond) {
  TempHome home;
  auto clip = shared_clip();
  auto r = call("render_still", {{"path", clip.string()}, {"time", 1.2345}});
  ASSERT_TRUE(r) << r.error();
  std::filesystem::path png = r->get<std::string>();
  EXPECT_EQ(png, home.cache() / "stills" / (*media::media_cache_key(clip) + "-1235.png"));
  auto size = call("probe_media", {{"path", png.string()}});
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ((*size)["width"], 320);
  EXPECT_EQ((*size)["height"], 240);

  // Found again without FFmpeg, also for a time in the same millisecond.
  NoFfmpeg no_ffmpeg;
  // 1.2349 s is 1234.9 ms and rounds to 1235 like the first call, so the file on disk answers. 0.5
  // s has no file yet and must ask for FFmpeg.
  auto again = call("render_still", {{"path", clip.string()}, {"time", 1.2349}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->get<std::string>(), png.string());
  auto other = call("render_still", {{"path", clip.string()}, {"time", 0.5}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), media::kMissingFfmpeg);
}

TEST(RenderStill, Failures) {
  TempHome home;
  auto clip = shared_clip();
  struct Case {
    std::string path;
    double time;
    const char* sentence;
  } cases[] = {
      {clip.string(), 60, "We couldn't grab that frame. Try a slightly different spot."},
      {clip.string(), 1e300, "We couldn't grab that frame. Try a slightly different spot."},
      {(home.root() / "gone.mp4").string(), 1, "We couldn't find that file. It may have been moved or deleted."},
  };
  for (auto& c : cases) {
    auto r = call("render_still", {{"path", c.path}, {"time", c.time}});
    ASSERT_FALSE(r) << c.time;
    EXPECT_EQ(r.error(), c.sentence) << c.time;
  }
  // A failed grab must leave no picture, because a later call would take it for a finished still.
  EXPECT_TRUE(pngs_in(home.cache() / "stills").empty());
}

TEST(RenderStill, KilledRunLeavesNoPartialPicture) {
  TempHome home;
  auto clip = shared_clip();
  // An FFmpeg that writes the first half of a real PNG to its output and dies.
  TempDir fake;
  // Made while the real FFmpeg is still first on PATH; the fake one could not draw it.
  auto half = flat_png("red");
  {
    // The inner block closes the script before it is run, since Linux refuses to execute a file
    // that is open for writing.
    std::ofstream script(fake / "ffmpeg");
    // The loop leaves the last argument, the output path, in `out`. 40 bytes cover the PNG
    // signature and header chunk (8 + 25 bytes) but no image data, and the kill ends the run by a
    // signal instead of an exit code.
    script << "#!/bin/sh\nfor out; do :; done\nhead -c 40 '" << half.string() << "' > \"$out\"\nkill -9 $$\n";
  }
  ::chmod((fake / "ffmpeg").c_str(), 0755);
  {
    ScopedEnv env;
    // The fake folder goes in front and the rest of PATH stays, so the script still finds `head`.
    // Leaving the block restores PATH for the second call.
    env.set("PATH", fake.path().string() + ":" + std::getenv("PATH"));
    auto r = call("render_still", {{"path", clip.string()}, {"time", 1}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "We couldn't grab that frame. Try a slightly different spot.");
  }
  EXPECT_TRUE(std::filesystem::is_empty(home.cache() / "stills"));  // the temporary file is gone too
  // The same clip and time again: the failed run must not be remembered, and a broken file under
  // the final name would fail the probe below.
  auto r = call("render_still", {{"path", clip.string()}, {"time", 1}});
  ASSERT_TRUE(r) << r.error();
  auto size = call("probe_media", {{"path", r->get<std::string>()}});
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ((*size)["width"], 320);
}

TEST(RenderStill, TwoCallsAtOnceBothEndWithAWholeFile) {
  TempDir stills;
  auto clip = shared_clip();
  // Each thread writes its own result, read only after both joins. Both calls aim at the same file
  // name, that of 500 ms.
  std::expected<std::filesystem::path, std::string> a, b;
  std::thread ta([&] { a = grab_still(clip, 0.5, stills.path()); }), tb([&] { b = grab_still(clip, 0.5, stills.path()); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(stills.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);  // no temporary file is left behind
  auto size = call("probe_media", {{"path", a->string()}});
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ((*size)["height"], 240);
}

TEST(FrameScopes, FlatFrames) {
  auto grey = call("frame_scopes", {{"path", flat_png("gray").string()}, {"time", 0}});
  ASSERT_TRUE(grey) << grey.error();
  const uint32_t pixels = 256 * 144;  // 64x36 scaled to 256 wide
  EXPECT_EQ((*grey)["width"], 128);
  // The scope is stored in rows of 64 cells. Neutral chroma is 128, and 128 / 4 = 32, so grey sits
  // at row 32, column 32.
  EXPECT_EQ((*grey)["vectorscope"][32 * 64 + 32], pixels);
  // A time before the start still has to give a picture.
  auto white = call("frame_scopes", {{"path", flat_png("white").string()}, {"time", -3}});
  ASSERT_TRUE(white) << white.error();
  EXPECT_EQ((*white)["histogram"][255], pixels);
  // Each of the 128 columns has 64 levels and covers 2 of the 256 pixel columns, so white puts 2 x
  // 144 = 288 pixels in the top level, 63.
  for (int column : {0, 127}) EXPECT_EQ((*white)["waveform"][column * 64 + 63], pixels / 128) << column;
  EXPECT_EQ((*white)["histogram"].size(), 256u);
  EXPECT_EQ((*white)["waveform"].size(), 8192u);
  EXPECT_EQ((*white)["vectorscope"].size(), 4096u);
}

TEST(FrameScopes, ColoursLandWhereTheScopeSaysAndTallFramesAreCut) {
  FrameScopes red = count_scopes(std::vector<uint8_t>{255, 0, 0, 0, 0, 255});
  EXPECT_EQ(red.vectorscope[0 * 64 + 24], 1u);    // red towards the top row
  EXPECT_EQ(red.vectorscope[34 * 64 + 63], 1u);   // blue at the right-hand column
  // The bins follow the Rec. 709 luma weights: 0.2126 x 255 = 54.2 for red and 0.0722 x 255 = 18.4
  // for blue.
  EXPECT_EQ(red.histogram[54], 1u);
  EXPECT_EQ(red.histogram[18], 1u);

  auto tall = call("frame_scopes", {{"path", flat_png("gray", "16x16384").string()}, {"time", 0}});
  ASSERT_TRUE(tall) << tall.error();
  // At 256 wide this picture would be 262,144 rows tall. The histogram's sum is the number of
  // pixels counted, so it shows that the rows stop at 4096.
  uint64_t total = 0;
  for (auto& n : (*tall)["histogram"]) total += n.get<uint64_t>();
  EXPECT_GT(total, 0u);
  EXPECT_LE(total, uint64_t{256} * 4096);
}

TEST(FrameScopes, NoPicture) {
  auto r = call("frame_scopes", {{"path", tone_only().string()}, {"time", 0}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "We couldn't read that frame.");
  NoFfmpeg no_ffmpeg;
  // Without FFmpeg the reason follows in parentheses; a run that finds no frame gives the plain
  // sentence.
  auto missing = call("frame_scopes", {{"path", tone_only().string()}, {"time", 0}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("We couldn't read that frame (")) << missing.error();
}

TEST(AutoColour, MappingTable) {
  // With ylow fixed at 40 and uavg at 128, the arguments set the spread between low and high
  // directly, and how far v lies above u.
  auto look = [](double yavg, double spread, double sat, double v_minus_u) {
    return look_params_to_json(
        auto_color_from_stats({.yavg = yavg, .ylow = 40, .yhigh = 40 + spread, .satavg = sat, .uavg = 128, .vavg = 128 + v_minus_u}));
  };
  auto j = [](double b, double c, double s, double t) {
    return Json{{"brightness", b}, {"contrast", c}, {"saturation", s}, {"temperature", t}};
  };
  EXPECT_EQ(look(120, 150, 35, 0), j(0, 0, 0, 0));
  // A dark picture is brightened and a warm one cooled: yavg 60 gives 0.4, and v 10 above u gives
  // -0.3. In the last row yavg 200 gives -0.4, while 120 in the first is left alone.
  EXPECT_EQ(look(60, 100, 20, 10), j(0.4, 0.5, 0.4, -0.3));
  EXPECT_EQ(look(100, 200, 70, -20), j(0.28, -0.3, -0.3, 0.5));
  EXPECT_EQ(look(200, 0, 0, 0), j(-0.4, 0.5, 0.4, 0));
}

TEST(AutoColour, OnRealPictures) {
  auto flat = call("auto_color", {{"path", flat_clip("0x3C3C3C").string()}, {"inPoint", 0}, {"outPoint", 2}});
  ASSERT_TRUE(flat) << flat.error();
  // Flat grey has no spread and no saturation, so contrast and saturation match the last row of
  // the mapping table. This comparison treats -0.0 and 0.0 as equal, which is why the printed text
  // is checked as well.
  EXPECT_EQ(*flat, (Json{{"brightness", 0.4}, {"contrast", 0.5}, {"saturation", 0.4}, {"temperature", 0.0}}));
  // A neutral picture needs no warming or cooling: 0, never -0.
  EXPECT_EQ((*flat)["temperature"].dump(), "0.0");
  // Points the wrong way round are measured over the shortest span that shows
  // a frame (asked over serve mode, as the page asks).
  test::ServeProcess server;
  ASSERT_TRUE(server.started());
  for (auto [in, out] : {std::pair{1.5, 0.5}, std::pair{1.0, 1.0}}) {
    auto reversed = server.call("auto_color", {{"path", flat_clip("0x3C3C3C").string()}, {"inPoint", in}, {"outPoint", out}});
    ASSERT_EQ(reversed.status, 200) << reversed.body.dump();
    EXPECT_EQ(reversed.body, *flat);
  }
  auto warm = call("auto_color", {{"path", flat_clip("0xC08040").string()}, {"inPoint", 0}, {"outPoint", 2}});
  ASSERT_TRUE(warm) << warm.error();
  EXPECT_LT((*warm)["temperature"].get<double>(), 0);
  auto none = call("auto_color", {{"path", tone_only().string()}, {"inPoint", 0}, {"outPoint", 1}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "We couldn't look at the colours in this clip.");
}

TEST(Contrast, ColourLuminance) {
  // Luminance is taken in linear light, so 808080 gives 0.216 and not 0.5. Outer spaces and
  // repeated hash signs are ignored, a fourth pair of digits is alpha, and text that is no valid
  // colour counts as opaque white.
  struct Case {
    const char* text;
    double luminance, alpha;
  } cases[] = {
      {"#FFFFFF", 1, 1},    {"#000000", 0, 1},        {"  ##000000 ", 0, 1}, {"#00000080", 0, 128 / 255.0},
      {"ff0000", 0.2126, 1}, {"#808080", 0.2158605, 1}, {"#12345", 1, 1},      {"#GG0000", 1, 1},
      {"", 1, 1},
  };
  for (auto& c : cases) {
    auto [l, a] = hex_colour_luminance(c.text);
    EXPECT_NEAR(l, c.luminance, 1e-5) << c.text;
    EXPECT_NEAR(a, c.alpha, 1e-9) << c.text;
  }
}

TEST(Contrast, Ratios) {
  TextLook white{"#FFFFFF", {}, {}, {}};
  EXPECT_NEAR(contrast_ratio(0, 0, white), 21, 1e-9);
  // The spread is added to the mean, so white text is judged against the brighter part of the
  // background: 1.05 / (0.5 + 0.1 + 0.05) = 1.62.
  EXPECT_NEAR(contrast_ratio(0.5, 0.1, white), 1.05 / 0.65, 1e-9);
  TextLook shadowed = white;
  shadowed.shadow = "#00000080";
  // 1.05 / 2.10 - 0.05 = 0.45, so the half-transparent black shadow takes about a quarter off the
  // background's 0.6.
  EXPECT_NEAR(contrast_ratio(0.5, 0.1, shadowed), 2.10, 0.005);
  TextLook outlined = white;
  outlined.outline = "#000000";
  // An opaque outline, like the box below, stands in for the background, so the ratio is 21
  // whatever the mean and spread.
  EXPECT_NEAR(contrast_ratio(0.5, 0.1, outlined), 21, 1e-9);
  TextLook boxed = white;
  boxed.boxed = "#000000";
  EXPECT_NEAR(contrast_ratio(0.9, 0.3, boxed), 21, 1e-9);
}

TEST(Contrast, FrameHeightAndBox) {
  // The frame is 192 wide and its height comes out even: 192 / (9/16) = 341.3 gives 342. Extreme
  // shapes are held at 0.2 and 5, so 0.1 gives 192 / 0.2 = 960 and 10 gives 192 / 5 = 38.4, so 38.
  struct Case {
    double aspect;
    uint32_t height;
  } heights[] = {{0.1, 960}, {9.0 / 16, 342}, {1, 192}, {16.0 / 9, 108}, {10, 38}};
  for (auto& c : heights) EXPECT_EQ(contrast_frame_height(c.aspect), c.height) << c.aspect;

  // The end values x1 and y1 are exclusive. In the third row 0.1 x 192 = 19.2 goes down to 19 and
  // 0.3 x 192 = 57.6 goes up to 58.
  struct Box {
    double x, y, w, h;
    uint32_t x0, x1, y0, y1;
  } boxes[] = {
      {1.5, 0, 0.2, 0.5, 191, 192, 0, 54},    // past the right edge: the last column only
      {0.5, 0.5, 0, 0, 96, 97, 54, 55},        // width 0 still measures one column
      {0.1, 0.1, 0.2, 0.2, 19, 58, 10, 33},   // widened outward to whole pixels
      {-1, -1, 3, 3, 0, 192, 0, 108},
  };
  for (auto& b : boxes) {
    PixelBox p = contrast_box(b.x, b.y, b.w, b.h, 108);
    EXPECT_EQ((std::array{p.x0, p.x1, p.y0, p.y1}), (std::array{b.x0, b.x1, b.y0, b.y1})) << b.x << "," << b.y;
  }
}

TEST(Contrast, WhiteTextOverBlack) {
  Json sample{{"path", flat_clip("black").string()}, {"time", 0.5}, {"aspect", 9.0 / 16},
              {"x", 0.1}, {"y", 0.4}, {"w", 0.8}, {"h", 0.2}, {"look", {{"text", "#FFFFFF"}, {"shadow", nullptr}}}};
  auto r = call("text_contrast", {{"sample", sample}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (Json{{"ratio", 21.0}, {"mean", 0.0}, {"spread", 0.0}}));

  // The array form, and a time past the end.
  Json late = Json::array({flat_clip("black").string(), 60, 1, 0, 0, 1, 1, Json::array({"#FFFFFF"})});
  // The array lists its values in the order of the object above. The frame sentence, instead of
  // one about invalid args, shows that the array was accepted.
  auto past = call("text_contrast", {{"sample", late}});
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), "We couldn't read that frame.");
  auto bad = call("text_contrast", {{"sample", {{"path", "x"}}}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid args `sample`")) << bad.error();
}

}  // namespace
}  // namespace kavra::colour
