// The render graph as text: what FFmpeg is asked to do, checked without running it.
#include <gtest/gtest.h>

#include <filesystem>

#include "export/clip_chain.hpp"
#include "export/graph.hpp"
#include "export/graph_parts.hpp"

namespace kavra::exporting {
namespace {

// Standard portrait is 1080x1920, and the frame rate is left at its default, which shows up as
// r=30 in the expected strings.
ExportRequest base_request(Quality q = Quality::Standard) {
  ExportRequest r;
  r.aspect = Aspect::Portrait9x16;
  r.quality = q;
  r.outputPath = "/tmp/out.mp4";
  return r;
}
VideoClip clip(const std::string& path, double start, double end, uint32_t layer = 0) {
  VideoClip c;
  c.path = path;
  c.start = start;
  c.end = end;
  c.layer = layer;
  return c;
}
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The chains one clip makes, with its inputs.
GraphText chain_of(const VideoClip& c, double overlap = 0, Frame frame = {1080, 1920, 30}) {
  GraphText g;
  EXPECT_TRUE(clip_chain(c, 0, overlap, frame, g));
  return g;
}
// Ends each chain with a semicolon, so an expected string can run across the border of two chains,
// as in "[rv0];[rv0]null".
std::string joined(const GraphText& g) {
  std::string s;
  for (auto& c : g.chains) s += c + ";";
  return s;
}

TEST(RenderGraphText, CaptionOnlyTimelineBurnsTheScriptOverTheCanvas) {
  ExportRequest r = base_request();
  Caption c;
  c.text = "hi";
  c.start = 1;
  c.end = 4;
  r.captions.push_back(c);
  auto g = build_filter_graph(r, CaptionFiles{"/w/text.ass", "/w/fonts"});
  ASSERT_TRUE(g) << g.error();
  // Canvas and silence are generated inside the graph, so nothing is read as an input. The silent
  // track matches the caption's end at 4 s, which gives even a timeline without sound an [aout] to
  // map.
  EXPECT_TRUE(g->inputs.empty());
  EXPECT_EQ(g->duration, 4);
  EXPECT_EQ(g->filter,
            "color=c=black:s=1080x1920:r=30:d=4[base];[base]ass=filename=/w/text.ass:fontsdir=/w/fonts[vout];"
            "anullsrc=r=48000:cl=stereo,atrim=duration=4[aout]");
  EXPECT_FALSE(g->audio_filter);
}

TEST(RenderGraphText, EmptyTimelineIsRefused) {
  ExportRequest r = base_request();
  EXPECT_EQ(build_filter_graph(r, std::nullopt).error(), "Add a clip to your timeline before exporting.");
  // A clip from 0 to 0 and a shape that ends at -1 s leave no time above zero, so the request is
  // refused just like an empty one.
  r.videoClips.push_back(clip("/a.mp4", 0, 0));
  r.shapes.push_back(ShapeOverlay{ShapeKind::Rect, -2, -1, 0, 0, 1, 1, "#fff"});
  EXPECT_EQ(build_filter_graph(r, std::nullopt).error(), "Add a clip to your timeline before exporting.");
  r.graphics.push_back(GraphicOverlay{"/g/g0_%05d.png", 0, 10, 0});  // fps 0 counts as 1: ends at 10
  auto g = build_filter_graph(r, std::nullopt);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->duration, 10);
}

TEST(RenderGraphText, FrameSizesAndRates) {
  // The quality sets the short side and the aspect derives the other: Draft is 720, giving
  // 720x1280, 720x900 or 1280x720. High and Standard both show 1080 here.
  const std::vector<std::tuple<Aspect, Quality, int, int>> sizes = {
      {Aspect::Portrait9x16, Quality::Standard, 1080, 1920}, {Aspect::Portrait9x16, Quality::Draft, 720, 1280},
      {Aspect::Portrait9x16, Quality::Ultra, 2160, 3840},    {Aspect::Square1x1, Quality::High, 1080, 1080},
      {Aspect::Portrait4x5, Quality::Draft, 720, 900},       {Aspect::Landscape16x9, Quality::Draft, 1280, 720},
      {Aspect::Landscape16x9, Quality::Ultra, 3840, 2160},
  };
  for (auto [aspect, quality, w, h] : sizes) {
    FrameSize s = output_size(aspect, quality);
    EXPECT_EQ(s.width, w);
    EXPECT_EQ(s.height, h);
  }
  // Rates are held between 1 and 120, so 0 cannot reach FFmpeg as a frame rate.
  EXPECT_EQ(output_fps(0), 1);
  EXPECT_EQ(output_fps(240), 120);
  EXPECT_EQ(output_fps(25), 25);
}

TEST(RenderGraphText, TransitionOverlapsFollowTheGapAndLengths) {
  auto with_transition = [](VideoClip c, double duration) {
    c.transitionIn = Transition{TransitionKind::Fade, duration};
    return c;
  };
  struct Case {
    const char* name;
    VideoClip a, b;
    double overlap;
  };
  // Overlaps are rounded to whole frames. Two 0.4 s clips allow nine tenths of their length, 0.36
  // s or 10.8 frames at 30 fps, which rounds to 11. A wish for 0.03 s rounds to one frame, 0.033
  // s, which is under 0.04 and becomes 0.
  const std::vector<Case> cases = {
      {"touching within 0.05", clip("a", 0, 3), with_transition(clip("b", 3.03, 6), 1), 1.0},
      {"0.06 apart", clip("a", 0, 3), with_transition(clip("b", 3.06, 6), 1), 0.0},
      {"short clips", clip("a", 0, 0.4), with_transition(clip("b", 0.4, 0.8), 0.5), 11.0 / 30},
      {"rounds below 0.04", clip("a", 0, 3), with_transition(clip("b", 3, 6), 0.03), 0.0},
      {"capped at 3 s", clip("a", 0, 10), with_transition(clip("b", 10, 20), 5), 3.0},
      {"other layer", clip("a", 0, 3), with_transition(clip("b", 3, 6, 1), 1), 0.0},
      {"no transition", clip("a", 0, 3), clip("b", 3, 6), 0.0},
  };
  for (const Case& c : cases) {
    // The result runs parallel to the list passed in, and each entry is the overlap with the clip
    // before it, so the first is 0.
    auto o = transition_overlaps({&c.a, &c.b}, 30);
    EXPECT_EQ(o[0], 0) << c.name;
    EXPECT_NEAR(o[1], c.overlap, 1e-12) << c.name;
  }
  // An adjustment has no picture of its own to blend from, so a clip that touches one gets no
  // overlap.
  VideoClip adjust = clip("", 0, 3);
  adjust.adjust = true;
  VideoClip after = with_transition(clip("b", 3, 6), 1);
  EXPECT_EQ(transition_overlaps({&adjust, &after}, 30)[1], 0);
}

TEST(RenderGraphText, JoinedClipsFormOneLayerGroup) {
  ExportRequest r = base_request();
  r.videoClips = {clip("/a.mp4", 0, 3), clip("/b.mp4", 3.03, 6)};
  r.videoClips[1].transitionIn = Transition{TransitionKind::Slide, 1};
  auto g = build_filter_graph(r, std::nullopt);
  ASSERT_TRUE(g);
  // The offset is the first clip's 3 s less the 1 s overlap, so the blend ends where the first
  // clip does.
  EXPECT_TRUE(has(g->filter, "xfade=transition=slideleft:duration=1:offset=2,format=yuv420p[x1]"));
  EXPECT_TRUE(has(g->filter, "[x1]setpts=PTS-STARTPTS+0/TB[r0]"));
  // The group lasts 3 + 2.97 = 5.97 s, not 6: joining closes the 0.03 s gap, and the overlay
  // window has to follow the joined length.
  EXPECT_TRUE(has(g->filter, "[base][r0]overlay=eof_action=pass:enable='between(t,0,5.97)'[o0]"));
  EXPECT_FALSE(has(g->filter, "[r1]"));

  // A gap of 0.06 s is past the 0.05 limit, so the clips become two separate overlays, each with
  // its own window.
  r.videoClips[1].start = 3.06;
  g = build_filter_graph(r, std::nullopt);
  ASSERT_TRUE(g);
  EXPECT_FALSE(has(g->filter, "xfade"));
  EXPECT_TRUE(has(g->filter, "[o0][r1]overlay=eof_action=pass:enable='between(t,3.06,6)'[o1]"));
}

TEST(RenderGraphText, LayersCompositeBottomFirstAndAdjustmentsGradeBelow) {
  ExportRequest r = base_request();
  r.videoClips = {clip("/top.mp4", 0, 2, 1), clip("/bottom.mp4", 0, 2, 0), clip("/bottom2.mp4", 0, 2, 0)};
  VideoClip adjust = clip("", 0, 1, 2);
  adjust.adjust = true;
  r.videoClips.push_back(adjust);
  auto g = build_filter_graph(r, std::nullopt);
  ASSERT_TRUE(g);
  // Input order shows the sorting: each clip adds six arguments with the path last, so the paths
  // stand at 5, 11 and 17. Graph labels use the same sorted numbering, which makes the adjustment
  // number 3.
  ASSERT_EQ(g->inputs.size(), 18u);  // three clips of six arguments; the adjustment reads nothing
  EXPECT_EQ(g->inputs[5], "/bottom.mp4");  // equal layer and start keep request order
  EXPECT_EQ(g->inputs[11], "/bottom2.mp4");
  EXPECT_EQ(g->inputs[17], "/top.mp4");
  EXPECT_FALSE(has(g->filter, "aj3"));  // no colour: no chain

  r.videoClips.back().color = ClipColor{};
  g = build_filter_graph(r, std::nullopt);
  ASSERT_TRUE(g);
  // The picture so far is split in two: one copy is graded into [aj3c] and laid back over the
  // untouched one, so the window from 0 to 1 s limits the grade in time.
  EXPECT_TRUE(has(g->filter, "[o2]split=2[aj3a][aj3b]"));
  EXPECT_TRUE(has(g->filter, "[aj3a][aj3c]overlay=enable='between(t,0,1)'[o3];[o3]null[vout]"));
}

TEST(RenderGraphText, CanvasGraphicsAndShapes) {
  ExportRequest r = base_request();
  r.fps = 0;
  r.background = "#12abef";
  // Only the exact lower-case "picture" puts a sequence beneath the shapes. "Picture" goes on top
  // of them, and the inputs are listed in that stacking order, not in request order.
  r.graphics = {GraphicOverlay{"/g/g0_%05d.png", 1, 30, 30, "Picture"},
                GraphicOverlay{"/g/g1_%05d.png", -1, 30, 30, "picture"}};
  r.shapes = {ShapeOverlay{ShapeKind::Rect, 0, 2, 0.9, 0, 0.5, 0.25, "#ff0000", 2},
              ShapeOverlay{ShapeKind::Rect, 0, 2, 0, 0, 0, 0.1, "red"},
              ShapeOverlay{ShapeKind::Bar, 0, 0.02, 0, 0.5, 1, 0.01, "##00ff00aa", 0.5},
              ShapeOverlay{ShapeKind::Band, 0, 2, 0, 0.5, 1, 0.5, "#000000", 1, "up"},
              ShapeOverlay{ShapeKind::Rect, 2, 2, 0, 0, 1, 1, "#fff"}};
  auto g = build_filter_graph(r, std::nullopt);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->filter.starts_with("color=c=0x12abef:s=1080x1920:r=1:d=2[base]"));
  EXPECT_EQ(g->inputs, (std::vector<std::string>{"-framerate", "30", "-start_number", "0", "-i", "/g/g1_%05d.png",
                                                 "-framerate", "30", "-start_number", "0", "-i", "/g/g0_%05d.png"}));
  // The window ends at 0.98333, one second less half a 30 fps frame. The between() test includes
  // its end, so a window ending at exactly 1 would also take in the frame at 1 s.
  EXPECT_TRUE(has(g->filter, "[0:v]format=rgba,setpts=PTS-STARTPTS+0/TB[gp0];[base][gp0]overlay=eof_action=pass:"
                             "enable='between(t,0,0.98333)'[gp0o]"));  // a sequence from -1 s still plays its whole second
  EXPECT_TRUE(has(g->filter, "[sho3][gt1]overlay=eof_action=pass:enable='between(t,1,1.98333)'[gt1o];[gt1o]null[vout]"));
  // The left edge is 0.9 * 1080 = 972, so the wished 540 pixels are cut to the 108 left in the
  // frame. An opacity of 2 is held to 1.
  EXPECT_TRUE(has(g->filter, "color=c=0xff0000@1:s=108x480:r=1:d=2,format=rgba[shp0];[gp0o][shp0]overlay=x=972:y=0:"));
  // A width of 0 is raised to 2 pixels, and a shape colour that is not hex falls back to white.
  EXPECT_TRUE(has(g->filter, "color=c=0xFFFFFF@1:s=2x192:"));
  // The bar grows by sliding a crop window: the padded strip has colour on its left half, and x
  // moves from 1080 down to 0. The 0.02 s span is raised to 0.04, which keeps the divisor well
  // above zero. The height of 19.2 pixels goes down to the even 18.
  EXPECT_TRUE(has(g->filter, "color=c=0x00ff00@0.5:s=1080x18:r=1:d=2,format=rgba,pad=w=2160:h=18:x=0:y=0:color=black@0,"
                             "crop=w=1080:h=18:x='1080*(1-clip((t-0)/0.04,0,1))':y=0[shp2]"));
  // The gradient is computed on a tiny 2x256 picture and then scaled up, so the per-pixel
  // expression stays cheap. With "up" the alpha is 255 in the top row and 0 in the bottom one.
  EXPECT_TRUE(has(g->filter, "color=c=0x000000:s=2x256:r=1:d=2,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
                             "a='1*(255-Y)',scale=1080:960[shp3];[sho2][shp3]overlay=x=0:y=960:"));
  // A shape whose start equals its end writes no chain.
  EXPECT_FALSE(has(g->filter, "shp4"));

  // A background needs at least one leading hash and six hex digits. Anything else turns black,
  // unlike shape colours, which turn white.
  for (auto [bg, colour] : std::vector<std::pair<const char*, const char*>>{
           {"12abefff", "black"}, {"#fff", "black"}, {"##ABCDEF", "0xABCDEF"}, {"#12abeg", "black"}}) {
    r.background = bg;
    EXPECT_TRUE(build_filter_graph(r, std::nullopt)->filter.starts_with(std::string("color=c=") + colour + ":")) << bg;
  }
}

TEST(RenderGraphText, ClipTimingReadsTheRightSourceSpan) {
  VideoClip c = clip("/a.mp4", 10, 14);
  c.inPoint = 0.2;
  GraphText g = chain_of(c, 0.5);
  // The half-second lead-in would start at 0.2 - 0.5 = -0.3 s, so reading starts at 0 and only 4.2
  // s are taken. The missing 0.3 s is made up below by cloning the first frame, which brings the
  // total to 4.5 s.
  EXPECT_EQ(g.inputs, (std::vector<std::string>{"-ss", "0", "-t", "4.2", "-i", "/a.mp4"}));
  EXPECT_TRUE(has(joined(g), "[0:v]trim=duration=4.2,setpts=PTS-STARTPTS,setpts=PTS/1,fps=30,scale=1080:1920:"
                             "force_original_aspect_ratio=increase,crop=1080:1920,setsar=1[g0]"));
  EXPECT_TRUE(has(joined(g), "[g0]format=yuv420p,tpad=start_duration=0.3:start_mode=clone[v0]"));

  // Speeds are held between 0.1 and 16, so 0 never becomes a divisor. Blended in-between frames
  // are made for 0.5 but not for 0.995, which is too near normal speed.
  const std::vector<std::tuple<double, bool, std::string>> speeds = {
      {40, false, "setpts=PTS/16,fps=30"},
      {0, false, "setpts=PTS/0.1,fps=30"},
      {0.5, true, "setpts=PTS/0.5,minterpolate=fps=30:mi_mode=blend"},
      {0.995, true, "setpts=PTS/0.995,fps=30"},
      {2, false, "setpts=PTS/2,fps=30"},
  };
  for (auto& [speed, smooth, part] : speeds) {
    VideoClip s = clip("/a.mp4", 0, 2);
    s.speed = speed;
    s.smoothSlow = smooth;
    EXPECT_TRUE(has(joined(chain_of(s)), part)) << speed;
  }
  VideoClip fast = clip("/a.mp4", 0, 2);
  fast.speed = 2;
  EXPECT_EQ(chain_of(fast).inputs[3], "4");  // two seconds at double speed read four

  VideoClip ramp = clip("/a.mp4", 0, 3);
  // A single key means one constant speed, so 3 s at speed 2 read 6 s of source. The 24 pieces
  // take 0.25 s each, the last from 5.75 to 6, and concat joins them again.
  ramp.speedRamp = {{0.5, 2}};
  GraphText rg = chain_of(ramp);
  EXPECT_EQ(rg.inputs[3], "6");
  EXPECT_TRUE(has(joined(rg), "[ri0]split=24[q0s0]"));
  EXPECT_TRUE(has(joined(rg), "[q0s23]trim=start=5.75:end=6,setpts=(PTS-STARTPTS)/2[q0r23]"));
  EXPECT_TRUE(has(joined(rg), "concat=n=24:v=1:a=0[rv0];[rv0]null,fps=30,scale="));
  auto segments = ramp_segments({{0, 1}, {1, 3}}, 1);
  ASSERT_EQ(segments.size(), 24u);
  EXPECT_LT(segments.front().speed, segments.back().speed);
  // Pieces are equal steps of clip time whatever their speed, so number 12 of 24 starts halfway.
  EXPECT_NEAR(segments[12].start, 0.5, 1e-12);
  for (auto& s : ramp_segments({}, 2)) EXPECT_EQ(s.speed, 1);
}

TEST(RenderGraphText, StillsAndCleanUp) {
  VideoClip s = clip("", 1, 5);
  s.still = "/p.png";
  // Speed ramp, stabilising and HDR conversion have no place on a still: the expected chain goes
  // straight from the timestamps to the colour key, and the input length is the clip's own 4 s.
  // Keying and sharpening still apply.
  s.speedRamp = {{0, 3}};
  s.stabilize = true;
  s.hdr = "pq";
  s.sharpen = 0.5;
  // Leading spaces and the two alpha digits are dropped, leaving 00FF00.
  s.keyColor = "  #00FF00AA";
  GraphText g = chain_of(s);
  EXPECT_EQ(g.inputs, (std::vector<std::string>{"-loop", "1", "-framerate", "30", "-t", "4", "-i", "/p.png"}));
  EXPECT_TRUE(has(joined(g), "[0:v]trim=duration=4,setpts=PTS-STARTPTS,colorkey=0x00FF00:0.28:0.08,"
                             "despill=type=green,unsharp=5:5:1,fps=30,scale="));
  // A span of 0.01 s is raised to 0.04, so the still yields at least one frame at 30 fps.
  s.end = 1.01;
  EXPECT_EQ(chain_of(s).inputs[5], "0.04");

  for (auto [key, part] : std::vector<std::pair<const char*, const char*>>{
           {"#00ff00", "colorkey=0x00ff00:0.28:0.08,despill=type=green,"},
           {"#0000ff", "colorkey=0x0000ff:0.28:0.08,despill=type=blue,"},
           {"#00ff0", ""}}) {
    VideoClip k = clip("/a.mp4", 0, 1);
    k.keyColor = key;
    std::string text = joined(chain_of(k));
    // An empty expected part stands for no keying at all. It needs its own branch, since searching
    // for an empty string succeeds in any text.
    if (*part) EXPECT_TRUE(has(text, part)) << key;
    else EXPECT_FALSE(has(text, "colorkey")) << key;
  }
  VideoClip dull = clip("/a.mp4", 0, 1);
  dull.sharpen = 0.01;
  EXPECT_FALSE(has(joined(chain_of(dull)), "unsharp"));
  VideoClip alpha = clip("/a.webm", 0, 1);
  alpha.alpha = true;
  // A clip with alpha names its decoder ahead of the other input options, so the argument
  // positions used elsewhere shift for it.
  EXPECT_EQ(chain_of(alpha).inputs[0], "-c:v");
}

TEST(RenderGraphText, OpacityFadesAndLoneTransitions) {
  VideoClip bottom = clip("/a.mp4", 0, 4);
  // The bottom layer carries no alpha, so opacity is done by pulling luma towards 16 and chroma
  // towards 128, which is black: a luma of 216 becomes 116. The fade-in of 10 s is cut to the
  // clip's 4 s, and a fade-out of 0.005 s is dropped.
  bottom.opacity = 0.5;
  bottom.fadeIn = 10;
  bottom.fadeOut = 0.005;
  EXPECT_TRUE(has(joined(chain_of(bottom)), "[g0]format=yuv420p,lutyuv=y='16+(val-16)*0.5':u='128+(val-128)*0.5':"
                                            "v='128+(val-128)*0.5',fade=t=in:st=0:d=4[v0]"));
  VideoClip upper = clip("/a.mp4", 0, 4, 1);
  upper.opacity = 0.5;
  // Keys multiply with the fixed opacity instead of replacing it: at 1.5 s the keys give 0.5, and
  // with the 0.5 from colorchannelmixer a quarter remains. The fade works on alpha too, so the
  // layers below show through.
  upper.opacityKeys = {{1, 0, Ease::Linear}, {2, 1, Ease::Linear}};
  upper.fadeOut = 1;
  EXPECT_TRUE(has(joined(chain_of(upper)),
                  "[g0]format=yuva420p,colorchannelmixer=aa=0.5,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':"
                  "a='alpha(X,Y)*clip(0+1*clip(((T-0)-1)/1,0,1),0,1)',fade=t=out:st=3:d=1:alpha=1[v0]"));
  VideoClip lone = clip("/a.mp4", 0, 1);
  // With no neighbour to blend from, the transition turns into a fade-in, limited to nine tenths
  // of the one-second clip.
  lone.transitionIn = Transition{TransitionKind::Fade, 2};
  EXPECT_TRUE(has(joined(chain_of(lone)), "fade=t=in:st=0:d=0.9[v0]"));
  VideoClip masked = clip("/a.mp4", 0, 1);
  masked.mask = Mask{"rect"};
  EXPECT_TRUE(has(joined(chain_of(masked)), "[gm0]format=yuva420p[v0]"));  // a mask keeps alpha on layer 0
}

TEST(RenderGraphText, InputPathsCannotBeReadAsProtocols) {
  // A leading slash cannot be taken for a protocol, so absolute paths pass unchanged. Others get
  // "file:" and the working directory in front, which makes FFmpeg treat a name starting with
  // "http:" or "concat:" as a plain file.
  EXPECT_EQ(ffmpeg_input_path("/media/a.mp4"), "/media/a.mp4");
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(ffmpeg_input_path("clip.mp4"), "file:" + cwd + "/clip.mp4");
  EXPECT_EQ(ffmpeg_input_path("http://example.com/a.mp4"), "file:" + cwd + "/http://example.com/a.mp4");
  EXPECT_EQ(ffmpeg_input_path("concat:a|b"), "file:" + cwd + "/concat:a|b");
}

}  // namespace
}  // namespace kavra::exporting
