#pragma once
// The export request: the whole description of one render of the timeline,
// built by the web UI and sent as the `request` argument of start_export,
// measure_mix_loudness and render_cache. This header holds every record; the
// render graph (export/graph.hpp) reads the decoded record, never the JSON.
//
// Reading: decode_export_request() is pure (no files, no logging, no state) and
// either answers the whole record or the reader's description of the first
// problem ("missing field `path`", "unknown variant `2:3`, expected one of …",
// "invalid type: floating point `29.97`, expected u32", …); nothing is ever
// partly accepted. Commands read it with read_export_request(args), which wraps
// the description as "invalid args `request` for command `{name}`: {reason}".
//
// Times are timeline seconds unless a field says otherwise; positions and sizes
// are fractions of the frame. Fields carry their JSON names.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "export/font_info.hpp"
#include "util/json.hpp"

namespace kavra::ipc {
class Args;
}

namespace kavra::exporting {

enum class Aspect { Portrait9x16, Square1x1, Portrait4x5, Landscape16x9 };
enum class Quality { Draft, Standard, High, Ultra };

// The shape of a keyed segment, from the key that starts it.
enum class Ease { Linear, Ease, Hold };

// ---- speed and volume curves (sound clips; speedRamp of video clips) --------

struct RampKey {
  double t = 0;      // 0 (the in point) .. 1 (end of the material shown)
  double speed = 1;
};
struct VolumeKey {
  double t = 0;  // seconds from the clip's start
  double v = 1;  // gain
};

// ---- clip keyframes ---------------------------------------------------------

struct ZoomKey {  // one punch-in
  double t = 0;
  double zoom = 1;
  std::optional<double> x, y;
};
struct MotionKey {
  double t = 0;
  double zoom = 1;
  double x = 0, y = 0;
  Ease ease = Ease::Ease;
};
struct AnimKey {  // rotation in degrees or opacity 0..1
  double t = 0;
  double v = 0;
  Ease ease = Ease::Ease;
};
struct BoxKey {  // a followed rectangle, t in source seconds
  double t = 0, x = 0, y = 0, w = 0, h = 0;
};
struct PosKey {
  double t = 0, x = 0, y = 0;
};

// ---- clip colour, mask, crop path, transition --------------------------------

struct GradeCurve {
  double saturation = 1, contrast = 1;
  std::array<double, 3> r{0, 1, 1}, g{0, 1, 1}, b{0, 1, 1};  // [black, gamma, white]
};
struct ClipColor {
  std::optional<std::string> preset;
  double brightness = 0, contrast = 0, saturation = 0, temperature = 0, tint = 0, vibrance = 0;
  std::optional<std::string> lut;
  double lutStrength = 1;
  std::optional<GradeCurve> curve;
};

struct Mask {  // the clip mask
  std::string shape;  // "rect", "ellipse", "path" (others draw a rectangle)
  bool invert = false;
  std::vector<std::array<double, 2>> points;
  double feather = 0;
  std::vector<PosKey> keys;  // t from the clip's start
  double x = 0, y = 0, w = 0, h = 0;
};

enum class CropLayout { Single, Stacked, SideBySide };
struct CropRect {
  double x = 0, y = 0, w = 0, h = 0;
};
struct CropKeyframe {
  double t = 0;  // source seconds
  std::vector<CropRect> rects;
};
struct CropPath {
  CropLayout layout = CropLayout::Single;
  std::vector<CropKeyframe> keyframes;
};

enum class TransitionKind { Fade, Dissolve, Slide, Zoom, Other };
struct Move {
  double x = 0, y = 0, s = 1, r = 0;
};
struct RecipeMask {  // the reveal of a transition, not the clip mask
  std::string shape;
  double feather = 0;
};
struct Dip {
  std::string color;
  double gamma = 1;
};
struct Blur {
  double amount = 0;
  std::string dir;
};
struct Rgb {
  double amount = 0;
  bool jitter = false;
};
struct Recipe {
  std::string mix;
  std::optional<Move> a, b;
  std::optional<RecipeMask> mask;
  std::optional<Dip> dip;
  std::optional<Blur> blur;
  std::optional<Rgb> rgb;
};
struct Transition {
  TransitionKind kind = TransitionKind::Other;
  double duration = 0;
  std::optional<std::string> ease;
  std::optional<Recipe> recipe;
};

// ---- clips -------------------------------------------------------------------

struct VideoClip {
  std::string path;  // empty for a still or an adjustment layer
  double inPoint = 0;
  double start = 0, end = 0;
  double speed = 1;
  std::optional<CropPath> cropPath;
  double zoom = 1;
  double posX = 0, posY = 0;
  double opacity = 1;
  std::vector<ZoomKey> zoomKeys;
  std::optional<Transition> transitionIn;
  std::optional<ClipColor> color;
  std::vector<RampKey> speedRamp;
  std::optional<std::string> still;
  bool alpha = false;
  std::vector<MotionKey> motion;
  double push = 0;
  std::optional<std::string> fit;
  std::optional<std::string> hdr;
  uint32_t layer = 0;
  double fadeIn = 0, fadeOut = 0;
  bool adjust = false;
  std::vector<AnimKey> rotationKeys;
  std::vector<AnimKey> opacityKeys;
  bool stabilize = false;
  bool smoothSlow = false;
  double sharpen = 0;
  std::optional<std::string> keyColor;
  std::vector<std::vector<BoxKey>> blurs;
  uint32_t sourceWidth = 0, sourceHeight = 0;
  std::optional<Mask> mask;
};

struct AudioClip {
  std::string path;
  double inPoint = 0;
  double start = 0, end = 0;
  double volume = 1;
  double speed = 1;
  double fadeIn = 0, fadeOut = 0;
  double leadIn = 0;
  std::vector<RampKey> speedRamp;
  std::vector<VolumeKey> volumeKeys;
  std::optional<std::string> sfx;
  std::optional<std::string> bus;
};

// ---- text, captions ------------------------------------------------------------

enum class TextAlign { Left, Center, Right };
enum class TextPreset { Title, Subtitle, Body, Boxed, Outline, Neon };
struct TextStroke {
  std::string color;
  double width = 0;
};
struct TextShadow {
  std::string color;
  double blur = 0, x = 0, y = 0;
};
struct ScaleKey {
  double t = 0;
  double scale = 1;
};
struct TextOverlay {
  std::string text;
  double start = 0, end = 0;
  double y = 0.5;
  double size = 0.045;
  std::string color = "#FFFFFF";
  TextAlign align = TextAlign::Center;
  TextPreset preset = TextPreset::Subtitle;
  std::optional<std::string> accent, boxTextColor, animation, font;
  std::optional<TextStroke> stroke;
  std::optional<TextShadow> shadow;
  double rotate = 0;
  std::vector<ScaleKey> scaleKeys;
  std::vector<PosKey> pin;
  double insetL = 0, insetR = 0;
};

struct CaptionWord {
  std::string text;
  double start = 0, end = 0;
  bool em = false;
};
struct Caption {
  std::string text;
  double start = 0, end = 0;
  std::vector<CaptionWord> words;
  std::optional<std::string> speaker, translation;
};

enum class HighlightMode { Color, Fill, Box, None };
enum class CaptionBackground { None, Box, Pill };
enum class CaptionAnimation { Pop, Fade, Slide, Typewriter };
struct CaptionStyle {
  uint32_t fontWeight = 800;
  std::optional<std::string> font;
  bool upper = false;
  double scale = 1;
  std::string textColor = "#FFFFFF";
  HighlightMode highlight = HighlightMode::Color;
  std::string highlightColor = "#FFFFFF";
  CaptionBackground background = CaptionBackground::None;
  std::optional<std::string> backgroundColor, outlineColor;
  double outlineWidth = 0;
  std::optional<std::string> glow;
  CaptionAnimation animation = CaptionAnimation::Pop;
  bool revealWords = false;
  std::optional<FontInfo> userFont;  // set by the export job, never read from JSON
};

// ---- look, shapes, graphics ------------------------------------------------------

struct Leak {
  std::string style;
  double strength = 0;
  std::vector<double> at;
};
struct Flare {
  std::string color;
  double strength = 0;
};
struct Look {
  std::optional<double> grain, vignette;
  std::optional<std::string> letterbox;
  std::optional<Leak> leak;
  std::optional<Flare> flare;
  std::optional<std::string> grade;
  std::optional<double> dip;
};

enum class ShapeKind { Rect, Bar, Band };
struct ShapeOverlay {
  ShapeKind kind = ShapeKind::Rect;
  double start = 0, end = 0;
  double x = 0, y = 0, w = 0, h = 0;  // top-left corner and size
  std::string color;
  double opacity = 1;
  std::optional<std::string> dir;  // "up" turns a band over
};

struct GraphicOverlay {
  std::string pattern;  // numbered PNG frames from 0, printf-style
  double start = 0;
  uint32_t frames = 0;
  uint32_t fps = 0;
  std::optional<std::string> layer;  // "picture": under the look
};

// ---- the request -------------------------------------------------------------------

struct ExportRequest {
  Aspect aspect = Aspect::Portrait9x16;
  Quality quality = Quality::Standard;
  uint32_t fps = 30;
  std::vector<VideoClip> videoClips;
  std::vector<AudioClip> audioClips;
  std::vector<TextOverlay> textOverlays;
  std::vector<Caption> captions;
  std::optional<CaptionStyle> captionStyle;
  std::string outputPath;
  std::optional<std::string> fontPath;
  std::optional<Look> look;
  std::optional<std::string> background;
  std::optional<double> loudness;
  std::vector<ShapeOverlay> shapes;
  double duck = 0;
  std::vector<GraphicOverlay> graphics;
};

// The loudness pass's target: `loudness` when it lies within -30..-5 LUFS, else -14.
double loudness_target(const ExportRequest& request);

const char* to_text(Aspect aspect);
const char* to_text(Quality quality);

// Decodes the JSON object of the `request` argument.
std::expected<ExportRequest, std::string> decode_export_request(const Json& request);
// Reads the `request` argument of a command; throws ipc::UserError with the
// dispatcher's "invalid args `request` for command `{name}`: …" sentence.
ExportRequest read_export_request(const ipc::Args& args);

// The readers of the request's lists, each failing with the first problem.
std::expected<std::vector<VideoClip>, std::string> read_video_clips(const Json& value);
std::expected<std::vector<AudioClip>, std::string> read_audio_clips(const Json& value);
std::expected<std::vector<RampKey>, std::string> read_ramp_keys(const Json& value);
std::expected<std::vector<VolumeKey>, std::string> read_volume_keys(const Json& value);
std::expected<std::vector<TextOverlay>, std::string> read_text_overlays(const Json& value);
std::expected<std::vector<PosKey>, std::string> read_pos_keys(const Json& value);
std::expected<std::vector<Caption>, std::string> read_captions(const Json& value);
std::expected<std::optional<CaptionStyle>, std::string> read_caption_style(const Json& value);
std::expected<std::optional<Look>, std::string> read_look(const Json& value);
std::expected<std::vector<ShapeOverlay>, std::string> read_shapes(const Json& value);
std::expected<std::vector<GraphicOverlay>, std::string> read_graphics(const Json& value);
std::expected<std::optional<Transition>, std::string> read_transition(const Json& value);
std::expected<std::optional<CropPath>, std::string> read_crop_path(const Json& value);
std::expected<std::optional<ClipColor>, std::string> read_clip_color(const Json& value);
std::expected<std::optional<Mask>, std::string> read_clip_mask(const Json& value);

}  // namespace kavra::exporting
