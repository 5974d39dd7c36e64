/*
 * Feeds JSON export requests to the decoder and checks either the exact sentence it refuses them
 * with or the values it fills in. Many cases begin with a small valid request and patch keys onto
 * it, so that a result can be traced to the patch. Decoding is called directly first, then
 * followed by loudness_target, and at last reached through command arguments, where a refusal is
 * thrown instead of returned. Error texts are compared whole, so renaming a field or adding a
 * variant in the decoder means changing the sentences here.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "export/request.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::exporting {
namespace {

// Holds the three keys a request can't do without. Leaving one out gives a "missing field" error,
// while other keys, such as fps, have a default.
const char* kBase = R"({"aspect":"9:16","quality":"draft","outputPath":"/tmp/out.mp4"})";

// The base request with `extra`'s keys set on it (null values kept as null).
Json request_with(const std::string& extra) {
  Json r = Json::parse(kBase);
  // Kept in a variable because items() refers to the object it was called on. Looping over the
  // items() of a temporary would read an object that is already gone.
  const Json patch = Json::parse(extra);
  // Replaces the whole value of a key and merges nothing below the top level. A JSON merge patch
  // would delete a key set to null, and the cases about null need it to stay.
  for (auto& [k, v] : patch.items()) r[k] = v;
  return r;
}
// Pastes the text in as it is, so a test can put something that is no object in a clip's place:
// "5" gives a videoClips list holding the number 5.
Json with_clip(const std::string& clip) { return request_with(R"({"videoClips":[)" + clip + "]}"); }
// Starts from the three keys a video clip must have and returns text, ready for with_clip. A patch
// can add or overwrite keys but can't take one away, so the cases about a missing path, start or
// end write their clip out in full.
std::string clip_with(const std::string& extra) {
  Json c = Json::parse(R"({"path":"/a.mp4","start":0,"end":2})");
  const Json patch = Json::parse(extra);
  for (auto& [k, v] : patch.items()) c[k] = v;
  return c.dump();
}

struct ErrorCase {
  // Used only to tell the rows apart when one fails.
  const char* name;
  // A parsed number keeps its kind, so 30.0 stays a floating point value and 30 an integer. The
  // fps and layer cases depend on that difference.
  Json request;
  std::string error;
};

// One error comes back per request, so a row with two faults shows which is met first. With fps
// 1.5 and fontPath 5, the text error wins because "fo" sorts before "fp", although fps was sent
// first. With fps 1.5 alone, the three required keys are missing as well, yet the bad number is
// what gets reported.
TEST(ExportRequestDecoding, RejectsWithTheFirstProblemInKeyOrder) {
  // "Invalid type" means the wrong kind of value, "invalid value" the right kind out of range:
  // 29.97 and even 30.0 are the first for a u32, while -1 and 4294967296, one more than a u32 can
  // hold, are the second. Null is not the same as a key left out: a list or a plain number such as
  // duck refuses it, though it would have had a default. Arrays of fixed length fail both when too
  // short and when too long, each with its own wording.
  const std::vector<ErrorCase> cases = {
      {"empty object", Json::object(), "missing field `aspect`"},
      {"no quality", Json::parse(R"({"aspect":"9:16","outputPath":"o"})"), "missing field `quality`"},
      {"no output path", Json::parse(R"({"aspect":"9:16","quality":"high"})"), "missing field `outputPath`"},
      {"unknown aspect", request_with(R"({"aspect":"2:3"})"),
       "unknown variant `2:3`, expected one of `9:16`, `1:1`, `4:5`, `16:9`"},
      {"unknown quality", request_with(R"({"quality":"best"})"),
       "unknown variant `best`, expected one of `draft`, `standard`, `high`, `ultra`"},
      {"aspect as a number", request_with(R"({"aspect":5})"), "invalid type: integer `5`, expected a string"},
      {"fractional fps", request_with(R"({"fps":29.97})"), "invalid type: floating point `29.97`, expected u32"},
      {"fps written with a point", request_with(R"({"fps":30.0})"),
       "invalid type: floating point `30.0`, expected u32"},
      {"negative fps", request_with(R"({"fps":-1})"), "invalid value: integer `-1`, expected u32"},
      {"fps beyond u32", request_with(R"({"fps":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {"null list", request_with(R"({"videoClips":null})"), "invalid type: null, expected a sequence"},
      {"null duck", request_with(R"({"duck":null})"), "invalid type: null, expected f64"},
      {"output path as a number", request_with(R"({"outputPath":7})"), "invalid type: integer `7`, expected a string"},
      // Present values are read before missing keys are reported, in byte order of their names.
      {"bad value before a missing key", Json::parse(R"({"fps":1.5})"),
       "invalid type: floating point `1.5`, expected u32"},
      {"byte order, not sending order", request_with(R"({"fps":1.5,"fontPath":5})"),
       "invalid type: integer `5`, expected a string"},
      {"aspect before quality", Json::parse(R"({"quality":"bad","aspect":"bad","outputPath":"o"})"),
       "unknown variant `bad`, expected one of `9:16`, `1:1`, `4:5`, `16:9`"},
      // Video clips and what they carry.
      {"clip without path", with_clip(R"({"start":0,"end":1})"), "missing field `path`"},
      {"clip without start", with_clip(R"({"path":"a","end":1})"), "missing field `start`"},
      {"clip without end", with_clip(R"({"path":"a","start":0})"), "missing field `end`"},
      {"clip as an array", with_clip(R"(["a",0,1])"), "invalid type: sequence, expected struct VideoClip"},
      {"clip as a number", with_clip("5"), "invalid type: integer `5`, expected struct VideoClip"},
      {"fractional source width", with_clip(clip_with(R"({"sourceWidth":1920.5})")),
       "invalid type: floating point `1920.5`, expected u32"},
      {"negative source height", with_clip(clip_with(R"({"sourceHeight":-1})")),
       "invalid value: integer `-1`, expected u32"},
      {"layer written with a point", with_clip(clip_with(R"({"layer":2.0})")),
       "invalid type: floating point `2.0`, expected u32"},
      {"alpha as text", with_clip(clip_with(R"({"alpha":"yes"})")),
       "invalid type: string \"yes\", expected a boolean"},
      {"null speed ramp", with_clip(clip_with(R"({"speedRamp":null})")), "invalid type: null, expected a sequence"},
      {"ramp key without speed", with_clip(clip_with(R"({"speedRamp":[{"t":0}]})")), "missing field `speed`"},
      {"empty ramp key", with_clip(clip_with(R"({"speedRamp":[{}]})")), "missing field `t`"},
      {"ease in capitals", with_clip(clip_with(R"({"opacityKeys":[{"t":0,"v":1,"ease":"Linear"}]})")),
       "unknown variant `Linear`, expected one of `linear`, `ease`, `hold`"},
      {"anim key without v", with_clip(clip_with(R"({"rotationKeys":[{"t":0}]})")), "missing field `v`"},
      {"motion key with null x", with_clip(clip_with(R"({"motion":[{"t":0,"zoom":1,"x":null}]})")),
       "invalid type: null, expected f64"},
      {"zoom key without zoom", with_clip(clip_with(R"({"zoomKeys":[{"t":1}]})")), "missing field `zoom`"},
      {"box key without w", with_clip(clip_with(R"({"blurs":[[{"t":0,"x":0,"y":0,"h":1}]]})")),
       "missing field `w`"},
      {"list element as text", with_clip(clip_with(R"({"opacityKeys":["a"]})")),
       "invalid type: string \"a\", expected struct AnimKey"},
      {"short curve channel",
       with_clip(clip_with(R"({"color":{"curve":{"saturation":1,"contrast":1,"r":[0,1],"g":[0,1,1],"b":[0,1,1]}}})")),
       "invalid length 2, expected an array of length 3"},
      {"long curve channel",
       with_clip(clip_with(R"({"color":{"curve":{"saturation":1,"contrast":1,"r":[0,1,1,1],"g":[0,1,1],"b":[0,1,1]}}})")),
       "invalid length 4, expected fewer elements in array"},
      {"curve channel with text",
       with_clip(clip_with(R"({"color":{"curve":{"saturation":1,"contrast":1,"r":["a",1,1],"g":[0,1,1],"b":[0,1,1]}}})")),
       "invalid type: string \"a\", expected f64"},
      {"curve without contrast", with_clip(clip_with(R"({"color":{"curve":{"saturation":1,"r":[0,1,1]}}})")),
       "missing field `contrast`"},
      {"colour value as text", with_clip(clip_with(R"({"color":{"tint":"warm"}})")),
       "invalid type: string \"warm\", expected f64"},
      {"mask without shape", with_clip(clip_with(R"({"mask":{"x":0,"y":0,"w":1,"h":1}})")), "missing field `shape`"},
      {"mask without y", with_clip(clip_with(R"({"mask":{"shape":"rect","x":0,"w":1,"h":1}})")),
       "missing field `y`"},
      {"mask point of one number", with_clip(clip_with(R"({"mask":{"shape":"path","points":[[0.1]],"x":0,"y":0,"w":1,"h":1}})")),
       "invalid length 1, expected an array of length 2"},
      {"mask point of three numbers",
       with_clip(clip_with(R"({"mask":{"shape":"path","points":[[0,0,0]],"x":0,"y":0,"w":1,"h":1}})")),
       "invalid length 3, expected fewer elements in array"},
      {"mask invert as a number", with_clip(clip_with(R"({"mask":{"shape":"rect","invert":1,"x":0,"y":0,"w":1,"h":1}})")),
       "invalid type: integer `1`, expected a boolean"},
      {"unknown crop layout", with_clip(clip_with(R"({"cropPath":{"layout":"grid","keyframes":[]}})")),
       "unknown variant `grid`, expected one of `single`, `stacked`, `side_by_side`"},
      {"crop path without keyframes", with_clip(clip_with(R"({"cropPath":{"layout":"single"}})")),
       "missing field `keyframes`"},
      {"crop keyframe without rects", with_clip(clip_with(R"({"cropPath":{"keyframes":[{"t":0}]}})")),
       "missing field `rects`"},
      {"crop rect without h", with_clip(clip_with(R"({"cropPath":{"keyframes":[{"t":0,"rects":[{"x":0,"y":0,"w":1}]}]}})")),
       "missing field `h`"},
      {"transition without kind", with_clip(clip_with(R"({"transitionIn":{"duration":1}})")), "missing field `kind`"},
      {"transition without duration", with_clip(clip_with(R"({"transitionIn":{"kind":"fade"}})")),
       "missing field `duration`"},
      {"recipe without mix", with_clip(clip_with(R"({"transitionIn":{"kind":"x","duration":1,"recipe":{}}})")),
       "missing field `mix`"},
      {"recipe mask without feather",
       with_clip(clip_with(R"({"transitionIn":{"kind":"x","duration":1,"recipe":{"mix":"over","mask":{"shape":"left"}}}})")),
       "missing field `feather`"},
      {"dip without colour",
       with_clip(clip_with(R"({"transitionIn":{"kind":"x","duration":1,"recipe":{"mix":"fade","dip":{"gamma":2}}}})")),
       "missing field `color`"},
      {"blur without dir",
       with_clip(clip_with(R"({"transitionIn":{"kind":"x","duration":1,"recipe":{"mix":"fade","blur":{"amount":0.1}}}})")),
       "missing field `dir`"},
      {"rgb without amount",
       with_clip(clip_with(R"({"transitionIn":{"kind":"x","duration":1,"recipe":{"mix":"fade","rgb":{"jitter":true}}}})")),
       "missing field `amount`"},
      // Sound clips.
      {"effect clip without path", request_with(R"({"audioClips":[{"sfx":"ding","start":0,"end":1}]})"),
       "missing field `path`"},
      {"null volume keys", request_with(R"({"audioClips":[{"path":"a","start":0,"end":1,"volumeKeys":null}]})"),
       "invalid type: null, expected a sequence"},
      {"volume key without v", request_with(R"({"audioClips":[{"path":"a","start":0,"end":1,"volumeKeys":[{"t":0}]}]})"),
       "missing field `v`"},
      // Text overlays and captions.
      {"unknown text preset", request_with(R"({"textOverlays":[{"text":"a","start":0,"end":1,"preset":"huge"}]})"),
       "unknown variant `huge`, expected one of `title`, `subtitle`, `body`, `boxed`, `outline`, `neon`"},
      {"unknown text align", request_with(R"({"textOverlays":[{"text":"a","start":0,"end":1,"align":"middle"}]})"),
       "unknown variant `middle`, expected one of `left`, `center`, `right`"},
      {"stroke without width", request_with(R"({"textOverlays":[{"text":"a","start":0,"end":1,"stroke":{"color":"#fff"}}]})"),
       "missing field `width`"},
      {"null pin", request_with(R"({"textOverlays":[{"text":"a","start":0,"end":1,"pin":null}]})"),
       "invalid type: null, expected a sequence"},
      {"pin point without y", request_with(R"({"textOverlays":[{"text":"a","start":0,"end":1,"pin":[{"t":0,"x":0.5}]}]})"),
       "missing field `y`"},
      {"text overlay without text", request_with(R"({"textOverlays":[{"start":0,"end":1}]})"), "missing field `text`"},
      {"unknown highlight", request_with(R"({"captionStyle":{"highlight":"underline"}})"),
       "unknown variant `underline`, expected one of `color`, `fill`, `box`, `none`"},
      {"unknown caption background", request_with(R"({"captionStyle":{"background":"round"}})"),
       "unknown variant `round`, expected one of `none`, `box`, `pill`"},
      {"unknown caption animation", request_with(R"({"captionStyle":{"animation":"spin"}})"),
       "unknown variant `spin`, expected one of `pop`, `fade`, `slide`, `typewriter`"},
      {"fractional font weight", request_with(R"({"captionStyle":{"fontWeight":650.5}})"),
       "invalid type: floating point `650.5`, expected u32"},
      {"font weight as text", request_with(R"({"captionStyle":{"fontWeight":"650"}})"),
       "invalid type: string \"650\", expected u32"},
      {"null text colour", request_with(R"({"captionStyle":{"textColor":null}})"),
       "invalid type: null, expected a string"},
      {"emphasis as a number", request_with(R"({"captions":[{"text":"a","start":0,"end":1,"words":[{"text":"a","start":0,"end":1,"em":1}]}]})"),
       "invalid type: integer `1`, expected a boolean"},
      {"caption without end", request_with(R"({"captions":[{"text":"a","start":0}]})"), "missing field `end`"},
      // Look, shapes and graphics.
      {"leak without strength", request_with(R"({"look":{"leak":{"style":"warm"}}})"), "missing field `strength`"},
      {"leak without style", request_with(R"({"look":{"leak":{"strength":1}}})"), "missing field `style`"},
      {"leak time as text", request_with(R"({"look":{"leak":{"style":"gold","strength":1,"at":["1"]}}})"),
       "invalid type: string \"1\", expected f64"},
      {"flare without strength", request_with(R"({"look":{"flare":{"color":"#fff"}}})"), "missing field `strength`"},
      {"unknown shape kind",
       request_with(R"({"shapes":[{"kind":"circle","start":0,"end":1,"x":0,"y":0,"w":1,"h":1,"color":"#fff"}]})"),
       "unknown variant `circle`, expected one of `rect`, `bar`, `band`"},
      {"shape without colour", request_with(R"({"shapes":[{"kind":"rect","start":0,"end":1,"x":0,"y":0,"w":1,"h":1}]})"),
       "missing field `color`"},
      {"shape without h", request_with(R"({"shapes":[{"kind":"rect","start":0,"end":1,"x":0,"y":0,"w":1,"color":"#fff"}]})"),
       "missing field `h`"},
      {"graphic fps written with a point",
       request_with(R"({"graphics":[{"pattern":"g_%05d.png","start":0,"frames":10,"fps":30.0}]})"),
       "invalid type: floating point `30.0`, expected u32"},
      {"negative graphic fps", request_with(R"({"graphics":[{"pattern":"p","start":0,"frames":10,"fps":-1}]})"),
       "invalid value: integer `-1`, expected u32"},
      {"graphic without frames", request_with(R"({"graphics":[{"pattern":"p","start":0,"fps":30}]})"),
       "missing field `frames`"},
  };
  for (const auto& c : cases) {
    auto r = decode_export_request(c.request);
    // An assertion and not an expectation, because the error may only be read when there is one.
    // It ends the test at the first row that decodes, so the rows after it are not tried.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(ExportRequestDecoding, RefusesNumbersThatCannotReachAFilterGraph) {
  for (double bad : {INFINITY, -INFINITY, NAN}) {
    Json r = Json::parse(kBase);
    // Set on the object in memory, since JSON text has no way to write infinity or NaN.
    r["duck"] = bad;
    auto d = decode_export_request(r);
    ASSERT_FALSE(d);
    // Only the words around the number are fixed; how infinity or NaN is spelled between the
    // backticks is left open.
    EXPECT_TRUE(d.error().starts_with("invalid value: floating point `")) << d.error();
    EXPECT_TRUE(d.error().ends_with("`, expected a finite number")) << d.error();
  }
}

TEST(ExportRequestDecoding, MinimalRecordsTakeTheirDefaults) {
  // The records hold little beyond what they require, so nearly all that is checked below was
  // filled in by the decoder. The keys "logo" and "id" are there to show that a request with keys
  // the decoder has no use for is still accepted.
  auto r = decode_export_request(request_with(R"({
    "logo": {"anything": true},
    "videoClips": [{"path":"/a.mp4","start":0,"end":2,"id":"ignored"}],
    "audioClips": [{"path":"/a.wav","start":0,"end":2}],
    "textOverlays": [{"text":"Hi","start":0,"end":1}],
    "captions": [{"text":"a b","start":0,"end":1}],
    "captionStyle": {},
    "look": {},
    "shapes": [{"kind":"band","start":0,"end":1,"x":0,"y":0,"w":1,"h":1,"color":"#fff"}],
    "graphics": [{"pattern":"p","start":0,"frames":10,"fps":30}]
  })"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->aspect, Aspect::Portrait9x16);
  EXPECT_EQ(r->quality, Quality::Draft);
  // Not in the request, unlike aspect and quality, so 30 is the decoder's own value.
  EXPECT_EQ(r->fps, 30u);
  EXPECT_EQ(r->duck, 0);
  // Stays unset and is not filled with -14: that fallback comes later, from loudness_target.
  EXPECT_FALSE(r->loudness);
  EXPECT_FALSE(r->background);
  EXPECT_EQ(r->outputPath, "/tmp/out.mp4");

  const VideoClip& v = r->videoClips.at(0);
  // Factors (speed, zoom, opacity) start at 1 and offsets at 0, so a clip with no settings is
  // shown as it is. A default of 0 for a factor would make it vanish or stand still.
  EXPECT_EQ(v.speed, 1);
  EXPECT_EQ(v.zoom, 1);
  EXPECT_EQ(v.posX, 0);
  EXPECT_EQ(v.opacity, 1);
  EXPECT_EQ(v.layer, 0u);
  EXPECT_EQ(v.fadeIn + v.fadeOut, 0);
  EXPECT_FALSE(v.alpha || v.adjust || v.stabilize || v.smoothSlow);
  // Optional parts stay unset when their key is missing. That differs from a part sent as an empty
  // object, which is present and filled with defaults.
  EXPECT_FALSE(v.color || v.mask || v.cropPath || v.transitionIn || v.still || v.fit || v.hdr || v.keyColor);
  EXPECT_TRUE(v.speedRamp.empty() && v.motion.empty() && v.opacityKeys.empty() && v.blurs.empty());

  const AudioClip& a = r->audioClips.at(0);
  EXPECT_EQ(a.volume, 1);
  EXPECT_EQ(a.speed, 1);
  EXPECT_EQ(a.leadIn + a.fadeIn + a.fadeOut + a.inPoint, 0);
  EXPECT_FALSE(a.sfx || a.bus);

  const TextOverlay& t = r->textOverlays.at(0);
  EXPECT_EQ(t.y, 0.5);
  EXPECT_EQ(t.size, 0.045);
  EXPECT_EQ(t.color, "#FFFFFF");
  // Neither this default nor the next is the first variant in its list: left comes before center,
  // and title before subtitle. Reordering the variants must not change them.
  EXPECT_EQ(t.align, TextAlign::Center);
  EXPECT_EQ(t.preset, TextPreset::Subtitle);
  EXPECT_FALSE(t.stroke || t.shadow || t.animation);
  EXPECT_EQ(t.rotate, 0);

  // The caption's text has two words, but the decoder doesn't split it: the list holds only words
  // that were sent.
  EXPECT_TRUE(r->captions.at(0).words.empty());
  // Sent as {}, which is enough for a style to exist with the values below.
  ASSERT_TRUE(r->captionStyle);
  EXPECT_EQ(r->captionStyle->fontWeight, 800u);
  EXPECT_EQ(r->captionStyle->textColor, "#FFFFFF");
  EXPECT_EQ(r->captionStyle->highlightColor, "#FFFFFF");
  EXPECT_EQ(r->captionStyle->highlight, HighlightMode::Color);
  EXPECT_EQ(r->captionStyle->background, CaptionBackground::None);
  EXPECT_EQ(r->captionStyle->animation, CaptionAnimation::Pop);
  EXPECT_FALSE(r->captionStyle->userFont);

  // Present for the same reason as the caption style, but all five of its parts are optional and
  // stay unset, so an empty look asks for no effect.
  ASSERT_TRUE(r->look);
  EXPECT_FALSE(r->look->grain || r->look->vignette || r->look->leak || r->look->flare || r->look->dip);
  EXPECT_EQ(r->shapes.at(0).opacity, 1);
  EXPECT_FALSE(r->shapes.at(0).dir);
  // A graphic without a layer stays without one, whereas a video clip without a layer gets 0.
  EXPECT_FALSE(r->graphics.at(0).layer);
}

// Here the sparse records are the nested ones. A value that is not given can end in three ways: as
// a fixed default (lutStrength becomes 1), as an unset optional (a zoom key's x), or as an empty
// list that keeps its place (the one entry in blurs).
TEST(ExportRequestDecoding, NestedRecordsReadTheirDefaultsAndNulls) {
  auto r = decode_export_request(with_clip(clip_with(R"({
    "color": {},
    "mask": {"shape":"path","points":[[0,0],[0.5,0]],"x":0.5,"y":0.5,"w":0.2,"h":0.2},
    "motion": [{"t":0,"zoom":1.2}],
    "zoomKeys": [{"t":1,"zoom":1.1,"x":null}],
    "blurs": [[]],
    "transitionIn": {"kind":"cross-dissolve","duration":0.5,"recipe":{"mix":"fade","a":{},"dip":{"color":"#000"},"rgb":{"amount":0.1},"overlay":"x"}},
    "cropPath": {"keyframes":[{"t":0,"rects":[{"x":0,"y":0,"w":1,"h":1}]}], "mode":"auto"},
    "still": null, "fit": "contain", "keyColor": null
  })")));
  // Success already shows that still and keyColor accept null, because both are optional. The same
  // null in a list or a plain number would have refused the whole request.
  ASSERT_TRUE(r) << r.error();
  const VideoClip& v = r->videoClips.at(0);
  ASSERT_TRUE(v.color);
  EXPECT_EQ(v.color->lutStrength, 1);
  EXPECT_FALSE(v.color->lut || v.color->curve);
  EXPECT_EQ(v.color->brightness, 0);
  ASSERT_TRUE(v.mask);
  EXPECT_EQ(v.mask->points.size(), 2u);  // fewer than three points still decodes
  EXPECT_FALSE(v.mask->invert);
  // Left out of the motion key, so it becomes 0; sending null here would be an error. A zoom key's
  // x is optional instead, and its null is read as unset.
  EXPECT_EQ(v.motion.at(0).x, 0);
  // A key that names no ease gets this one, so linear movement has to be asked for.
  EXPECT_EQ(v.motion.at(0).ease, Ease::Ease);
  EXPECT_FALSE(v.zoomKeys.at(0).x);
  // The inner list is empty but must not be dropped: at(0) throws if the outer list has no entry.
  EXPECT_TRUE(v.blurs.at(0).empty());
  ASSERT_TRUE(v.transitionIn);
  // "cross-dissolve" is not among the four kinds with a value of their own. An unknown aspect or
  // shape kind is refused, but an unknown transition kind is accepted as Other and keeps its
  // recipe.
  EXPECT_EQ(v.transitionIn->kind, TransitionKind::Other);
  EXPECT_FALSE(v.transitionIn->ease);
  const Recipe& recipe = *v.transitionIn->recipe;
  EXPECT_EQ(recipe.mix, "fade");
  // An empty object counts as given and is filled with defaults, while the key left out two lines
  // below stays unset.
  EXPECT_EQ(recipe.a->s, 1);
  EXPECT_EQ(recipe.a->x, 0);
  EXPECT_FALSE(recipe.b);
  EXPECT_EQ(recipe.dip->gamma, 1);
  EXPECT_FALSE(recipe.rgb->jitter);
  ASSERT_TRUE(v.cropPath);
  // The crop path in the request names no layout, and an unknown one would be refused, so this is
  // the default for a missing key.
  EXPECT_EQ(v.cropPath->layout, CropLayout::Single);
  EXPECT_EQ(v.fit, "contain");

  // Kinds are matched by exact case, so "Fade" turns into Other just as "whip-left" does. Neither
  // is an error, which means a misspelt kind shows up only in the decoded value.
  for (auto [kind, expected] : std::vector<std::pair<const char*, TransitionKind>>{
           {"fade", TransitionKind::Fade}, {"dissolve", TransitionKind::Dissolve}, {"slide", TransitionKind::Slide},
           {"zoom", TransitionKind::Zoom}, {"Fade", TransitionKind::Other}, {"whip-left", TransitionKind::Other}}) {
    // The recipe is sent as null, which has to decode as no recipe for known and unknown kinds
    // alike.
    auto t = decode_export_request(
        with_clip(clip_with(std::string(R"({"transitionIn":{"kind":")") + kind + R"(","duration":1,"recipe":null}})")));
    ASSERT_TRUE(t) << kind;
    EXPECT_EQ(t->videoClips[0].transitionIn->kind, expected) << kind;
    EXPECT_FALSE(t->videoClips[0].transitionIn->recipe);
  }
}

// The range is applied when the target is read, not while decoding: -40 and -4 decode without an
// error and then give -14. They are not moved to the nearest limit, or -40 would give -30. The
// limit -30 itself is kept, and so is a fraction such as -16.5.
TEST(ExportRequestDecoding, LoudnessTargetFallsBackOutsideItsRange) {
  for (auto [extra, target] : std::vector<std::pair<const char*, double>>{{"{}", -14},
                                                                          {R"({"loudness":null})", -14},
                                                                          {R"({"loudness":-40})", -14},
                                                                          {R"({"loudness":-4})", -14},
                                                                          {R"({"loudness":-30})", -30},
                                                                          {R"({"loudness":-16.5})", -16.5}}) {
    auto r = decode_export_request(request_with(extra));
    ASSERT_TRUE(r) << extra;
    EXPECT_EQ(loudness_target(*r), target) << extra;
  }
}

// Decoding returns its error, but read_export_request throws it as a UserError with the argument
// and command named in front. The three calls cover a missing request, one that doesn't decode and
// one that does.
TEST(ExportRequestDecoding, CommandArgumentsWrapTheReason) {
  ipc::CommandRequest call;
  call.name = "start_export";
  call.payload = Json::object();
  ipc::Args args(call);
  try {
    read_export_request(args);
    // Reached only if nothing was thrown. Without this line a call that wrongly succeeded would
    // skip the handler and pass unnoticed.
    FAIL() << "expected a failure";
  } catch (const ipc::UserError& e) {
    // The command is named twice because the inner message about the missing key already names it
    // before the prefix is added.
    EXPECT_STREQ(e.what(), "invalid args `request` for command `start_export`: command start_export missing required key request");
  }
  call.payload = Json{{"request", request_with(R"({"aspect":"2:3"})")}};
  // A new Args is built after each change of payload, so each call reads the payload meant for it.
  ipc::Args bad(call);
  try {
    read_export_request(bad);
    FAIL() << "expected a failure";
  } catch (const ipc::UserError& e) {
    // Behind the prefix stands the decoder's own sentence, word for word the one expected for an
    // unknown aspect in the table above.
    EXPECT_STREQ(e.what(),
                 "invalid args `request` for command `start_export`: unknown variant `2:3`, expected one of `9:16`, "
                 "`1:1`, `4:5`, `16:9`");
  }
  call.payload = Json{{"request", Json::parse(kBase)}};
  ipc::Args good(call);
  // On success the decoded request itself comes back, with no result to unwrap, so its fields can
  // be read at once.
  EXPECT_EQ(read_export_request(good).outputPath, "/tmp/out.mp4");
}

}  // namespace
}  // namespace kavra::exporting
