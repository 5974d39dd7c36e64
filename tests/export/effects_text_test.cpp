// The effect builders as text: transitions, crop paths and split screens,
// masks and region blurs, motion, grades, tone mapping, looks and text
// overlay events, checked against worked examples without running FFmpeg.
// Expression values are checked through FFmpeg's own evaluator where cheap.
#include "support/build_paths.hpp"
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "../support/temp_home.hpp"
#include "export/ass.hpp"
#include "export/effects.hpp"
#include "export/graph.hpp"
#include "export/hooks.hpp"
#include "export/keyframe_expr.hpp"
#include "export/support.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/json.hpp"
#include "util/subprocess.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Chains are joined with ";", FFmpeg's own separator between filter chains, so one string
// comparison covers the filters, their labels and the order they were added in.
std::string all_chains(const GraphText& g) {
  std::string s;
  for (auto& c : g.chains) s += (s.empty() ? "" : ";") + c;
  return s;
}

// Values of an expression in `n` (0, 1, 2, …) as FFmpeg computes them, one per
// sample of an audio source at `rate` samples a second.
std::vector<double> evaluate(const std::string& expression, int rate, int count) {
  // aevalsrc computes the expression once per sample and the raw 64-bit floats come back on
  // standard output. The expression sits inside single quotes, which protect its commas, so it
  // must not contain a single quote itself. Duration is count / rate, for example 5 values at rate
  // 4 take 1.25 s.
  auto r = run_subprocess({.argv = {media::tool_path("ffmpeg"), "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                    "-i",
                                    "aevalsrc=exprs='" + expression + "':s=" + std::to_string(rate) +
                                        ":d=" + fmt_num(static_cast<double>(count) / rate),
                                    "-f", "f64le", "-"},
                           .timeout = std::chrono::seconds(60)});
  std::vector<double> out;
  // A failed run is recorded here and an empty vector returned. The test carries on, so callers
  // must assert the size before they index into the result.
  if (!r || !r->ok()) {
    ADD_FAILURE() << (r ? r->err : r.error()) << "\n" << expression;
    return out;
  }
  // The byte check ignores an incomplete last value, and the count check drops extra samples if
  // FFmpeg rounds the duration up.
  for (size_t i = 0; i + 8 <= r->out.size() && out.size() < static_cast<size_t>(count); i += 8) {
    double v;
    // Copying the bytes avoids reading a double through a char pointer that may not be aligned. It
    // relies on the host storing doubles as little-endian 64-bit values, to match f64le.
    std::memcpy(&v, r->out.data() + i, 8);
    out.push_back(v);
  }
  return out;
}

Json shared_formulas() {
  // The path starts at the source folder, so the result does not depend on the directory the tests
  // are started from.
  std::ifstream in(::kavra::test::source_dir().string() + "/tests/fixtures/shared_formulas.json");
  return Json::parse(in);
}

VideoClip clip_from(double start, double end, uint32_t layer = 0) {
  VideoClip c;
  c.path = "/media/a.mp4";
  c.start = start;
  c.end = end;
  c.layer = layer;
  return c;
}

// Small enough to check sizes by hand: half a second is 5 frames, and the mask planes in the
// expected texts are a quarter of the frame, 160 / 4 = 40 wide and 90 / 4 = 22.5 cut to 22 high.
const Frame kSmall{160, 90, 10};

// ---- transitions ---------------------------------------------------------------

std::string transition_text(const Transition& t, uint32_t layer = 0, double overlap = 0.5, Frame frame = kSmall) {
  // The incoming clip starts at 2 s and has index 1, which is where the labels v1 and x1 come
  // from. With the default overlap of 0.5 s the mix begins at 2 - 0.5 = 1.5 s.
  VideoClip in = clip_from(2, 4, layer);
  in.transitionIn = t;
  GraphText g;
  transition_chain("v0", 1, overlap, 2, in, frame, g);
  return all_chains(g);
}

TEST(EffectText, CrossFadesByKindAndRecipesOnlyOnTheBottomLayer) {
  // The bottom layer is mixed without alpha and handed on as yuv420p; the upper-layer case further
  // down must end in yuva420p, or the layers below would be covered.
  EXPECT_EQ(transition_text({TransitionKind::Slide, 0.5}),
            "[v0]format=yuv444p[xa1];[v1]format=yuv444p[xb1];[xa1][xb1]xfade=transition=slideleft:duration=0.5:"
            "offset=1.5,format=yuv420p[x1]");
  EXPECT_TRUE(contains(transition_text({TransitionKind::Other, 0.5}), "xfade=transition=fade:"));
  EXPECT_TRUE(contains(transition_text({TransitionKind::Dissolve, 0.5}), "xfade=transition=dissolve:"));
  EXPECT_TRUE(contains(transition_text({TransitionKind::Zoom, 0.5}), "xfade=transition=zoomin:"));
  // A recipe above the bottom layer falls back to its kind's cross-fade, keeping alpha.
  const std::string upper = transition_text({TransitionKind::Slide, 0.5, "linear", Recipe{"fade"}}, 1);
  EXPECT_TRUE(contains(upper, "xfade=transition=slideleft:")) << upper;
  EXPECT_TRUE(contains(upper, "format=yuva420p[x1]")) << upper;
}

TEST(EffectText, RecipeCutMixAndJoin) {
  // Each clip is cut in two: A at 1.5 s and B at 0.5 s. Only A's tail and B's head go through the
  // recipe; the untouched pieces pa1 and pb1 are put around the result by concat. Every piece has
  // its timestamps reset to zero, so T in the mix runs from 0 to 0.5 and progress is T/0.5. B is
  // first laid over a copy of A, then blended with the plain A, so a moved B still shows A around
  // it.
  EXPECT_EQ(transition_text({TransitionKind::Other, 0.5, "linear", Recipe{"fade"}}),
            "[v0]split=2[ca1][cb1];[ca1]trim=end=1.5,setpts=PTS-STARTPTS[pa1];[cb1]trim=start=1.5,"
            "setpts=PTS-STARTPTS[ta1];[v1]split=2[va1][vb1];[va1]trim=end=0.5,setpts=PTS-STARTPTS[tb1];"
            "[vb1]trim=start=0.5,setpts=PTS-STARTPTS[pb1];"
            "[ta1]null[tr1a1];"
            "[tr1a1]format=yuv420p,split=2[tr1A][tr1A2];"
            "[tb1]null[tr1b1];"
            "[tr1A2][tr1b1]overlay=x='0*W':y='0*H',format=yuv420p[tr1C];"
            "[tr1A][tr1C]blend=all_expr='A+(B-A)*clip(T/0.5,0,1)'[tr1x];"
            "[tr1x]format=yuv420p[tx1];"
            "[pa1][tx1][pb1]concat=n=3:v=1:a=0[x1]");
}

TEST(EffectText, RecipeParts) {
  // Each case lists fragments that must appear in the graph and, optionally, fragments that must
  // not. Matching fragments rather than the whole text keeps a case tied to the one recipe part it
  // is about.
  struct Case {
    const char* name;
    Recipe recipe;
    // Without a value the transition carries no easing name. The luma case uses this and expects a
    // curve that splits at half progress, where "linear" gives just the clipped time.
    std::optional<std::string> ease;
    std::vector<std::string> parts;
    std::vector<std::string> absent = {};
  };
  Recipe over{"over"};
  // A Move holds x, y, scale and degrees. For A it is the state reached at the end, for B the
  // state it starts from: here A's x runs from 0 to 1 frame width, while a B with x 0.5 runs from
  // 0.5 back to 0.
  over.a = Move{1, 0, 1, 0};
  Recipe grow{"fade"};
  // zoompan cannot zoom out below 1, so B is padded to twice the frame and the zoom doubled. At
  // scale 0.5 the zoom is 1 and the whole 320x180 canvas shows, with B at half size; at scale 1
  // the zoom is 2 and B fills the frame. Progress is on/5 because 0.5 s at 10 fps is 5 frames.
  grow.b = Move{0, 0, 0.5, 0};
  Recipe turn{"fade"};
  turn.a = Move{0, 0, 1, 90};
  turn.b = Move{0.5, 0, 1, -30};
  Recipe wipe{"cut"};
  // A feather of 0 becomes 0.001, which avoids dividing by zero. Progress is stretched by 1 +
  // feather so that the edge leaves the frame: at progress 1 even the last column has at least
  // 0.001 / 0.001 = 1 and is fully white.
  wipe.mask = RecipeMask{"right", 0};
  Recipe luma{"fade"};
  luma.mask = RecipeMask{"luma", 0.2};
  Recipe odd{"fade"};
  odd.mask = RecipeMask{"star", 0.1};
  Recipe dip{"fade"};
  dip.dip = Dip{"#zz0000", 0};
  Recipe red_dip{"fade"};
  // The dip's strength is (1 - |2p - 1|) raised to the gamma, so it is 0 at both ends and 1
  // halfway. With gamma 2, progress 0.25 gives 0.5 squared, or 0.25.
  red_dip.dip = Dip{" #FF0000 ", 2};
  Recipe blur{"fade"};
  // The blur size is a share of the frame width, 0.01 x 160 = 1.6, and its strength follows a sine
  // that is 0 at both ends. The sideways version keeps sigmaV at 0.01, too small to spread the
  // picture vertically.
  blur.blur = Blur{0.01, "hv"};
  Recipe hblur{"fade"};
  hblur.blur = Blur{0.01, "h"};
  Recipe rgb{"fade"};
  // Red and blue are shifted by up to 0.02 of the width, 3.2 pixels here, and green stays put.
  // Jitter scales the shift by a hash between -1 and 1 that changes every two frames; the added
  // 0.01 keeps a time just under a whole step from falling into the step before.
  rgb.rgb = Rgb{0.02, true};
  const Case cases[] = {
      {"a pushed right over black, B laid over without mixing", over, "linear",
       {"color=c=black:s=160x90:r=10:d=0.5[tr1ak];[tr1ak][tr1a1]overlay=x='(0+(1)*clip(t/0.5,0,1))*W':y='0*H'[tr1a2]",
        "[tr1a2]format=yuv420p[tr1A2]", "[tr1A2][tr1b1]overlay="},
       {"blend=all_expr"}},
      {"B grows from half size on a transparent canvas twice the frame", grow, "linear",
       {"[tb1]format=rgba,pad=w=320:h=180:x=(ow-iw)/2:y=(oh-ih)/2:color=black@0,zoompan=z='2*(0.5+(0.5)*clip(on/5,0,1))'"
        ":x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s=160x90:fps=10[tr1b1]"}},
      {"turns: A opaque, B transparent corners, B slides in from the side", turn, "linear",
       {"[ta1]rotate=a='(0+(90)*clip(t/0.5,0,1))*PI/180':c=black[tr1a1]",
        "[tb1]format=rgba,rotate=a='(-30+(30)*clip(t/0.5,0,1))*PI/180':c=none[tr1b1]",
        "overlay=x='(0.5+(-0.5)*clip(t/0.5,0,1))*W':y='0*H'"}},
      {"a cut switches at half time; feather 0 is a hard edge", wipe, "linear",
       {"color=c=black:s=40x22:r=10:d=0.5,format=gray,geq=lum='255*clip((clip(T/0.5,0,1)*(1+0.001)-((X+0.5)/W))/0.001,0,1)',"
        "scale=160:90[tr1m];[tr1b1]null[tr1bm]",
        "[tr1bm]format=yuva420p[tr1bq];[tr1bq][tr1m]alphamerge[tr1b2]", "[tr1A2][tr1b2]overlay=",
        "blend=all_expr='A+(B-A)*gte(clip(T/0.5,0,1),0.4999)'"}},
      {"luma wipes measure B itself", luma, std::nullopt,
       {"[tr1b1]split=2[tr1bm][tr1bl];[tr1bl]scale=40:22,format=gray,geq=lum='255*clip((if(lt(clip(T/0.5,0,1),0.5)",
        "-(1-(lum(X,Y)-16)/219))/0.2,0,1)',scale=160:90[tr1m]"}},
      {"an unknown wipe shape uses the luma distance on a black plane", odd, "linear",
       {"color=c=black:s=40x22:r=10:d=0.5,format=gray,geq=lum='255*clip((clip(T/0.5,0,1)*(1+0.1)-(1-(lum(X,Y)-16)/219))/0.1"}},
      {"a dip colour that is not hex dips to black; gamma 0 is 0.05", dip, "linear",
       {"color=c=black:s=160x90:r=10:d=0.5,format=yuv420p[tr1dc];[tr1x][tr1dc]blend=all_expr='A+(B-A)*pow(1-abs(2*clip(T/0.5,0,1)-1),0.05)'[tr1dp]",
        "[tr1dp]format=yuv420p[tx1]"}},
      {"a dip colour is trimmed", red_dip, "linear", {"color=c=0xFF0000:", ",2)'[tr1dp]"}},
      {"hv blurs both ways", blur, "linear",
       {"[tr1x]split=2[tr1s1][tr1s2];[tr1s2]gblur=sigma=1.6:sigmaV=1.6[tr1sb];[tr1s1][tr1sb]blend=all_expr='A+(B-A)*sin(PI*clip(T/0.5,0,1))'[tr1bl]"}},
      {"h blurs sideways only", hblur, "linear", {"gblur=sigma=1.6:sigmaV=0.01["}},
      {"colour split with jitter", rgb, "linear",
       {"[tr1x]format=gbrp,split=3[tr1q0][tr1q1][tr1q2];[tr1q0]extractplanes=g[tr1pg]",
        "color=c=black:s=160x90:r=10:d=0.5,format=gray,split=2[tr1k1][tr1k2]",
        "[tr1k1][tr1pr]overlay=x='0.02*W*sin(PI*clip(t/0.5,0,1))*(2*(st(0,sin(floor(t*10/2+0.01)*12.9898+1)*43758.5453);"
        "ld(0)-floor(ld(0)))-1)':y=0[tr1pr2]",
        "[tr1pg][tr1pb2][tr1pr2]mergeplanes=0x001020:gbrp,format=yuv420p[tr1rg]", "[tr1rg]format=yuv420p[tx1]"}},
  };
  for (const Case& c : cases) {
    // The kind is Other, whose own cross-fade is a plain fade, so the fragments looked for can
    // only come from the recipe.
    const std::string text = transition_text({TransitionKind::Other, 0.5, c.ease, c.recipe});
    for (auto& part : c.parts) EXPECT_TRUE(contains(text, part)) << c.name << ": " << part << "\n" << text;
    for (auto& part : c.absent) EXPECT_FALSE(contains(text, part)) << c.name << ": " << part;
  }
  // A one-frame transition at 24 fps still lasts two frames in the recipe's own sources.
  const std::string short_one =
      transition_text({TransitionKind::Other, 0.04, "linear", over}, 0, 1.0 / 24, {160, 90, 24});
  // Two frames at 24 fps are 2/24 = 0.08333 s, although the transition asks for 0.04 s and the
  // overlap is one frame.
  EXPECT_TRUE(contains(short_one, "color=c=black:s=160x90:r=24:d=0.08333[tr1ak]")) << short_one;
}

TEST(EffectText, SharedTransitionFramesAndHash) {
  const Json formulas = shared_formulas();
  for (auto& v : formulas["transition_frames"]) {
    const double fps = v["fps"].get<double>();
    if (fps != std::floor(fps)) continue;  // the export's rate is a whole number
    EXPECT_EQ(transition_frames(v["duration"].get<double>(), static_cast<int>(fps)), v["frames"].get<int>()) << v.dump();
  }
  // The jitter of the colour split is the preview's hash, as FFmpeg evaluates it.
  const auto values = evaluate(hash_expr("n"), 1001, 1001);
  // At 1001 samples a second, 1001 samples cover n = 0 to 1000, so the value at index x is the
  // hash of x. The fixture's x values have to be whole numbers in that range.
  ASSERT_EQ(values.size(), 1001u);
  for (auto& v : formulas["hash"])
    EXPECT_NEAR(values[v["x"].get<int>()], v["value"].get<double>(), 1e-6) << v.dump();
  // And so are the easing curves of transition progress.
  for (auto& v : formulas["ease"]) {
    // With n from 0 to 4, n/4 gives progress 0, 0.25, 0.5, 0.75 and 1. Fixture entries are looked
    // up by rounding p x 4, so p = 0.75 reads index 3, and a p that is not a quarter would be
    // compared with the wrong sample.
    const auto eased = evaluate(ease_expr(v["name"].get<std::string>(), "(n/4)"), 4, 5);
    ASSERT_EQ(eased.size(), 5u);
    EXPECT_NEAR(eased[std::lround(v["p"].get<double>() * 4)], v["value"].get<double>(), 1e-9) << v.dump();
  }
}

// ---- crop paths and split screens ------------------------------------------------------

VideoClip cropped(CropLayout layout, std::vector<CropKeyframe> keys) {
  VideoClip c = clip_from(0, 5);
  c.cropPath = CropPath{layout, std::move(keys)};
  return c;
}

TEST(EffectText, CropPaths) {
  // Rectangles left at their default cover the whole frame, so no filter is needed and the text is
  // empty. Otherwise it ends in a comma, ready to stand directly before the next filter.
  EXPECT_EQ(crop_path_filter(cropped(CropLayout::Single, {{0, {}}, {2, {}}}), 0, 0, 5), "");
  EXPECT_EQ(crop_path_filter(clip_from(0, 5), 0, 0, 5), "");
  EXPECT_EQ(crop_path_filter(cropped(CropLayout::Single, {{0, {{0.1, 0.2, 0.5, 0.5}}}}), 0, 0, 5),
            "crop=w=iw*0.5:h=ih*0.5:x='iw*(0.1)':y='ih*(0.2)',");
  // Too narrow is widened to 0.02; a box past the right edge is held inside.
  EXPECT_EQ(crop_path_filter(cropped(CropLayout::Single, {{0, {{0.9, 0, 0.01, 1}}}}), 0, 0, 5),
            "crop=w=iw*0.02:h=ih*1:x='iw*(0.9)':y='ih*(0)',");
  // The largest left edge for a width of 0.3 is 1 - 0.3 = 0.7. The box is moved rather than
  // narrowed, so its size stays as asked.
  EXPECT_EQ(crop_path_filter(cropped(CropLayout::Single, {{0, {{0.9, 0, 0.3, 1}}}}), 0, 0, 5),
            "crop=w=iw*0.3:h=ih*1:x='iw*(0.7)':y='ih*(0)',");
  // Keys at 0, 10, 20 seen from seek 12 for 5 s: only 10 and 20, at stream times -2 and 8.
  const VideoClip moving = cropped(CropLayout::Single,
                                   {{0, {{0, 0, 0.5, 0.5}}}, {10, {{0.1, 0, 0.5, 0.5}}}, {20, {{0.3, 0, 0.5, 0.5}}}});
  // The slope is (0.3 - 0.1) / 10 = 0.02 per second and "--2" subtracts the first key's time of
  // -2. At t = 0 this gives 0.1 + 0.02 x 2 = 0.14, which is where the path stands at 12 s, a fifth
  // of the way from the second key to the third.
  EXPECT_EQ(crop_path_filter(moving, 0, 12, 5), "crop=w=iw*0.5:h=ih*0.5:x='iw*(0.1+0.02*(clip(t,-2,8)--2))':y='ih*(0)',");
  // Past the last key the last rectangle holds.
  EXPECT_EQ(crop_path_filter(moving, 0, 30, 5), "crop=w=iw*0.5:h=ih*0.5:x='iw*(0.3)':y='ih*(0)',");
  // Three keys on one line become two points.
  const VideoClip straight = cropped(
      CropLayout::Single, {{0, {{0, 0, 0.5, 0.5}}}, {1, {{0.1, 0.1, 0.5, 0.5}}}, {2, {{0.2, 0.2, 0.5, 0.5}}}});
  // The slope is 0.2 / 2 = 0.1, and at t = 1 the line gives 0.1, exactly the middle key. Dropping
  // that key therefore changes no position and keeps the expression short.
  EXPECT_EQ(crop_path_filter(straight, 0, 0, 2),
            "crop=w=iw*0.5:h=ih*0.5:x='iw*(0+0.1*(clip(t,0,2)-0))':y='ih*(0+0.1*(clip(t,0,2)-0))',");
}

TEST(EffectText, SplitScreens) {
  // The head is the shared start of the chain and runs once before the split; the part is repeated
  // in each half, right after that half's crop.
  const std::string head = "[0:v]trim=duration=5,setpts=PTS-STARTPTS", part = "setpts=PTS/1,fps=30";
  GraphText stacked;
  // Index 3 goes into every label, which keeps the chains of several clips apart in one graph.
  // Each half is 1920 / 2 = 960 high; scaling up to cover it and cropping the excess fills the
  // half without bars.
  ASSERT_TRUE(split_screen_chain(cropped(CropLayout::Stacked, {{0, {{0.1, 0, 0.5, 0.5}}}}), 3, head, part, 0, 5,
                                 {1080, 1920, 30}, stacked));
  // One rectangle serves both halves.
  EXPECT_EQ(all_chains(stacked),
            head + ",split=2[s3a][s3b];"
                   "[s3a]crop=w=iw*0.5:h=ih*0.5:x='iw*(0.1)':y='ih*(0)'," + part +
                ",scale=1080:960:force_original_aspect_ratio=increase,crop=1080:960,setsar=1[p3a];"
                "[s3b]crop=w=iw*0.5:h=ih*0.5:x='iw*(0.1)':y='ih*(0)'," + part +
                ",scale=1080:960:force_original_aspect_ratio=increase,crop=1080:960,setsar=1[p3b];"
                "[p3a][p3b]vstack=inputs=2[g3]");
  GraphText side;
  // With two rectangles the second one drives the b half, and the width is divided instead: 1080 /
  // 2 = 540.
  ASSERT_TRUE(split_screen_chain(cropped(CropLayout::SideBySide, {{0, {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}}}), 0, head,
                                 part, 0, 5, {1080, 1920, 30}, side));
  const std::string text = all_chains(side);
  EXPECT_TRUE(contains(text, "[s0b]crop=w=iw*0.5:h=ih*1:x='iw*(0.5)'")) << text;
  EXPECT_TRUE(contains(text, "crop=540:1920")) << text;
  EXPECT_TRUE(contains(text, "[p0a][p0b]hstack=inputs=2[g0]")) << text;
  GraphText none;
  // A single crop is not a split screen. The function answers false and must leave the graph
  // untouched, since half-added chains would end up in the caller's graph with nothing using them.
  EXPECT_FALSE(split_screen_chain(cropped(CropLayout::Single, {{0, {{0, 0, 0.5, 1}}}}), 0, head, part, 0, 5,
                                  {1080, 1920, 30}, none));
  EXPECT_TRUE(none.chains.empty());
}

// ---- masks and region blurs ----------------------------------------------------------------

std::string mask_text(const Mask& m, double preroll = 0) {
  VideoClip c = clip_from(0, 1);
  c.mask = m;
  GraphText g;
  auto r = mask_chain(c, 0, "g0", preroll, 1, kSmall, g);
  // GoogleTest evaluates the streamed message only when the check fails, so error() is not called
  // on a result that holds a value.
  EXPECT_TRUE(r) << r.error();
  return all_chains(g);
}

TEST(EffectText, ShapeMasks) {
  // This tail is common to the drawn shapes: the small grey plane is scaled up to the frame and
  // becomes the alpha of the clip, whose own stream first gets an alpha channel.
  const std::string merge = ",scale=160:90[mk0m];[g0]format=yuva420p[mk0a];[mk0a][mk0m]alphamerge[gm0]";
  // Half of the 0.5 size gives the divisor 0.25, and a feather of 0 is read as 0.02. The value is
  // 1 at the centre and falls to 0 at the edge; dividing by 0.02 and clipping leaves a soft rim
  // only in the outer 2 percent of the half size.
  EXPECT_EQ(mask_text(Mask{"rect", false, {}, 0, {}, 0.5, 0.5, 0.5, 0.5}),
            "color=c=black:s=40x22:r=10:d=1,format=gray,geq=lum='255*clip((1-max(abs((X/W-(0.5))/0.25),abs((Y/H-(0.5))/"
            "0.25)))/0.02,0,1)'" + merge);
  // Unknown shapes and paths of two points are rectangles; an inverted ellipse keeps the outside.
  EXPECT_TRUE(contains(mask_text(Mask{"star", false, {}, 0.1, {}, 0.5, 0.5, 0.5, 0.5}), "1-max(abs("));
  EXPECT_TRUE(contains(mask_text(Mask{"path", false, {{0, 0}, {0.5, 0.5}}, 0.1, {}, 0.5, 0.5, 0.5, 0.5}), "1-max(abs("));
  // The width of 3 is held to 2, which makes the half width 1. Inverting subtracts the whole value
  // from 255, so the soft rim is mirrored too.
  EXPECT_TRUE(contains(mask_text(Mask{"ellipse", true, {}, 0.5, {}, 0.3, 0.6, 3, 0.5}),
                       "geq=lum='255-255*clip((1-hypot((X/W-(0.3))/1,(Y/H-(0.6))/0.25))/0.5,0,1)'"));
  // Not-a-number centres and sizes fall back to the middle and half the frame.
  EXPECT_TRUE(contains(mask_text(Mask{"rect", false, {}, NAN, {}, NAN, NAN, NAN, NAN}), "(X/W-(0.5))/0.25"));
  // Moving masks follow their keys on the clip's clock, shifted by the pre-roll.
  EXPECT_TRUE(contains(mask_text(Mask{"rect", false, {}, 0.1, {{0, 0.2, 0.5}, {1, 0.6, 0.5}}, 0.5, 0.5, 0.5, 0.5}, 0.5),
                       "(X/W-(0.2+0.4*(clip(T,0.5,1.5)-0.5)))/0.25"));
}

TEST(EffectText, PathMaskImagesAreSavedPrivatelyAndShared) {
  // The temporary home has to exist before the first mask is built, because building a path mask
  // writes an image into the cache folder.
  test::TempHome home;
  // Points are offsets from the mask's centre in units of its box, so -0.5 and 0.5 are its sides.
  // The last point is not finite and is dropped, leaving a triangle, still enough points for a
  // path.
  const Mask triangle{"path", false, {{-0.5, 0.5}, {0, -0.5}, {0.5, 0.5}, {NAN, 0}}, 0, {}, 0.5, 0.5, 0.5, 0.5};
  const std::string first = mask_text(triangle);
  const fs::path folder = home.cache() / "masks";
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The box is 0.5 x 40 = 20 by 0.5 x 22 = 11 pixels, and one pixel of border on each side makes
  // 22 x 13. Half of that, 11 and 6.5, is subtracted to centre the image. The blur is feather x
  // half box / 3: 0.02 x 10 / 3 = 0.06667 across and 0.02 x 5.5 / 3 = 0.03667 down.
  EXPECT_TRUE(contains(first, "movie=filename=" + filter_escape(files[0].string()) + "[mk0p];"
                              "color=c=black:s=40x22:r=10:d=1,format=gray[mk0c];[mk0c][mk0p]overlay=x='40*(0.5)-11':"
                              "y='22*(0.5)-6.5':eval=frame,format=gray,gblur=sigma=0.06667:sigmaV=0.03667,scale="))
      << first;
  // The header and 22 x 13 pixels: the canvas is the box in mask-plane pixels plus a border.
  EXPECT_EQ(fs::file_size(files[0]), std::string("P5\n22 13\n255\n").size() + 22 * 13);
  // The same mask again reuses the file, even one changed since (same size).
  std::ofstream(files[0], std::ios::binary | std::ios::trunc) << "P5\n22 13\n255\n" << std::string(22 * 13, 'x');
  // The same text means the same file name, so the name depends on the mask and not on the moment
  // it is saved.
  EXPECT_EQ(mask_text(triangle), first);
  std::ifstream in(files[0], std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), {});
  // The x written over the last pixel is still there, which shows that the image was reused and
  // not drawn again.
  EXPECT_EQ(body.back(), 'x');
  // A file of the wrong size or a link in its place is replaced by a fresh file.
  const fs::path decoy = home.root() / "decoy";
  std::ofstream(decoy) << "keep";
  fs::remove(files[0]);
  fs::create_symlink(decoy, files[0]);
  EXPECT_EQ(mask_text(triangle), first);
  // The link itself has to go. Writing through it would have changed the decoy, whose content is
  // checked below.
  EXPECT_FALSE(fs::is_symlink(files[0]));
  EXPECT_EQ(fs::file_size(files[0]), std::string("P5\n22 13\n255\n").size() + 22 * 13);
  std::ifstream decoy_in(decoy);
  std::string kept;
  decoy_in >> kept;
  EXPECT_EQ(kept, "keep");
  // Inverting negates the plane.
  Mask inverted = triangle;
  inverted.invert = true;
  EXPECT_TRUE(contains(mask_text(inverted), ",negate,scale=160:90"));
  // A folder that can't be made ends the build with one sentence.
  fs::remove_all(home.cache());
  // The parent folder is made again and a plain file put where the cache folder belongs, so
  // creating "masks" inside it must fail.
  fs::create_directories(home.cache().parent_path());
  std::ofstream(home.cache()) << "a file where the folder goes";
  VideoClip c = clip_from(0, 1);
  c.mask = triangle;
  GraphText g;
  auto failed = mask_chain(c, 0, "g0", 0, 1, kSmall, g);
  // This has to stop the test on success, because the next line reads the error, which exists only
  // when there is no value.
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Couldn't save the mask: ")) << failed.error();
}

TEST(EffectText, PolygonFill) {
  // A square from (1,1) to (3,3) on a 4 x 4 canvas fills the middle four pixels.
  const auto square = rasterise_polygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}}, 4, 4);
  // A pixel is filled when its centre lies inside: the centre of (1,1) is 1.5, between 1 and 3,
  // while that of (3,3) is 3.5 and outside. Rows follow one another, so pixel (x, y) is at y x 4 +
  // x.
  const std::vector<uint8_t> want = {0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0};
  EXPECT_EQ(square, want);
  // Even-odd: a bow tie's crossing fills both wings.
  const auto bow = rasterise_polygon({{0, 0}, {4, 4}, {4, 0}, {0, 4}}, 4, 4);
  // The corner pixel's centre (0.5, 0.5) lies on the diagonal and stays empty. In the next row
  // (0.5, 1.5) is inside the left wing and (3.5, 1.5) inside the right one.
  EXPECT_EQ(bow[0 * 4 + 0], 0);
  EXPECT_EQ(bow[1 * 4 + 0], 255);
  EXPECT_EQ(bow[1 * 4 + 3], 255);
}

std::string blur_text(const std::vector<std::vector<BoxKey>>& tracks, double seek, uint32_t sw = 1920,
                      uint32_t sh = 1080) {
  VideoClip c = clip_from(0, 2);
  c.blurs = tracks;
  c.sourceWidth = sw;
  c.sourceHeight = sh;
  GraphText g;
  // A false result means no blur was built, and it is turned into an empty string so that the
  // tests can compare it like any other text.
  if (!region_blur_chains(c, 2, "HEAD", seek, 2, kSmall, g)) return "";
  return all_chains(g);
}

TEST(EffectText, RegionBlurs) {
  // The overlay follows the same path as the crop, so the blurred piece lands exactly where it was
  // cut out. Sigma is a fifth of the box's shorter side in source pixels: 0.2 x 1080 = 216, a
  // fifth of which is 43.2. The blur stays on for 0.2 s after the last key, here until 2.2 s.
  EXPECT_EQ(blur_text({{{0, 0.1, 0.1, 0.2, 0.2}, {2, 0.5, 0.1, 0.2, 0.2}}}, 0),
            "HEAD[bh2];[bh2]split=2[bl2s0][bl2s1];[bl2s1]crop=w=iw*0.2:h=ih*0.2:x='iw*(0.1+0.2*(clip(t,0,2)-0))':"
            "y='ih*(0.1)',gblur=sigma=43.2:steps=2[bl2b1];[bl2s0][bl2b1]overlay=x='main_w*(0.1+0.2*(clip(t,0,2)-0))':"
            "y='main_h*(0.1)':enable='between(t,0,2.2)'[bo2]");
  EXPECT_EQ(blur_text({{{0, 0.1, 0.1, 0.2, 0.2}}}, 10), "") << "keys long before the seek";
  EXPECT_EQ(blur_text({{{NAN, 0.1, 0.1, 0.2, 0.2}}}, 0), "") << "no finite key";
  // The key at 9.9 s lasts until 10.1 s, which leaves 0.1 s after the seek to 10 s.
  EXPECT_TRUE(contains(blur_text({{{9.9, 0.1, 0.1, 0.2, 0.2}}}, 10), "enable='between(t,0,0.1)'"));
  struct Sigma {
    double size;
    uint32_t sw, sh;
    std::string sigma;
  };
  // Sigma never drops below 2: at 640x360 a box of 0.01 is 3.6 pixels high and would get only
  // 0.72. An unknown source width of 0 makes the size count as 1920x1080, so the last row matches
  // the first.
  for (const Sigma& s : std::vector<Sigma>{{0.01, 1920, 1080, "2.16"}, {0.01, 640, 360, "2"}, {1, 1920, 1080, "216"},
                                           {0.01, 0, 360, "2.16"}}) {
    const std::string text = blur_text({{{0, 0, 0, s.size, s.size}}}, 0, s.sw, s.sh);
    EXPECT_TRUE(contains(text, "gblur=sigma=" + s.sigma + ":")) << s.size << " " << s.sw << "\n" << text;
  }
  // Two tracks: the second lays its box over the first one's result.
  const std::string two = blur_text({{{0, 0, 0, 0.1, 0.1}}, {{0, 0.5, 0.5, 0.1, 0.1}}}, 0);
  // The split makes one copy for the base and one per track. Only the last overlay carries the
  // output label bo2; those before it use numbered labels.
  EXPECT_TRUE(contains(two, "split=3[bl2s0][bl2s1][bl2s2]")) << two;
  EXPECT_TRUE(contains(two, "[bl2s0][bl2b1]overlay=")) << two;
  EXPECT_TRUE(contains(two, "[bl2o1][bl2b2]overlay=")) << two;
  EXPECT_TRUE(two.ends_with("[bo2]")) << two;
}

// ---- motion -------------------------------------------------------------------------------------

TEST(EffectText, StaticZoomPushAndRotation) {
  const Frame f{1080, 1920, 30};
  VideoClip c = clip_from(0, 2);
  // A zoom this close to 1 would not be visible, so no filter is added and the picture is not
  // rescaled for nothing.
  c.zoom = 1.0005;
  EXPECT_EQ(motion_part(c, 2, 0, f, true), "");
  c.zoom = 1.2;
  c.posX = -1;
  // Position runs from -1 to 1 and becomes a share of the spare width, 0.5 + posX / 2: -1 gives 0,
  // the left edge, and the untouched posY gives 0.5, the middle.
  EXPECT_EQ(motion_part(c, 2, 0, f, true), ",crop=iw/1.2:ih/1.2:(iw-iw/1.2)*0:(ih-ih/1.2)*0.5,scale=1080:1920");
  c.zoom = 9;
  // Zoom is held to at most 5.
  EXPECT_TRUE(contains(motion_part(c, 2, 0, f, true), "crop=iw/5:"));
  c.zoom = NAN;
  EXPECT_EQ(motion_part(c, 2, 0, f, true), "");
  c.zoom = 1;
  c.push = 0.00005;
  EXPECT_EQ(motion_part(c, 2, 0, f, true), "");
  c.push = 0.1;
  // crop works out its size only once, so a zoom that changes over time goes through zoompan,
  // counting output frames as on/30. The push eases in and out over the clip's 2 s: 1.05 halfway
  // and 1.1 at the end.
  EXPECT_EQ(motion_part(c, 2, 0, f, true),
            ",zoompan=z='1*1*1*(1+0.1*if(lt(clip((on/30-0)/2,0,1),0.5),4*pow(clip((on/30-0)/2,0,1),3),"
            "1-pow(-2*clip((on/30-0)/2,0,1)+2,3)/2))':x='(iw-iw/zoom)*0':y='(ih-ih/zoom)*0.5':d=1:s=1080x1920:fps=30");
  // A crop path frames the clip: no zoom, but rotation still applies.
  c.rotationKeys = {{0, 0}, {1, 0}};
  // The push of 0.1 is still set here, so the empty text also shows that the last argument
  // switches off every zoom.
  EXPECT_EQ(motion_part(c, 2, 0, f, false), "") << "all-zero rotation";
  c.rotationKeys = {{0, 0, Ease::Linear}, {1, 90}};
  // The clip's clock starts 0.5 s into the stream. The angle is therefore 0 up to t = 0.5, 45
  // degrees at t = 1 and 90 from t = 1.5 on.
  EXPECT_EQ(motion_part(c, 2, 0.5, f, false), ",rotate=a='(0+90*clip(((t-0.5)-0)/1,0,1))*PI/180':c=black");
  c.layer = 1;
  // Above the bottom layer the corners uncovered by turning must be transparent, which needs an
  // alpha format before the rotation.
  EXPECT_EQ(motion_part(c, 2, 0, f, false), ",format=yuva420p,rotate=a='(0+90*clip(((t-0)-0)/1,0,1))*PI/180':c=black@0");
}

TEST(EffectText, KeyedMotionAndPunchIns) {
  const Frame f{160, 90, 10};
  VideoClip c = clip_from(0, 4);
  // The keys are out of order on purpose, and the one without a finite time must vanish. What
  // remains runs from zoom 2 at the left to zoom 1 at the right over one second; halfway the zoom
  // is 1.5 and the position centred.
  c.motion = {{1, 0.5, 1, 0, Ease::Linear}, {-1, 2, -1, 0, Ease::Linear}, {NAN, 2, 0, 0}};
  const std::string keyed = motion_part(c, 4, 0, f, true);
  // The negative time moves to 0 and sorts first; a zoom below 1 reads as 1.
  EXPECT_EQ(keyed, ",zoompan=z='1*1*(2+-1*clip(((on/10-0)-0)/1,0,1))':x='(iw-iw/zoom)*(0.5+(-1+2*clip(((on/10-0)-0)/1,0,1))/2)'"
                   ":y='(ih-ih/zoom)*(0.5+(0)/2)':d=1:s=160x90:fps=10");

  // A punch-in at 2 s to 1.5: rises over 0.25 s, holds to 3.25 s, back to 1 at 3.6 s.
  VideoClip punch = clip_from(0, 4);
  punch.zoomKeys = {{2, 1.5, 1.0, std::nullopt}};
  const std::string text = motion_part(punch, 4, 0, f, true);
  // The focus moves to 1 during the pulse's 0.25 + 1 + 0.35 = 1.6 s and is 0.5 otherwise. The
  // switch cannot be seen, since at zoom 1 there is no spare width to move in.
  EXPECT_TRUE(contains(text, "x='(iw-iw/zoom)*if(between((on/10-0)-2,0,1.6),1,0.5)'")) << text;
  const size_t from = text.find("z='") + 3, to = text.find("':x=");
  std::string z = text.substr(from, to - from);
  // aevalsrc does not know zoompan's frame counter, so on/10 is replaced by n/100, which also
  // means seconds, at 100 samples a second. The replacement does not contain the searched text, so
  // the loop ends.
  for (size_t at = z.find("on/10"); at != std::string::npos; at = z.find("on/10", at)) z.replace(at, 5, "n/100");
  const auto values = evaluate(z, 100, 400);  // every 10 ms
  ASSERT_EQ(values.size(), 400u);
  // Indexes are hundredths of a second: 199 is just before the pulse, 225 the end of the rise, 325
  // the end of the hold and 360 the return to 1.
  EXPECT_NEAR(values[150], 1.0, 1e-9);
  EXPECT_NEAR(values[199], 1.0, 1e-9);
  EXPECT_GT(values[210], 1.1);
  EXPECT_NEAR(values[225], 1.5, 1e-9);
  EXPECT_NEAR(values[325], 1.5, 1e-9);
  EXPECT_LT(values[350], 1.1);
  EXPECT_NEAR(values[360], 1.0, 1e-9);
  EXPECT_NEAR(values[390], 1.0, 1e-9);
  // Two overlapping pulses: the larger wins at each moment.
  punch.zoomKeys.push_back({2.1, 1.2});
  const std::string two = motion_part(punch, 4, 0, f, true);
  std::string z2 = two.substr(two.find("z='") + 3, two.find("':x=") - two.find("z='") - 3);
  for (size_t at = z2.find("on/10"); at != std::string::npos; at = z2.find("on/10", at)) z2.replace(at, 5, "n/100");
  const auto both = evaluate(z2, 100, 400);
  ASSERT_EQ(both.size(), 400u);
  for (int i = 0; i < 400; ++i) EXPECT_GE(both[i] + 1e-9, values[i]) << i;
  // Multiplying the two pulses would push the zoom past 1.5 here, because the second one has
  // already begun to rise.
  EXPECT_NEAR(both[225], 1.5, 1e-9);
}

// ---- grades ---------------------------------------------------------------------------------------

TEST(EffectText, Grades) {
  // Even a neutral grade needs a filter between its labels, or the graph would have a gap from a
  // to b. FFmpeg's null passes the picture through.
  EXPECT_EQ(grade_filter(ClipColor{}, "a", "b", "p"), "[a]null[b]");
  struct Case {
    const char* name;
    std::function<void(ClipColor&)> set;
    std::string want;
  };
  // Some numbers behind the texts: brightness 0.5 gives a factor of 1 + 0.5 / 2 = 1.25, and tint
  // 0.5 gives 0.5 x -0.3 = -0.15 because less green reads as magenta. A LUT at part strength is
  // blended with an ungraded copy; from 0.999 up the copy is left out and the LUT applied
  // directly.
  const Case cases[] = {
      {"brightness", [](ClipColor& c) { c.brightness = 0.5; },
       "[a]lutrgb=r=(val*1.25-128)*1+128:g=(val*1.25-128)*1+128:b=(val*1.25-128)*1+128[b]"},
      {"saturation clamped", [](ClipColor& c) { c.saturation = 2; }, "[a]hue=s=2[b]"},
      {"tiny saturation", [](ClipColor& c) { c.saturation = 0.004; }, "[a]null[b]"},
      {"warm", [](ClipColor& c) { c.temperature = 0.5; }, "[a]colortemperature=temperature=5000[b]"},
      {"cool", [](ClipColor& c) { c.temperature = -0.5; }, "[a]colortemperature=temperature=9000[b]"},
      {"vibrance and tint", [](ClipColor& c) { c.vibrance = 0.3, c.tint = 0.5; },
       "[a]vibrance=intensity=0.3,colorbalance=gm=-0.15[b]"},
      {"not a number", [](ClipColor& c) { c.contrast = NAN; }, "[a]null[b]"},
      {"half LUT", [](ClipColor& c) { c.lut = "/l/x.cube", c.lutStrength = 0.5; },
       "[a]null,format=gbrp,split[pa][pb];[pb]lut3d=file=/l/x.cube:interp=tetrahedral,format=gbrp[pl];[pa][pl]blend="
       "all_expr=A*0.5+B*0.5[b]"},
      {"LUT at 0.999", [](ClipColor& c) { c.lut = "/l/x.cube", c.lutStrength = 0.999; },
       "[a]null,lut3d=file=/l/x.cube:interp=tetrahedral[b]"},
      {"LUT at strength 0", [](ClipColor& c) { c.lut = "/l/x.cube", c.lutStrength = 0; }, "[a]null[b]"},
      {"empty LUT path", [](ClipColor& c) { c.lut = ""; }, "[a]null[b]"},
      {"drive path", [](ClipColor& c) { c.lut = "C:\\luts\\a,b.cube"; },
       "[a]null,lut3d=file=C\\\\:\\\\\\\\luts\\\\\\\\a\\,b.cube:interp=tetrahedral[b]"},
      {"identity curve", [](ClipColor& c) { c.curve = GradeCurve{}; },
       "[a]colorchannelmixer=rr=1:rg=0:rb=0:gr=0:gg=1:gb=0:br=0:bg=0:bb=1,lutrgb=r=(val-127.5)*1+127.5:"
       "g=(val-127.5)*1+127.5:b=(val-127.5)*1+127.5,lutrgb=r=255*(0+1*exp(log(val/255)/1)):"
       "g=255*(0+1*exp(log(val/255)/1)):b=255*(0+1*exp(log(val/255)/1))[b]"},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh neutral grade, so a setter shows its own effect alone.
    ClipColor color;
    c.set(color);
    EXPECT_EQ(grade_filter(color, "a", "b", "p"), c.want) << c.name;
  }
  // The three numbers are the black level, gamma and white level, and 0.9 - 0.1 = 0.8 is the range
  // between. Input 255 gives 255 x 0.9 = 229.5. For input 0 the logarithm is minus infinity and
  // its exponential 0, so the black level of 25.5 is what remains.
  EXPECT_EQ(level_curve_expr({0.1, 2, 0.9}), "255*(0.1+0.8*exp(log(val/255)/2))");
}

// ---- tone mapping ---------------------------------------------------------------------------------

TEST(EffectText, ToneMapMethodChoice) {
  // Mode 0 is the GPU way, 1 uses zscale and 2 needs neither. The first flag says whether the GPU
  // filter works and the second whether zscale does; the setting and the environment can each rule
  // out the GPU, after which zscale decides between 1 and 2.
  EXPECT_EQ(tonemap_mode_for({true, true}, true, false), 0);
  EXPECT_EQ(tonemap_mode_for({true, true}, true, true), 1) << "KAVRA_NO_GPU";
  EXPECT_EQ(tonemap_mode_for({true, true}, false, false), 1) << "GPU off";
  EXPECT_EQ(tonemap_mode_for({false, false}, true, false), 2);
  EXPECT_EQ(tonemap_mode_for({true, false}, false, false), 2);
  EXPECT_TRUE(hdr_to_sdr_chain(2, "pq").ends_with("curves=all='0/0 0.24/0.2 0.58/0.96 1/1'"));
  EXPECT_TRUE(hdr_to_sdr_chain(2, "hlg").ends_with("curves=all='0/0 0.18/0.2 0.74/0.96 1/1'"));
}

// The check runs on a PQ picture: zscale and tonemap turn it into BT.709 here.
TEST(EffectText, ToneMapCheckRunsOnAPqPicture) {
  // This starts the real FFmpeg, so the test passes only with a build that includes zscale. A
  // filter FFmpeg does not know must give a plain false.
  EXPECT_TRUE(filter_works(hdr_to_sdr_chain(1, "pq")));
  EXPECT_FALSE(filter_works("nosuchfilter"));
  const TonemapSupport support = probe_tonemap_filters();
  EXPECT_TRUE(support.zscale);
  EXPECT_EQ(probe_tonemap_filters().zscale, support.zscale) << "checked once";
  test::ScopedEnv env;
  env.set("KAVRA_NO_GPU", "1");
  // Mode 1 follows from zscale having been found above; with the variable set, the GPU way is not
  // chosen even where it works.
  EXPECT_EQ(hdr_tonemap_mode(), 1);
}

// ---- looks --------------------------------------------------------------------------------------------

TEST(EffectText, LookFilters) {
  // Filters are joined with commas, as in a chain, so an empty string means that the look adds
  // nothing.
  auto steps = [](std::function<void(Look&)> set, Aspect aspect = Aspect::Portrait9x16, double duration = 4) {
    Look look;
    set(look);
    std::string s;
    for (auto& f : look_filters(look, aspect, duration)) s += (s.empty() ? "" : ",") + f;
    return s;
  };
  EXPECT_EQ(steps([](Look&) {}), "");
  // The angle is 0.25 + 0.6 x strength: 0.55 at 0.5, and 0.85 for 3, which is first held to 1.
  EXPECT_EQ(steps([](Look& l) { l.vignette = 0.5; }), "vignette=angle=0.55");
  EXPECT_EQ(steps([](Look& l) { l.vignette = 3; }), "vignette=angle=0.85");
  EXPECT_EQ(steps([](Look& l) { l.vignette = 0; }), "");
  // Grain is 28 x strength, and 0.01 would give 0.28, so any visible setting gets at least 1.
  EXPECT_EQ(steps([](Look& l) { l.grain = 0.01; }), "noise=alls=1:allf=t");
  EXPECT_EQ(steps([](Look& l) { l.grain = 1; }), "noise=alls=28:allf=t");
  struct Bars {
    const char* ratio;
    Aspect aspect;
    std::string share;
  };
  // A bar is half of what the wide picture leaves free. For 2.39 on a square, (1 - 1 / 2.39) / 2 =
  // 0.2908; for 2.00 on 16:9, (1 - 1.7778 / 2) / 2 = 0.0556. The tall 9:16 frame does not follow
  // this sum, which would give 0.3823, and has 0.12 instead.
  for (const Bars& b : std::vector<Bars>{{"2.39", Aspect::Portrait9x16, "0.12"},
                                          {"2.39", Aspect::Square1x1, "0.2908"},
                                          {"2.00", Aspect::Landscape16x9, "0.0556"},
                                          {"1.85", Aspect::Landscape16x9, "0.0195"},
                                          {"1.85", Aspect::Portrait4x5, "0.2838"}})
    EXPECT_EQ(steps([&](Look& l) { l.letterbox = b.ratio; }, b.aspect),
              "drawbox=x=0:y=0:w=iw:h=ih*" + b.share + ":color=black:t=fill,drawbox=x=0:y=ih-ih*" + b.share +
                  ":w=iw:h=ih*" + b.share + ":color=black:t=fill")
        << b.ratio;
  EXPECT_EQ(steps([](Look& l) { l.letterbox = "2.4"; }), "");
  // Each fade is held to half the duration, 2 s of 4, so that the fade in ends before the fade out
  // begins.
  EXPECT_EQ(steps([](Look& l) { l.dip = 3; }), "fade=t=in:st=0:d=2,fade=t=out:st=2:d=2");
  EXPECT_EQ(steps([](Look& l) { l.dip = 3; }, Aspect::Portrait9x16, 0), "");
}

TEST(EffectText, LightLeaksAndFlares) {
  Look look;
  EXPECT_FALSE(look_overlay_graph(look, {1080, 1920, 30}, 4, "in", "out"));
  look.leak = Leak{"rose", 0, {}};
  EXPECT_FALSE(look_overlay_graph(look, {1080, 1920, 30}, 4, "in", "out")) << "no strength";
  look.leak = Leak{"rose", 0.8, {1.5, 4}};
  auto chains = look_overlay_graph(look, {1080, 1920, 30}, 4, "in", "out");
  ASSERT_TRUE(chains);
  ASSERT_EQ(chains->size(), 3u);
  const std::string& light = (*chains)[0];
  // The light is drawn at a sixth of the frame, 1080 / 6 = 180, and scaled up, which is cheaper
  // and hardly shows on soft shapes. Each hit time adds a bell-shaped pulse, at full height at 1.5
  // s and about 0.37 of it 0.35 s later; the larger pulse counts where they overlap.
  EXPECT_TRUE(light.starts_with("color=c=black:s=180x320:r=30:d=4,format=gbrp,geq=r='min(255,0.8*max(exp(-pow((T-1.5)/0.35,2)),"
                                "exp(-pow((T-4)/0.35,2)))*(255*exp("))
      << light;
  EXPECT_TRUE(contains(light, "*(79*exp(")) << "the rose palette's first green is 0x4F";
  EXPECT_TRUE(light.ends_with(",scale=1080:1920,format=gbrp[lookl]")) << light;
  EXPECT_EQ((*chains)[1], "[in]format=gbrp[lookb]");
  // Screen blending leaves the picture unchanged wherever the light is black, so between pulses
  // the look has no effect.
  EXPECT_EQ((*chains)[2], "[lookb][lookl]blend=all_mode=screen:shortest=0,format=yuv420p[out]");

  look.leak.reset();
  look.flare = Flare{"", 0.5};
  chains = look_overlay_graph(look, {160, 90, 10}, 2, "in", "out");
  ASSERT_TRUE(chains);
  // An empty colour is white: 0.6 x 255 + 102 = 255 in every channel; a tiny side is 2.
  EXPECT_TRUE((*chains)[0].starts_with("color=c=black:s=26x14:r=10:d=2,format=gbrp,geq=r='min(255,0.5*exp(")) << (*chains)[0];
  EXPECT_TRUE(contains((*chains)[0], "*(153+102))':g=")) << (*chains)[0];
  // Each pair of digits is read separately: 12 is 18, while the unreadable second pair and the
  // missing third fall back to 255.
  EXPECT_EQ(parse_hex_rgb(" #12zz"), (std::array<double, 3>{18, 255, 255}));
  EXPECT_EQ(parse_hex_rgb("##FF8000"), (std::array<double, 3>{255, 128, 0}));
}

// ---- text overlays ------------------------------------------------------------------------------------

std::vector<std::string> overlay_lines(const TextOverlay& o, const std::string& family = "Manrope") {
  std::string script;
  // The second value tells the builder whether the family is Manrope, the only family these tests
  // flag that way.
  text_overlay_events(script, o, {family, family == "Manrope", 1080, 1920});
  std::vector<std::string> lines;
  size_t at = 0;
  // Each event must end in a line break to be counted; text after the last break would be left
  // out.
  for (size_t nl; (nl = script.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(script.substr(at, nl - at));
  return lines;
}

TextOverlay overlay(const std::string& text, double start = 0, double end = 2) {
  TextOverlay o;
  o.text = text;
  o.start = start;
  o.end = end;
  return o;
}

TEST(EffectText, OverlayShadowsAndAnimations) {
  // Subtitle, no animation, no shadow: a soft shadow first, then the text with the pop.
  auto lines = overlay_lines(overlay("Hi"));
  ASSERT_EQ(lines.size(), 2u);
  // Both events are on layer 0, where later lines are drawn over earlier ones, so the shadow has
  // to come first. It is black at about half transparency, 5.2 pixels lower and blurred.
  EXPECT_EQ(lines[0],
            "Dialogue: 0,0:00:00.00,0:00:02.00,Plain,,65,65,0,,{\\an5\\pos(540.0,965.2)\\fnManrope\\b700\\fs116.6"
            "\\1c&H000000&\\1a&H7F&\\bord0\\shad0\\fad(250,0)\\fscx92\\fscy92\\t(0,250,\\fscx100\\fscy100)\\blur22.9}Hi");
  EXPECT_EQ(lines[1],
            "Dialogue: 0,0:00:00.00,0:00:02.00,Plain,,65,65,0,,{\\an5\\pos(540.0,960.0)\\fnManrope\\b700\\fs116.6"
            "\\1c&HFFFFFF&\\1a&H00&\\bord0\\shad0\\fad(250,0)\\fscx92\\fscy92\\t(0,250,\\fscx100\\fscy100)}Hi");

  TextOverlay boxed = overlay("Box");
  boxed.preset = TextPreset::Boxed;
  lines = overlay_lines(boxed);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(contains(lines[0], ",Box,,")) << lines[0];

  TextOverlay outline = overlay("Out");
  outline.preset = TextPreset::Outline;
  EXPECT_EQ(overlay_lines(outline).size(), 1u);
  outline.shadow = TextShadow{"#FF0000", 0, 0.1, 0.1};
  lines = overlay_lines(outline);
  ASSERT_EQ(lines.size(), 2u);
  // An outlined text casts the shadow of its outline: the fill is fully transparent (FF) and the
  // border takes the colour. ASS writes colours as blue, green, red, so #FF0000 becomes 0000FF.
  EXPECT_TRUE(contains(lines[0], "\\pos(548.6,968.6)\\fnManrope ExtraBold\\b800\\fs116.6\\1a&HFF&\\3c&H0000FF&\\3a&H00&"
                                 "\\bord2.6\\shad0\\fad(250,0)"))
      << lines[0];

  struct Anim {
    const char* name;
    std::string tags;
  };
  for (const Anim& a : std::vector<Anim>{
           {"bounce", "\\fad(120,0)\\fscx0\\fscy0\\t(0,300,\\fscx112\\fscy112)\\t(300,500,\\fscx100\\fscy100)}"},
           {"blur-in", "\\fad(500,0)\\blur25.9\\t(0,500,\\blur0.0)}"},
           {"slide-up", "\\move(540.0,1011.8,540.0,960.0,0,400)"},
           {"fancy", "\\fad(250,0)\\fscx92"},
       }) {
    TextOverlay o = overlay("Go");
    o.animation = a.name;
    lines = overlay_lines(o);
    ASSERT_EQ(lines.size(), 2u);
    // The second line is the text itself, after its shadow. The unknown name "fancy" gets the same
    // entrance as no animation at all.
    EXPECT_TRUE(contains(lines[1], a.tags)) << a.name << ": " << lines[1];
  }
  // Rotation: tiny turns are dropped, large ones clamped and flipped.
  TextOverlay turned = overlay("R");
  turned.rotate = 0.04;
  EXPECT_FALSE(contains(overlay_lines(turned)[1], "\\frz"));
  turned.rotate = 200;
  // 200 is held to 180, and the sign turns because ASS counts angles anticlockwise.
  EXPECT_TRUE(contains(overlay_lines(turned)[1], "\\frz-180.0"));
}

TEST(EffectText, OverlayReveals) {
  TextOverlay typed = overlay(std::string(100, 'a'), 1, 11);
  typed.animation = "typewriter";
  typed.preset = TextPreset::Boxed;  // one layer
  auto lines = overlay_lines(typed);
  ASSERT_EQ(lines.size(), 40u);
  // 100 characters in 40 steps over min(6, 5) s: step k shows c = ceil(2.5 k) characters
  // from (c - 1) / 100 of the reveal on.
  EXPECT_TRUE(lines[0].starts_with("Dialogue: 0,0:00:01.10,0:00:01.20,Box,,")) << lines[0];
  // The letters still to come are written too, only fully transparent. They keep their room, so
  // the centred text does not shift as it is typed. Step 1 shows ceil(2.5) = 3 letters from 2/100
  // x 5 = 0.1 s on, and step 2 takes over at 4/100 x 5 = 0.2 s.
  EXPECT_TRUE(lines[0].ends_with("}aaa{\\alpha&HFF&}" + std::string(97, 'a'))) << lines[0];
  EXPECT_TRUE(lines[39].starts_with("Dialogue: 0,0:00:05.95,0:00:11.00,")) << lines[39];
  EXPECT_TRUE(lines[39].ends_with("}" + std::string(100, 'a'))) << lines[39];

  TextOverlay words = overlay("one  two three", 0, 1);
  words.animation = "word-by-word";
  words.preset = TextPreset::Boxed;
  lines = overlay_lines(words);
  ASSERT_EQ(lines.size(), 3u);
  // Steps of min(0.6 / 3, 0.35) s; shown and hidden together are always the text as typed.
  EXPECT_TRUE(lines[0].starts_with("Dialogue: 0,0:00:00.00,0:00:00.20,")) << lines[0];
  // White space belongs to the word after it, so both spaces stay hidden until "two" appears.
  EXPECT_TRUE(lines[0].ends_with("}one{\\alpha&HFF&}  two three")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("}one  two{\\alpha&HFF&} three")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("Dialogue: 0,0:00:00.40,0:00:01.00,")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with("}one  two three")) << lines[2];
  EXPECT_FALSE(contains(lines[2], "\\fad(")) << "reveals have no entrance fade";
  // A title on two lines keeps its line break while the words appear.
  TextOverlay two_lines = overlay("big\nnews", 0, 1);
  two_lines.animation = "word-by-word";
  two_lines.preset = TextPreset::Boxed;
  lines = overlay_lines(two_lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("}big{\\alpha&HFF&}\\Nnews")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("}big\\Nnews")) << lines[1];
}

TEST(EffectText, OverlayScaleKeysAndPins) {
  TextOverlay scaled = overlay("S", 0, 2);
  scaled.preset = TextPreset::Boxed;
  scaled.scaleKeys = {{0.5, 1}, {1.5, 2}, {1.8, 20}};
  auto lines = overlay_lines(scaled);
  ASSERT_EQ(lines.size(), 1u);
  // Times are milliseconds from the overlay's start, and the first key's size already holds before
  // its time. Scale 20 is held to 10, written as 1000 percent. These keys replace the usual pop,
  // which would set the same tags.
  EXPECT_TRUE(contains(lines[0], "\\fad(250,0)\\fscx100.0\\fscy100.0\\t(0,500,\\fscx100.0\\fscy100.0)"
                                 "\\t(500,1500,\\fscx200.0\\fscy200.0)\\t(1500,1800,\\fscx1000.0\\fscy1000.0)}"))
      << lines[0];

  TextOverlay pinned = overlay("P", 1, 3);
  // Pin times count from the overlay's start at 1 s, and the key without a finite time is dropped.
  // Positions are shares of the frame: 0.1 x 1080 = 108, 0.5 x 1080 = 540 and 0.1 x 1920 = 192.
  // After the last key the text stays where it is, as a move between equal points.
  pinned.pin = {{0, 0.1, 0.1}, {1, 0.5, 0.1}, {NAN, 0, 0}};
  lines = overlay_lines(pinned);
  // Shadow and text, each in two segments (0..1 s and 1..2 s of the overlay).
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("Dialogue: 0,0:00:01.00,0:00:02.00,Plain,,65,65,0,,{\\an5\\move(108.0,197.2,540.0,197.2)"))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with("Dialogue: 0,0:00:02.00,0:00:03.00,Plain,,65,65,0,,{\\an5\\move(540.0,197.2,540.0,197.2)"))
      << lines[1];
  EXPECT_TRUE(lines[2].starts_with("Dialogue: 0,0:00:01.00,0:00:02.00,Plain,,65,65,0,,{\\an5\\move(108.0,192.0,540.0,192.0)"))
      << lines[2];
  // Every segment is an event of its own, so an entrance would play again at each key.
  EXPECT_FALSE(contains(lines[2], "\\fad(")) << "pinned text has no entrance animation";
  // Asked for by name without pin keys, "pinned" has nothing to follow: the text stays put.
  TextOverlay named = overlay("N");
  named.animation = "pinned";
  lines = overlay_lines(named);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(contains(lines[1], "{\\an5\\pos(540.0,960.0)\\fn")) << lines[1];
}

}  // namespace
}  // namespace kavra::exporting
