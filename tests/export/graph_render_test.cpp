// The render graph through real FFmpeg: media made here with lavfi, graphs
// rendered to small files, results probed (length, frame count, sampled pixels).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "export/graph.hpp"
#include "export/support.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/subprocess.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;

// Channels are plain ints, so differences may go negative and the -999 that pixel() returns on
// failure stays outside 0 to 255.
struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Each channel is compared on its own, because YUV conversion and lossy encoding shift flat
// colours a little. A failed sample of -999 is at least 999 away from any real channel, so it
// cannot match by accident.
bool near(Rgb got, Rgb want, int tolerance = 48) {
  return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
         std::abs(got.b - want.b) <= tolerance;
}
std::ostream& operator<<(std::ostream& o, Rgb c) { return o << "rgb(" << c.r << "," << c.g << "," << c.b << ")"; }

// FFmpeg's named "green" is 0,128,0, not full green, so kGreen matches the still. The canvas test,
// which uses #00FF00, spells out its own value.
const Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 128, 0}, kYellow{255, 255, 0}, kWhite{255, 255, 255},
    kMagenta{255, 0, 255}, kBlack{0, 0, 0};

// Folds a subprocess that could not be run into an ordinary result with exit code -1 and the error
// text in err, so callers have one result to check. A hung tool is given up after 120 seconds.
SubprocessResult run(const std::string& tool, std::vector<std::string> args) {
  args.insert(args.begin(), media::tool_path(tool));
  auto r = run_subprocess({.argv = std::move(args), .timeout = std::chrono::seconds(120)});
  if (!r) return SubprocessResult{.exit_code = -1, .err = r.error()};
  return *r;
}

class RenderGraph : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp rewrites the X characters in place, so the template must be a writable array rather
    // than a string literal.
    char tmpl[] = "/tmp/kavra-graph-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // The path of a test medium, made with lavfi the first time a test asks for it.
  static std::string media(const std::string& name) {
    // Each key is both the lookup name and the output file name. The value holds only the
    // arguments between the common flags and the output path. A key with %05d is a pattern, so one
    // recipe writes g0_00000.png to g0_00009.png.
    static const std::map<std::string, std::vector<std::string>> recipes = {
        // Four seconds: red for two, then blue for two.
        {"src.mp4",
         {"-f", "lavfi", "-i", "color=c=red:s=90x160:r=25:d=2", "-f", "lavfi", "-i", "color=c=blue:s=90x160:r=25:d=2",
          "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
          "yuv420p"}},
        {"still.png", {"-f", "lavfi", "-i", "color=c=green:s=64x64", "-frames:v", "1"}},
        // Two seconds of HLG grey, tagged as HDR sources are.
        {"hlg.mp4",
         {"-f", "lavfi", "-i",
          "color=c=gray:s=90x160:r=25:d=2,format=yuv420p10le,setparams=color_primaries=bt2020:"
          "color_trc=arib-std-b67:colorspace=bt2020nc:range=tv",
          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-color_primaries", "bt2020",
          "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc"}},
        // Transparent on the right half: yellow where it is opaque.
        {"alpha.webm",
         {"-f", "lavfi", "-i",
          "color=c=yellow:s=90x160:r=10:d=5,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(X,W/2),255,0)'",
          "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-auto-alt-ref", "0", "-deadline", "realtime", "-cpu-used",
          "8", "-b:v", "200k"}},
        // Ten full-frame graphics frames: a magenta box near the top right, clear elsewhere.
        {"g0_%05d.png",
         {"-f", "lavfi", "-i", "color=c=magenta:s=200x200:r=10:d=1,format=rgba,pad=w=720:h=1280:x=500:y=20:color=black@0",
          "-frames:v", "10", "-start_number", "0"}},
    };
    const std::string target = path(name);
    // The name is recorded even when FFmpeg fails, so a broken recipe is reported once and not run
    // again by each later test. An unknown name makes at() throw.
    if (!made_.contains(name)) {
      std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y"};
      const auto& recipe = recipes.at(name);
      args.insert(args.end(), recipe.begin(), recipe.end());
      args.push_back(target);
      auto r = run("ffmpeg", args);
      EXPECT_TRUE(r.ok()) << name << ": " << r.err;
      made_.insert(name);
    }
    return target;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The guard covers a failed mkdtemp, which leaves dir_ empty. The error_code overload keeps a
    // failed removal from throwing.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  static std::string path(const std::string& name) { return (fs::path(dir_) / name).string(); }

  // Renders the graph as the export would, to an MP4 with picture and sound.
  static std::string render(const FilterGraph& g, const std::string& name) {
    // Inputs come first because the graph refers to them by index. The graph must end in the
    // labels [vout] and [aout], and -t stands after the inputs, so it limits the output to the
    // planned duration. The path is returned even if the render fails, leaving the caller's own
    // checks to fail on it.
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y"};
    args.insert(args.end(), g.inputs.begin(), g.inputs.end());
    args.insert(args.end(), {"-filter_complex", g.filter, "-map", "[vout]", "-map", "[aout]", "-t", fmt_secs(g.duration),
                             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                             path(name)});
    auto r = run("ffmpeg", args);
    EXPECT_TRUE(r.ok()) << r.err << "\n" << g.filter;
    return path(name);
  }
  // The zero defaults double as the answer for a failed probe, so the length and frame count
  // checks then fail instead of passing on stale numbers.
  struct Facts {
    double duration = 0;
    int frames = 0;
    int width = 0, height = 0;
    bool audio = false;
  };
  static Facts probe(const std::string& file) {
    // With -count_frames ffprobe decodes the stream, so nb_read_frames is a true count and not a
    // header value. ffprobe writes that count and the duration as JSON strings, hence stoi and
    // stod, while width and height are numbers.
    auto r = run("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                             "stream=codec_type,nb_read_frames,width,height:format=duration", "-of", "json", file});
    Facts f;
    if (!r.ok()) return f;
    Json j = Json::parse(r.out);
    f.duration = std::stod(j["format"]["duration"].get<std::string>());
    for (auto& s : j["streams"]) {
      if (s["codec_type"] == "video") {
        f.frames = std::stoi(s["nb_read_frames"].get<std::string>());
        f.width = s["width"];
        f.height = s["height"];
      } else if (s["codec_type"] == "audio") {
        f.audio = true;
      }
    }
    return f;
  }
  static Rgb pixel(const std::string& file, double t, int x, int y) {
    // Placing -ss before -i seeks in the input, and one frame from that time is decoded. The
    // conversion to rgb24 must precede the crop: on 4:2:0 video the crop position is rounded to
    // the chroma grid, so an odd x or y would sample a neighbour.
    auto r = run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-ss", fmt_secs(t), "-i", file, "-frames:v", "1",
                            "-vf", "format=rgb24,crop=1:1:" + std::to_string(x) + ":" + std::to_string(y), "-f", "rawvideo",
                            "-pix_fmt", "rgb24", "pipe:1"});
    if (!r.ok() || r.out.size() < 3) {
      ADD_FAILURE() << "no pixel at " << t << " s: " << r.err << r.status_text();
      return {-999, -999, -999};
    }
    // Where char is signed, a channel of 255 would turn into -1 without the step through unsigned
    // char.
    auto byte = [&](int i) { return static_cast<int>(static_cast<unsigned char>(r.out[i])); };
    return {byte(0), byte(1), byte(2)};
  }

  // Draft gives 720x1280 in portrait and 1280x720 in landscape, and the sampled coordinates depend
  // on that. Ten frames a second make the expected count ten times the length. The output path is
  // a filler, since render() picks its own file.
  static ExportRequest request(Aspect aspect = Aspect::Portrait9x16) {
    ExportRequest r;
    r.aspect = aspect;
    r.quality = Quality::Draft;
    r.fps = 10;
    r.outputPath = "/unused.mp4";
    return r;
  }
  // An empty file name leaves the path empty, as stills and adjustment clips need. Any other name
  // makes the medium on first use.
  static VideoClip clip(const std::string& file, double start, double end, uint32_t layer = 0) {
    VideoClip c;
    c.path = file.empty() ? "" : media(file);
    c.start = start;
    c.end = end;
    c.layer = layer;
    return c;
  }

  // Static because GoogleTest builds a new fixture object for each test, while the folder and the
  // media in it are shared by the whole suite.
  static inline std::string dir_;
  static inline std::set<std::string> made_;
};

// Several layers: speed 2 and 0.5 clips and a still on the bottom layer, a
// transparent WebM above them, a 10-frame graphics sequence and a shape on top.
TEST_F(RenderGraph, LayersSpeedsStillsAlphaGraphicsAndShapes) {
  ExportRequest r = request();
  VideoClip fast = clip("src.mp4", 0, 2);
  fast.speed = 2;  // reads all four source seconds: red, then blue from 1 s
  VideoClip slow = clip("src.mp4", 2, 4);
  slow.speed = 0.5;
  slow.inPoint = 1.5;  // reads 1.5..2.5: red until 3 s, then blue
  VideoClip still = clip("", 4, 5);
  still.still = media("still.png");
  VideoClip alpha = clip("alpha.webm", 0, 5, 1);
  alpha.alpha = true;
  // Listed out of order on purpose: the upper layer comes first and the later bottom clip before
  // the earlier one, so the right picture depends on sorting by layer and start.
  r.videoClips = {alpha, slow, fast, still};
  // Ten frames at 10 fps from 1 s last until 2 s, so the sample at 1.5 s sees the box and the one
  // at 2.5 s does not. The box spans x 500 to 699 and y 20 to 219.
  r.graphics = {GraphicOverlay{media("g0_%05d.png"), 1, 10, 10, "top"}};
  // Position and size are fractions of the frame: on 720x1280 this covers x 36 to 252 and y 1024
  // to 1152, which holds the sample at 150,1070.
  r.shapes = {ShapeOverlay{ShapeKind::Rect, 0, 5, 0.05, 0.8, 0.3, 0.1, "#FFFFFF"}};

  auto g = build_filter_graph(r, std::nullopt);
  ASSERT_TRUE(g) << g.error();
  const std::string out = render(*g, "layers.mp4");
  Facts f = probe(out);
  EXPECT_NEAR(f.duration, 5.0, 0.1);
  EXPECT_EQ(f.frames, 50);
  EXPECT_EQ(f.width, 720);
  EXPECT_EQ(f.height, 1280);
  EXPECT_TRUE(f.audio);

  struct Sample {
    double t;
    int x, y;
    Rgb want;
    const char* what;
  };
  // Samples at x 540 and 600 look through the WebM's clear right half to the bottom layer, and
  // those at x 180 and 150 lie in its opaque half. Times keep clear of the colour changes at 1 s
  // and 3 s, where a one-frame shift would flip the result.
  for (const Sample& s : std::vector<Sample>{
           {0.5, 540, 640, kRed, "speed 2 before its first source second"},
           {1.5, 540, 640, kBlue, "speed 2 reads source 3 s at 1.5 s"},
           {2.7, 540, 640, kRed, "speed 0.5 reads source 1.85 s"},
           {3.7, 540, 640, kBlue, "speed 0.5 reads source 2.35 s"},
           {4.5, 540, 640, kGreen, "still"},
           {2.5, 180, 640, kYellow, "transparent clip's opaque half above the bottom layer"},
           {1.5, 600, 120, kMagenta, "graphics frame"},
           {2.5, 600, 120, kRed, "after the graphics sequence"},
           {3.0, 150, 1070, kWhite, "shape"},
       }) {
    Rgb got = pixel(out, s.t, s.x, s.y);
    EXPECT_TRUE(near(got, s.want)) << s.what << ": " << got << " want " << s.want;
  }
}

// A speed ramp, a transition joining two clips, fades and opacity keys.
TEST_F(RenderGraph, RampsTransitionsFadesAndOpacityKeys) {
  ExportRequest r = request(Aspect::Landscape16x9);
  VideoClip ramp = clip("src.mp4", 0, 2);
  // The speed rises from 1 at the clip's start to 3 at its end. The sample at 1.45 s sits just
  // before the 0.5 s transition, which occupies the last half second before the cut at 2 s.
  ramp.speedRamp = {{0, 1}, {1, 3}};
  VideoClip next = clip("src.mp4", 2, 4);
  // There is no source before the in point to feed the transition, so the first red frame has to
  // be held for that half second. After the cut, timeline 3.2 s reads source 1.2 s, which is red.
  next.inPoint = 0;
  next.transitionIn = Transition{TransitionKind::Fade, 0.5};
  next.fadeOut = 0.5;  // dark at the very end
  VideoClip over = clip("", 0, 4, 1);
  over.still = media("still.png");
  // Opacity stays 0 until 1.8 s, climbs to 1 at 2 s, and the Hold key keeps it there until the key
  // at 3 s drops it to 0. The bottom layer is therefore visible before and after.
  over.opacityKeys = {{0, 0, Ease::Linear}, {1.8, 0, Ease::Linear}, {2, 1, Ease::Hold}, {3, 0, Ease::Linear}};
  over.fadeIn = 0.2;
  r.videoClips = {ramp, next, over};

  auto g = build_filter_graph(r, std::nullopt);
  ASSERT_TRUE(g) << g.error();
  const std::string out = render(*g, "timing.mp4");
  Facts f = probe(out);
  EXPECT_NEAR(f.duration, 4.0, 0.1);
  EXPECT_EQ(f.frames, 40);
  EXPECT_EQ(f.width, 1280);
  EXPECT_EQ(f.height, 720);

  struct Sample {
    double t;
    Rgb want;
    const char* what;
  };
  for (const Sample& s : std::vector<Sample>{
           {0.2, kRed, "ramp start reads red; the upper clip is fully transparent"},
           {1.45, kBlue, "the ramp has sped past source 2 s (it reads 2.2 s)"},
           {2.5, kGreen, "the opacity key holds the upper clip opaque"},
           {3.2, kRed, "after the hold falls to 0: the joined clip reads red"},
           {3.9, kBlack, "fade out at the end"},
       }) {
    // The wider tolerance matters for the last sample: at 3.9 s the half-second fade still has a
    // fifth to go, leaving red near 51 of 255.
    Rgb got = pixel(out, s.t, 640, 360);
    EXPECT_TRUE(near(got, s.want, 60)) << s.what << ": " << got << " want " << s.want;
  }
}

// One bottom clip over the whole timeline is the picture itself (no canvas to
// blend); when its source runs out early the canvas colour still fills the
// rest, and a clip that leaves part of the timeline uncovered keeps the canvas.
TEST_F(RenderGraph, AFullTimelineClipIsThePictureAndTheCanvasShowsPastItsSource) {
  ExportRequest r = request();
  r.background = "#00FF00";
  r.videoClips = {clip("src.mp4", 0, 5)};  // the source holds 4 s
  auto g = build_filter_graph(r, std::nullopt);
  ASSERT_TRUE(g) << g.error();
  // The canvas carries the label [base], so its absence shows that the clip itself serves as the
  // picture.
  EXPECT_EQ(g->filter.find("[base]"), std::string::npos) << g->filter;
  const std::string out = render(*g, "cover.mp4");
  Facts f = probe(out);
  EXPECT_NEAR(f.duration, 5.0, 0.1);
  EXPECT_EQ(f.frames, 50);
  for (auto [t, want] : std::vector<std::pair<double, Rgb>>{{0.5, kRed}, {3.5, kBlue}, {4.6, Rgb{0, 255, 0}}}) {
    Rgb got = pixel(out, t, 360, 640);
    EXPECT_TRUE(near(got, want, 60)) << t << " s: " << got << " want " << want;
  }

  // Starting at 0.5 s leaves the first half second uncovered, so the canvas must return. The
  // filter text is enough to show it, without another render.
  r.videoClips = {clip("src.mp4", 0.5, 5)};
  g = build_filter_graph(r, std::nullopt);
  ASSERT_TRUE(g) << g.error();
  EXPECT_NE(g->filter.find("[base]"), std::string::npos) << g->filter;
}

// Every clip chain variant in one short render: FFmpeg must accept each text.
TEST_F(RenderGraph, AcceptsEveryClipChainVariant) {
  ExportRequest r = request(Aspect::Landscape16x9);
  r.fps = 5;
  // Takes the clip by value and gives the copy its span, which is why the calls below pass 0, 0 as
  // placeholder times.
  auto at = [&](VideoClip c, double start, double end) {
    c.start = start;
    c.end = end;
    return c;
  };
  VideoClip blur = clip("src.mp4", 0, 1);
  blur.fit = "blur";
  blur.keyColor = "#0047BB";
  blur.sharpen = 0.6;
  blur.opacity = 0.7;
  VideoClip slow = at(clip("src.mp4", 0, 0), 1, 2);
  slow.speed = 0.5;
  slow.smoothSlow = true;
  slow.stabilize = true;
  slow.inPoint = 0.4;
  slow.transitionIn = Transition{TransitionKind::Other, 0.4, "in", Recipe{"fade"}};
  VideoClip hdr = at(clip("hlg.mp4", 0, 0, 1), 0, 2);
  hdr.hdr = "hlg";
  hdr.color = ClipColor{};
  hdr.mask = Mask{"ellipse", true};
  hdr.transitionIn = Transition{TransitionKind::Zoom, 0.5};
  hdr.opacityKeys = {{0, 1, Ease::Ease}, {1, 0.2, Ease::Hold}};
  VideoClip adjust = at(clip("", 0, 0, 2), 0.5, 1.5);
  adjust.path = "";
  adjust.adjust = true;
  // A default colour still counts as present, and an adjustment without one writes no chain, so
  // this line is what puts the adjustment into the graph.
  adjust.color = ClipColor{};
  r.videoClips = {blur, slow, hdr, adjust};
  r.shapes = {ShapeOverlay{ShapeKind::Bar, 0, 2, 0, 0.9, 1, 0.05, "#FFB547"},
              ShapeOverlay{ShapeKind::Band, 0, 2, 0, 0.5, 1, 0.5, "#000000", 0.8, "up"}};
  r.look = Look{};
  auto g = build_filter_graph(r, std::nullopt);
  ASSERT_TRUE(g) << g.error();
  // No pixels are sampled here: the check is that FFmpeg parses and runs the graph. Two seconds at
  // 5 fps give 10 frames, and one frame lasts 0.2 s, hence the looser duration tolerance.
  Facts f = probe(render(*g, "variants.mp4"));
  EXPECT_NEAR(f.duration, 2.0, 0.25);
  EXPECT_EQ(f.frames, 10);
}

// Caption files in a folder whose name needs escaping inside the filter graph.
TEST_F(RenderGraph, BurnsCaptionsFromAnAwkwardlyNamedFolder) {
  // The quote, comma, brackets, semicolon and colon all have a meaning in filter graph syntax, so
  // an unescaped path would split the graph or end the option early.
  const fs::path folder = fs::path(dir_) / "it's, [odd]; a:b";
  fs::create_directories(folder / "fonts");
  const std::string script = (folder / "text.ass").string();
  {
    // The inner block closes the stream, which flushes the script to disk before FFmpeg opens it.
    std::ofstream ass(script);
    // The event draws a 300x300 square with \p1 instead of text, so the result does not hang on
    // any installed font. Alignment 5 centres it at 360,640 in the 720x1280 script space, covering
    // about x 210 to 510 and y 490 to 790.
    ass << "[Script Info]\nScriptType: v4.00+\nPlayResX: 720\nPlayResY: 1280\n\n[V4+ Styles]\n"
           "Format: Name, Fontname, Fontsize, PrimaryColour, BorderStyle, Outline, Shadow, Alignment\n"
           "Style: Default,DejaVu Sans,200,&H00FFFFFF,1,0,0,5\n\n[Events]\n"
           "Format: Layer, Start, End, Style, Text\nDialogue: 0,0:00:00.00,0:00:01.00,Default,{\\p1}m 0 0 l 300 0 300 300 0 300{\\p0}\n";
  }
  ExportRequest r = request();
  // This caption gives the timeline its one-second length. What appears on screen comes from the
  // script file, not from its text.
  Caption c;
  c.text = "x";
  c.end = 1;
  r.captions = {c};
  auto g = build_filter_graph(r, CaptionFiles{script, (folder / "fonts").string()});
  ASSERT_TRUE(g) << g.error();
  const std::string out = render(*g, "captions.mp4");
  Facts f = probe(out);
  EXPECT_NEAR(f.duration, 1.0, 0.1);
  EXPECT_EQ(f.frames, 10);
  EXPECT_TRUE(near(pixel(out, 0.5, 360, 640), kWhite)) << "the drawn box sits in the middle";
  EXPECT_TRUE(near(pixel(out, 0.5, 20, 20), kBlack));
}

}  // namespace
}  // namespace kavra::exporting
