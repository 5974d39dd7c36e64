// The effects through real FFmpeg: small draft requests on lavfi-made media,
// several effects per request where a sampled pixel still tells each one
// apart. Each output must have the right size and length, and the sampled
// pixels must show the effect (a wipe's two sides, the layer beneath a mask,
// a vignette's dark edge, …).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "../media/media_fixtures.hpp"
#include "../support/temp_home.hpp"
#include "export/caption_files.hpp"
#include "export/effects.hpp"
#include "export/graph.hpp"
#include "export/hooks.hpp"
#include "export/support.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/subprocess.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;

// Plain ints instead of bytes, so that differences can go negative and the out-of-range marker
// -999 fits.
struct Colour {
  int r = 0, g = 0, b = 0;
};
std::ostream& operator<<(std::ostream& o, Colour c) { return o << "rgb(" << c.r << "," << c.g << "," << c.b << ")"; }
// Compares channel by channel. The tolerance is wide because the pixels have been through YUV
// conversion and lossy encoding, which shift even a flat colour a little.
bool close_to(Colour a, Colour b, int tolerance = 60) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
int brightness(Colour c) { return (c.r + c.g + c.b) / 3; }

// Green is 128, not 255, because that is what FFmpeg's colour name "green" means.
const Colour kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 128, 0}, kYellow{255, 255, 0}, kWhite{255, 255, 255},
    kBlack{0, 0, 0};

// Every frame of a render, scaled down to 160 x 90 for sampling.
struct Frames {
  // These numbers describe the full-size output, while rgb holds the scaled-down samples. They
  // stay 0 after a failed render, so expect_shape fails too.
  int count = 0, width = 0, height = 0;
  double duration = 0;
  std::string rgb;
  // Takes positions as fractions of the picture, so tests don't depend on the output size. Frame 8
  // at (0.25, 0.5) is pixel (40, 45), which starts at byte (8 * 90 * 160 + 45 * 160 + 40) * 3 =
  // 367320.
  Colour at(int frame, double fx, double fy) const {
    // The clamp keeps a fraction of 1.0 on the last pixel, 159 or 89, instead of running into the
    // next row or frame.
    const int x = std::clamp(static_cast<int>(fx * 160), 0, 159), y = std::clamp(static_cast<int>(fy * 90), 0, 89);
    const size_t i = (static_cast<size_t>(frame) * 90 * 160 + y * 160 + x) * 3;
    // A frame that was never rendered gives a colour that close_to can't match with any real one.
    if (i + 2 >= rgb.size()) return {-999, -999, -999};
    // Going through unsigned char matters where char is signed: a full channel would otherwise
    // read as -1 instead of 255.
    auto byte = [&](size_t k) { return static_cast<int>(static_cast<unsigned char>(rgb[k])); };
    return {byte(i), byte(i + 1), byte(i + 2)};
  }
};

// Runs ffmpeg or ffprobe by name. A process that couldn't be run is turned into exit code -1 with
// the reason in err, so callers handle it like a failed run.
SubprocessResult ffmpeg(const std::string& tool, std::vector<std::string> args) {
  args.insert(args.begin(), media::tool_path(tool));
  auto r = run_subprocess({.argv = std::move(args), .timeout = std::chrono::seconds(300)});
  if (!r) return SubprocessResult{.exit_code = -1, .err = r.error()};
  return *r;
}

fs::path coloured(const std::string& name, const std::string& source) {
  return media::testing::shared_media(name + ".mp4", {"-f", "lavfi", "-i", source, "-c:v", "libx264", "-preset",
                                                      "ultrafast", "-pix_fmt", "yuv420p"});
}

// The tests share one path: build a small request, render it to a real file, then sample the
// decoded frames. At 10 frames per second frame n shows the time n / 10 s, which is how the sample
// numbers in the tests are chosen.
class EffectRender : public testing::Test {
 protected:
  // outputPath is only a placeholder; render() writes to its own scratch folder.
  ExportRequest request() {
    ExportRequest r;
    r.aspect = Aspect::Landscape16x9;
    r.quality = Quality::Draft;
    r.fps = 10;
    r.outputPath = "/unused.mp4";
    return r;
  }
  // Start and end are timeline seconds. Layer 0 is the base, and a higher layer lies on top of it.
  VideoClip clip(const fs::path& file, double start, double end, uint32_t layer = 0) {
    VideoClip c;
    c.path = file.string();
    c.start = start;
    c.end = end;
    c.layer = layer;
    return c;
  }
  // The text is used both as the file name and as FFmpeg's colour, so it must be a colour name
  // FFmpeg knows. The clip lasts 4 s, enough for the ranges used here.
  static fs::path plain(const std::string& colour) {
    return coloured(colour, "color=c=" + colour + ":s=160x90:r=10:d=4");
  }
  // Left half red, right half blue.
  static fs::path halves() {
    return coloured("halves", "color=c=red:s=160x90:r=10:d=4,drawbox=x=80:y=0:w=80:h=90:color=blue:t=fill");
  }

  // Builds the filter graph, encodes it, asks ffprobe for the real size and length, then decodes
  // the file again into small RGB frames. A failure on the way is recorded with EXPECT and returns
  // what is known so far, since gtest's ASSERT macros can't be used in a function that returns a
  // value.
  Frames render(const ExportRequest& r, const std::string& name,
               const std::optional<CaptionFiles>& captions = std::nullopt) {
    auto g = build_filter_graph(r, captions);
    EXPECT_TRUE(g) << g.error();
    if (!g) return {};
    const std::string out = (dir_ / (name + ".mp4")).string();
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y"};
    args.insert(args.end(), g->inputs.begin(), g->inputs.end());
    // The length comes from the graph, so expect_shape checks what the graph worked out. The low
    // CRF keeps the colours close to what the filters produced.
    args.insert(args.end(), {"-filter_complex", g->filter, "-map", "[vout]", "-map", "[aout]", "-c:a", "aac", "-t", fmt_secs(g->duration), "-c:v",
                             "libx264", "-preset", "ultrafast", "-crf", "10", "-pix_fmt", "yuv420p", out});
    auto made = ffmpeg("ffmpeg", args);
    // The filter text is printed with FFmpeg's error, because the message alone seldom shows which
    // part of the graph was refused.
    EXPECT_TRUE(made.ok()) << made.err << "\n" << g->filter;
    Frames f;
    if (!made.ok()) return f;
    // With -count_frames ffprobe decodes the stream and counts what is really there, instead of
    // relying on the container's own figure.
    auto probe = ffmpeg("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                    "stream=nb_read_frames,width,height:format=duration", "-of", "json", out});
    if (!probe.ok()) return f;
    Json j = Json::parse(probe.out);
    // ffprobe writes the duration and the frame count as JSON strings but the width and height as
    // numbers, hence the different reads.
    f.duration = std::stod(j["format"]["duration"].get<std::string>());
    f.count = std::stoi(j["streams"][0]["nb_read_frames"].get<std::string>());
    f.width = j["streams"][0]["width"];
    f.height = j["streams"][0]["height"];
    // Area scaling averages each 8 x 8 block of the 1280 x 720 picture into one sample, which
    // evens out noise and small coding errors.
    auto raw = ffmpeg("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", out, "-vf", "scale=160:90:flags=area",
                                 "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    f.rgb = std::move(raw.out);
    return f;
  }
  // Right size (1280 x 720 draft 16:9) and length within a frame.
  void expect_shape(const Frames& f, double seconds) {
    EXPECT_EQ(f.width, 1280);
    EXPECT_EQ(f.height, 720);
    EXPECT_NEAR(f.count, seconds * 10, 1);
    EXPECT_NEAR(f.duration, seconds, 0.1);
  }

  test::TempHome home_;  // path masks go to this cache
  test::TempDir scratch_;
  // Initialised from scratch_, so it must stay declared after it: members are initialised in the
  // order of declaration.
  fs::path dir_ = scratch_.path();
};

// A cross-fade, a recipe with a dip and every extra (moves, circle wipe, blur,
// colour split), and a wipe laid over without mixing.
TEST_F(EffectRender, TransitionFamilies) {
  ExportRequest r = request();
  // Four clips of 1 s, end to end, each in its own colour, so a sampled pixel tells which clip is
  // showing.
  VideoClip a = clip(plain("red"), 0, 1), b = clip(plain("blue"), 1, 2), c = clip(plain("green"), 2, 3),
            d = clip(plain("yellow"), 3, 4);
  // A transition belongs to the incoming clip and plays before the cut. With 0.4 s and the cut at
  // 1 s it runs from 0.6 to 1.0 s, so its middle is at 0.8 s, frame 8. The later ones have their
  // middles at frames 18 and 28.
  b.transitionIn = Transition{TransitionKind::Slide, 0.4};
  Recipe dip{"fade"};
  dip.a = Move{0.2, 0, 1.2, 10};
  dip.b = Move{0, 0.1, 0.8, -10};
  dip.mask = RecipeMask{"circle", 0.2};
  // At full strength the white covers the picture at half time and hides the moves, the mask, the
  // blur and the colour split. Those are covered only in that the graph with them must render and
  // end on the green clip.
  dip.dip = Dip{"#FFFFFF", 1};
  dip.blur = Blur{0.01, "h"};
  dip.rgb = Rgb{0.01, true};
  c.transitionIn = Transition{TransitionKind::Other, 0.4, "linear", dip};
  Recipe wipe{"over"};
  wipe.mask = RecipeMask{"right", 0};
  d.transitionIn = Transition{TransitionKind::Other, 0.4, "linear", wipe};
  r.videoClips = {a, b, c, d};
  const Frames f = render(r, "transitions");
  expect_shape(f, 4);
  struct Sample {
    int frame;
    double x, y;
    Colour want;
    const char* what;
  };
  // For each transition there is a sample before or after it and one in the middle. The middle of
  // the slide and of the wipe is sampled on both sides of the moving edge, since one side alone
  // could also come from a hard cut.
  for (const Sample& s : std::vector<Sample>{
           {3, 0.5, 0.5, kRed, "before the slide"},
           {8, 0.25, 0.5, kRed, "slide middle: the outgoing clip on the left"},
           {8, 0.75, 0.5, kBlue, "slide middle: the incoming clip on the right"},
           {12, 0.5, 0.5, kBlue, "after the slide"},
           {18, 0.5, 0.5, kWhite, "the dip fills the picture at half time"},
           {22, 0.5, 0.5, kGreen, "after the dip"},
           {28, 0.2, 0.5, kYellow, "wipe middle: revealed on the left"},
           {28, 0.8, 0.5, kGreen, "wipe middle: still the outgoing clip on the right"},
           {35, 0.5, 0.5, kYellow, "after the wipe"},
       }) {
    const Colour got = f.at(s.frame, s.x, s.y);
    EXPECT_TRUE(close_to(got, s.want)) << s.what << ": " << got << " want " << s.want;
  }
}

// Stacked and side-by-side split screens, and a crop that moves across the source.
TEST_F(EffectRender, SplitScreensAndMovingCrop) {
  ExportRequest r = request();
  VideoClip stacked = clip(halves(), 0, 1), side = clip(halves(), 1, 2), moving = clip(halves(), 2, 3);
  // The regions are the left and right 40 % of the source, so the first is all red and the second
  // all blue. The first one goes on top.
  stacked.cropPath = CropPath{CropLayout::Stacked, {{0, {{0, 0, 0.4, 1}, {0.6, 0, 0.4, 1}}}}};
  side.inPoint = 1;
  // The same two regions in reverse order: blue must now be on the left, which shows that the list
  // decides the places and not the position in the source.
  side.cropPath = CropPath{CropLayout::SideBySide, {{0, {{0.6, 0, 0.4, 1}, {0, 0, 0.4, 1}}}}};
  // A window a quarter of the width moves from the left edge to the right edge within 1 s. Key
  // times count from the start of the clip, which is at 2 s on the timeline.
  moving.cropPath = CropPath{CropLayout::Single, {{0, {{0, 0, 0.25, 1}}}, {1, {{0.75, 0, 0.25, 1}}}}};
  r.videoClips = {stacked, side, moving};
  const Frames f = render(r, "split");
  expect_shape(f, 3);
  EXPECT_TRUE(close_to(f.at(5, 0.5, 0.25), kRed)) << f.at(5, 0.5, 0.25);
  EXPECT_TRUE(close_to(f.at(5, 0.5, 0.75), kBlue)) << f.at(5, 0.5, 0.75);
  EXPECT_TRUE(close_to(f.at(15, 0.25, 0.5), kBlue)) << f.at(15, 0.25, 0.5);
  EXPECT_TRUE(close_to(f.at(15, 0.75, 0.5), kRed)) << f.at(15, 0.75, 0.5);
  EXPECT_TRUE(close_to(f.at(20, 0.5, 0.5), kRed)) << "the crop starts on the left: " << f.at(20, 0.5, 0.5);
  // Frame 29 is 0.9 s into the clip, close to the last key. A steady move has the window at 0.675
  // to 0.925 of the width by then, entirely in the blue half.
  EXPECT_TRUE(close_to(f.at(29, 0.5, 0.5), kBlue)) << "and ends on the right: " << f.at(29, 0.5, 0.5);
}

// Each mask shape over a checker board whose left half is blurred.
TEST_F(EffectRender, MasksAndRegionBlurs) {
  ExportRequest r = request();
  const fs::path checker = coloured(
      "checker", "color=c=white:s=160x90:r=10:d=4,format=gray,geq=lum='if(mod(floor(X/4)+floor(Y/4),2),235,16)',format=yuv420p");
  VideoClip base = clip(checker, 0, 1.5);
  base.sourceWidth = 160, base.sourceHeight = 90;
  // Two keys with the same rectangle, the left half, hold the blur still over the whole clip.
  base.blurs = {{{0, 0, 0, 0.5, 1}, {3, 0, 0, 0.5, 1}}};
  // The three masked clips follow each other on layer 1 for half a second each, so frames 2, 7 and
  // 12 show one mask apiece over the same base.
  VideoClip rect = clip(plain("blue"), 0, 0.5, 1), ellipse = clip(plain("blue"), 0.5, 1, 1),
            path = clip(plain("blue"), 1, 1.5, 1);
  // The box is centred at (0.75, 0.5) and measures 0.3 x 0.5, so it covers 0.6 to 0.9 across and
  // 0.25 to 0.75 down. The sample at (0.75, 0.5) is inside it and the one at (0.95, 0.1) outside.
  rect.mask = Mask{"rect", false, {}, 0.1, {}, 0.75, 0.5, 0.3, 0.5};
  // The same box as the rectangle but inverted, so the two sample points must swap their results.
  ellipse.mask = Mask{"ellipse", true, {}, 0.1, {}, 0.75, 0.5, 0.3, 0.5};
  // A triangle pointing up inside its box, centred on the right half.
  path.mask = Mask{"path", false, {{-0.5, 0.5}, {0, -0.5}, {0.5, 0.5}}, 0.1, {}, 0.75, 0.5, 0.4, 0.8};
  r.videoClips = {base, rect, ellipse, path};
  const Frames f = render(r, "masks");
  expect_shape(f, 1.5);
  // Asks for a clear lead of blue over both other channels. Grey, black and white have equal
  // channels and fail, so the checker can't be taken for the overlay.
  auto blueish = [](Colour c) { return c.b > c.r + 100 && c.b > c.g + 100; };
  // The blurred half is an even grey; the unblurred checker stays black and white.
  for (int frame : {2, 12}) {  // (the inverted ellipse covers the left half in between)
    const Colour blurred = f.at(frame, 0.25, 0.5);
    EXPECT_TRUE(close_to(blurred, {128, 128, 128}, 40)) << frame << ": " << blurred;
  }
  // Just right of the blur's edge and left of the masks. It falls on pixel (83, 9), in checker
  // cell (20, 2), whose even sum makes it black, far from the grey of the blurred half.
  EXPECT_FALSE(close_to(f.at(2, 0.52, 0.1), {128, 128, 128}, 40)) << f.at(2, 0.52, 0.1);
  EXPECT_TRUE(blueish(f.at(2, 0.75, 0.5))) << "inside the rectangle: " << f.at(2, 0.75, 0.5);
  EXPECT_FALSE(blueish(f.at(2, 0.95, 0.1))) << "outside it the layer beneath shows: " << f.at(2, 0.95, 0.1);
  EXPECT_FALSE(blueish(f.at(7, 0.75, 0.5))) << "inverted ellipse: its middle is cut out: " << f.at(7, 0.75, 0.5);
  EXPECT_TRUE(blueish(f.at(7, 0.95, 0.1))) << "inverted ellipse keeps the outside: " << f.at(7, 0.95, 0.1);
  // The box spans 0.55 to 0.95 across and 0.1 to 0.9 down, so the tip is at (0.75, 0.1) and the
  // triangle widens towards the bottom.
  EXPECT_TRUE(blueish(f.at(12, 0.75, 0.75))) << "inside the triangle: " << f.at(12, 0.75, 0.75);
  // At a height of 0.2 the triangle reaches only from 0.725 to 0.775. This point is inside the box
  // but outside the path, so a plain rectangular mask would fail here.
  EXPECT_FALSE(blueish(f.at(12, 0.6, 0.2))) << "beside its tip: " << f.at(12, 0.6, 0.2);
}

// A static zoom to the left, a punch-in over keyed motion, a push-in and a half turn.
TEST_F(EffectRender, Motion) {
  ExportRequest r = request();
  // The picture is red on the left and blue on the right, so a sample on one side shows whether
  // the view has moved or turned.
  VideoClip zoom = clip(halves(), 0, 0.5), punch = clip(halves(), 0.5, 2.3), push = clip(halves(), 2.3, 2.8),
            turn = clip(halves(), 2.8, 3.3);
  // Twice the size and moved fully to the left, the frame shows just the red half. Without the
  // zoom the sample at 0.8 would be blue.
  zoom.zoom = 2, zoom.posX = -1;
  // A single key at the start of the clip, also pointing to the left. The punch-in ends by itself:
  // it is still on at frame 9, 0.4 s into the clip, and over by frame 22, at 1.7 s.
  punch.zoomKeys = {{0, 2, -1.0, std::nullopt}};
  // The keyed motion runs underneath and grows to 1.2 around the centre, which leaves the point at
  // 0.8 blue once the punch-in is over.
  punch.motion = {{0, 1, 0, 0, Ease::Linear}, {1, 1.2, 0, 0, Ease::Linear}};
  push.push = 0.3;
  // Both keys hold 180 degrees, so the clip is upside down throughout and its red and blue sides
  // swap.
  turn.rotationKeys = {{0, 180}, {1, 180}};
  r.videoClips = {zoom, punch, push, turn};
  const Frames f = render(r, "motion");
  expect_shape(f, 3.3);
  EXPECT_TRUE(close_to(f.at(2, 0.8, 0.5), kRed)) << "zoomed into the left half: " << f.at(2, 0.8, 0.5);
  EXPECT_TRUE(close_to(f.at(9, 0.8, 0.5), kRed)) << "punched in on the left: " << f.at(9, 0.8, 0.5);
  EXPECT_TRUE(close_to(f.at(22, 0.8, 0.5), kBlue)) << "after the punch-in, centred: " << f.at(22, 0.8, 0.5);
  EXPECT_TRUE(close_to(f.at(25, 0.2, 0.5), kRed)) << f.at(25, 0.2, 0.5);
  EXPECT_TRUE(close_to(f.at(30, 0.2, 0.5), kBlue)) << "turned half round: " << f.at(30, 0.2, 0.5);
}

// Grades (curve set, brightness, a LUT whose file name needs escaping), an
// adjustment clip's grade, and HDR sources tone-mapped by the method in use.
TEST_F(EffectRender, GradesLutsAndHdr) {
  // Every character with a meaning in the filter syntax, a space and non-ASCII.
  const fs::path lut = dir_ / "a\\b'c:d[e]f,g;h i\u00e9.cube";
  {
    // The inner block closes the stream before FFmpeg opens the file; otherwise the table might
    // still be in the buffer.
    std::ofstream out(lut);
    // A size of 2 means 2 x 2 x 2 = 8 entries, as many as the loop writes.
    out << "LUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; ++i) out << "1 0 0\n";  // everything red
  }
  // Makes 10-bit grey that is marked as HDR twice: setparams marks the frames, and the output
  // options mark the encoded stream. Only the transfer curve differs between the two files.
  auto hdr_source = [](const std::string& name, const std::string& trc) {
    return media::testing::shared_media(
        name + ".mp4", {"-f", "lavfi", "-i",
                        "color=c=gray:s=160x90:r=10:d=2,format=yuv420p10le,setparams=color_primaries=bt2020:color_trc=" +
                            trc + ":colorspace=bt2020nc:range=tv",
                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-color_primaries",
                        "bt2020", "-color_trc", trc, "-colorspace", "bt2020nc"});
  };
  // FFmpeg's name for PQ is smpte2084, and arib-std-b67 is its name for HLG.
  const fs::path pq = hdr_source("pq", "smpte2084"), hlg = hdr_source("hlg", "arib-std-b67");
  (void)probe_tonemap_filters();

  ExportRequest r = request();
  VideoClip graded = clip(plain("gray"), 0, 0.5), looked = clip(plain("gray"), 0.5, 1), mixed = clip(plain("gray"), 1, 1.5);
  graded.color = ClipColor{};
  graded.color->brightness = 1;
  graded.color->curve = GradeCurve{0.5, 1.2, {0, 1, 1}, {0, 1.5, 1}, {0.1, 1, 0.9}};
  looked.color = ClipColor{};
  looked.color->lut = lut.string();
  mixed.color = ClipColor{};
  mixed.color->lut = lut.string();
  // Half strength mixes the table's red with the original. Grey 128 goes to about (192, 64, 64)
  // before the other grades, hence the test below for a red lead with some green left.
  mixed.color->lutStrength = 0.5;
  mixed.color->temperature = 0.5, mixed.color->tint = 0.3, mixed.color->saturation = 0.2, mixed.color->vibrance = 0.2;
  VideoClip pq_clip = clip(pq, 1.5, 2), hlg_clip = clip(hlg, 2, 2.5);
  pq_clip.hdr = "pq", hlg_clip.hdr = "hlg";
  // An adjustment clip has no media of its own, so its path is empty. From its place on layer 1 it
  // grades what lies beneath, here the second half of the HLG clip.
  VideoClip adjust = clip("", 2.25, 2.5, 1);
  adjust.adjust = true;
  adjust.color = ClipColor{};
  adjust.color->brightness = -1;
  r.videoClips = {graded, looked, mixed, pq_clip, hlg_clip, adjust};
  const Frames f = render(r, "grades");
  expect_shape(f, 2.5);
  // The source is a mid grey of 128, so 180 is out of reach unless the grade brightens it.
  EXPECT_GT(brightness(f.at(2, 0.5, 0.5)), 180) << "brightened: " << f.at(2, 0.5, 0.5);
  EXPECT_TRUE(close_to(f.at(7, 0.5, 0.5), kRed)) << "the LUT maps everything to red: " << f.at(7, 0.5, 0.5);
  const Colour half = f.at(12, 0.5, 0.5);
  EXPECT_TRUE(half.r > half.g + 40 && half.g > 40) << "half the LUT: " << half;
  const Colour mapped = f.at(17, 0.5, 0.5);
  // The limits are wide because the result depends on which tone-mapping method this machine
  // offers. They rule out a picture that has gone black or white.
  EXPECT_TRUE(brightness(mapped) > 20 && brightness(mapped) < 235) << "PQ grey tone-mapped: " << mapped;
  // Frame 21 is at 2.1 s and frame 24 at 2.4 s, on either side of the adjustment clip's start at
  // 2.25 s. Both show the same HLG grey, so the difference comes from the grade.
  const Colour before = f.at(21, 0.5, 0.5), darkened = f.at(24, 0.5, 0.5);
  EXPECT_LT(brightness(darkened) + 20, brightness(before)) << "the adjustment clip darkens the HLG clip below it: "
                                                          << before << " then " << darkened;

  // The standard-range fallback of both transfers renders too.
  for (const auto& [file, transfer] : {std::pair{pq, "pq"}, std::pair{hlg, "hlg"}}) {
    // The chain is run directly, so it is tried whichever method the render above used. One frame
    // sent to the null output is enough to show that FFmpeg accepts it.
    auto run = ffmpeg("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", file.string(), "-vf",
                                 hdr_to_sdr_chain(2, transfer), "-frames:v", "1", "-f", "null", "-"});
    EXPECT_TRUE(run.ok()) << transfer << ": " << run.err;
  }
}

// Every look element over a grey picture.
TEST_F(EffectRender, LookElements) {
  ExportRequest r = request();
  r.videoClips = {clip(plain("gray"), 0, 2)};
  Look look;
  look.vignette = 1;
  look.grain = 0.3;
  look.letterbox = "2.39";
  look.dip = 0.3;
  // The pulse sits well away from the vignette samples at 0.6 s. The last check compares one spot
  // at both times, so the steady darkening there cancels out and the rise in red is the leak's.
  look.leak = Leak{"gold", 1, {1.5}};  // one pulse at 1.5 s
  look.flare = Flare{"#FFFFFF", 0.5};
  r.look = look;
  const Frames f = render(r, "look");
  expect_shape(f, 2);
  EXPECT_LT(brightness(f.at(0, 0.5, 0.6)), 30) << "the dip starts black: " << f.at(0, 0.5, 0.6);
  // Frame 19 is still 0.1 s before the end, a third of the 0.3 s dip, so some grey is left and the
  // limit is looser than for frame 0.
  EXPECT_LT(brightness(f.at(19, 0.5, 0.6)), 60) << "and ends black: " << f.at(19, 0.5, 0.6);
  // A 2.39 picture fills 1.778 / 2.39 = 74 % of a 16:9 frame's height, which leaves bars of about
  // 13 % at the top and bottom. The other samples, at 0.3 and 0.6, are clear of them.
  EXPECT_LT(brightness(f.at(10, 0.5, 0.03)), 20) << "letterbox bar: " << f.at(10, 0.5, 0.03);
  EXPECT_LT(brightness(f.at(6, 0.02, 0.6)) + 25, brightness(f.at(6, 0.4, 0.6)))
      << "the vignette darkens the edge: " << f.at(6, 0.02, 0.6) << " vs " << f.at(6, 0.4, 0.6);
  // At 1.5 s the leak's main blob sits at 89 % of the width, 30 % of the height.
  EXPECT_GT(f.at(15, 0.89, 0.3).r, f.at(6, 0.89, 0.3).r + 40)
      << "the light leak brightens its blob: " << f.at(15, 0.89, 0.3) << " vs " << f.at(6, 0.89, 0.3);
}

// Text overlays with every entrance animation, reveals, scale keys, a pin path
// and shadows, burned in through the caption script as an export writes it.
TEST_F(EffectRender, TextOverlays) {
  ExportRequest r = request();
  // There are no clips, so the text is drawn on the plain background and a bright pixel must come
  // from an overlay.
  r.background = "#000000";
  std::vector<TextOverlay> overlays;
  const char* animations[] = {"pop", "bounce", "blur-in", "slide-up", "typewriter", "word-by-word"};
  // The lines are spread from 0.1 to 0.5 of the height, which keeps them clear of the box at 0.85.
  // The presets alternate, so Title and Neon each get three animations.
  for (int i = 0; i < 6; ++i) {
    TextOverlay o;
    o.text = std::string("Line ") + animations[i];
    o.animation = animations[i];
    o.start = 0;
    o.end = 2;
    o.y = 0.1 + i * 0.08;
    o.size = 0.05;
    o.preset = i % 2 ? TextPreset::Neon : TextPreset::Title;
    overlays.push_back(o);
  }
  TextOverlay boxed;  // a solid box in the accent colour, growing by its scale keys
  boxed.text = "BOX";
  boxed.preset = TextPreset::Boxed;
  boxed.accent = "#00FF00";
  // The start at 0.5 s lets one spot be checked twice: black in frame 2, the accent colour in
  // frame 15.
  boxed.start = 0.5, boxed.end = 2, boxed.y = 0.85, boxed.size = 0.1;
  boxed.scaleKeys = {{0, 1}, {1, 1.3}};
  TextOverlay pinned;
  pinned.text = "pinned";
  pinned.preset = TextPreset::Outline;
  pinned.shadow = TextShadow{"#FF0000", 0.2, 0.05, 0.05};
  pinned.start = 0, pinned.end = 2, pinned.rotate = 15;
  // The text moves from 0.2 to 0.8 of the width in 2 s at a fixed height. Together with its
  // rotation and shadow, it is checked only by rendering without an error.
  pinned.pin = {{0, 0.2, 0.9}, {2, 0.8, 0.9}};
  overlays.push_back(boxed);
  overlays.push_back(pinned);
  r.textOverlays = overlays;
  // This must come before the render, because the graph is given the paths of the script and the
  // fonts folder written here.
  auto prepared = prepare_caption_files(r, "kavra-effects-test-", FontPlaces::installed());
  ASSERT_TRUE(prepared && *prepared) << (prepared ? "nothing to draw" : prepared.error());
  const Frames f = render(r, "text", (*prepared)->files);
  std::error_code ec;
  // The folder can go only now: FFmpeg reads the script and the fonts while render() runs.
  fs::remove_all((*prepared)->work_dir, ec);
  expect_shape(f, 2);
  EXPECT_TRUE(close_to(f.at(15, 0.5, 0.85), {0, 255, 0}, 80)) << "the boxed title's box: " << f.at(15, 0.5, 0.85);
  EXPECT_TRUE(close_to(f.at(2, 0.5, 0.85), kBlack, 30)) << "before the boxed title: " << f.at(2, 0.5, 0.85);
  int lit = 0;  // the titles drew something in the upper half
  // Steps across the first title two samples at a time, since a letter's exact place depends on
  // the font. More than two bright hits out of about 32 are enough.
  for (double x = 0.3; x < 0.7; x += 0.0125) lit += brightness(f.at(15, x, 0.1)) > 100;
  EXPECT_GT(lit, 2);
}

}  // namespace
}  // namespace kavra::exporting
