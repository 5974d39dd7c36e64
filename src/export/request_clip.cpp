// Video clips and what they carry: colour, mask and crop path.
#include "export/decode.hpp"
#include "export/request.hpp"
#include "export/request_readers.hpp"

namespace kavra::exporting {

using namespace decode;

namespace {

// The struct's defaults form a neutral curve, but they never fill gaps here: every field is
// required, so a curve is sent whole or left out of the colour. Each channel is exactly three
// numbers in the order black, gamma, white, as in [0, 1, 1].
Result<GradeCurve> read_grade_curve(const Json& v) {
  static const Fields<GradeCurve> fields = {
      req("saturation", &GradeCurve::saturation, number), req("contrast", &GradeCurve::contrast, number),
      req("r", &GradeCurve::r, number_array<3>),          req("g", &GradeCurve::g, number_array<3>),
      req("b", &GradeCurve::b, number_array<3>),
  };
  return record<GradeCurve>(v, "struct GradeCurve", fields);
}

// No field is required, so an object holding only {"brightness": 0.2} is a full colour record: the
// other adjustments stay at 0 and lutStrength at 1. A lut named without a strength therefore
// applies at full strength.
Result<ClipColor> read_color_object(const Json& v) {
  static const Fields<ClipColor> fields = {
      opt("preset", &ClipColor::preset, nullable(text)),
      opt("brightness", &ClipColor::brightness, number),
      opt("contrast", &ClipColor::contrast, number),
      opt("saturation", &ClipColor::saturation, number),
      opt("temperature", &ClipColor::temperature, number),
      opt("tint", &ClipColor::tint, number),
      opt("vibrance", &ClipColor::vibrance, number),
      opt("lut", &ClipColor::lut, nullable(text)),
      opt("lutStrength", &ClipColor::lutStrength, number),
      opt("curve", &ClipColor::curve, nullable(read_grade_curve)),
  };
  return record<ClipColor>(v, "struct ClipColor", fields);
}

// The rectangle is required for every shape, even "path", whose outline comes from points. Shape
// is read as plain text rather than as a variant, so an unfamiliar name decodes and is left to the
// drawing code. Each point is a pair of numbers, so a list looks like [[0.1, 0.2], [0.5, 0.9]].
Result<Mask> read_mask_object(const Json& v) {
  static const Fields<Mask> fields = {
      req("shape", &Mask::shape, text),
      opt("invert", &Mask::invert, boolean),
      opt("points", &Mask::points, list_of<std::array<double, 2>>(number_array<2>)),
      opt("feather", &Mask::feather, number),
      opt("keys", &Mask::keys, read_pos_keys),
      req("x", &Mask::x, number),
      req("y", &Mask::y, number),
      req("w", &Mask::w, number),
      req("h", &Mask::h, number),
  };
  return record<Mask>(v, "struct Mask", fields);
}

// All four members are doubles, so the compiler cannot notice a name paired with the wrong member;
// check the pairs by eye when editing this table.
Result<CropRect> read_crop_rect(const Json& v) {
  static const Fields<CropRect> fields = {req("x", &CropRect::x, number), req("y", &CropRect::y, number),
                                          req("w", &CropRect::w, number), req("h", &CropRect::h, number)};
  return record<CropRect>(v, "struct CropRect", fields);
}
// The layout sits one level up, in CropPath, so this reader cannot match the number of rects to
// it.
Result<CropKeyframe> read_crop_keyframe(const Json& v) {
  static const Fields<CropKeyframe> fields = {
      req("t", &CropKeyframe::t, number),
      req("rects", &CropKeyframe::rects, list_of<CropRect>(read_crop_rect)),
  };
  return record<CropKeyframe>(v, "struct CropKeyframe", fields);
}
// Without a layout the path stays Single. The layout names are in snake case, unlike the camel
// case of the field names, so "sideBySide" is refused.
Result<CropPath> read_crop_path_object(const Json& v) {
  static const Fields<CropPath> fields = {
      opt("layout", &CropPath::layout,
          variant<CropLayout>({{"single", CropLayout::Single},
                               {"stacked", CropLayout::Stacked},
                               {"side_by_side", CropLayout::SideBySide}})),
      req("keyframes", &CropPath::keyframes, list_of<CropKeyframe>(read_crop_keyframe)),
  };
  return record<CropPath>(v, "struct CropPath", fields);
}

// Only path, start and end are required. A still or an adjustment layer must therefore send its
// path too, as an empty string. The table relates no field to another, so a clip whose end lies
// before its start still decodes. A new member of VideoClip needs an entry here, otherwise it
// keeps its default whatever the page sends.
Result<VideoClip> read_video_clip(const Json& v) {
  static const Fields<VideoClip> fields = {
      req("path", &VideoClip::path, text),
      opt("inPoint", &VideoClip::inPoint, number),
      req("start", &VideoClip::start, number),
      req("end", &VideoClip::end, number),
      opt("speed", &VideoClip::speed, number),
      opt("cropPath", &VideoClip::cropPath, read_crop_path),
      opt("zoom", &VideoClip::zoom, number),
      opt("posX", &VideoClip::posX, number),
      opt("posY", &VideoClip::posY, number),
      opt("opacity", &VideoClip::opacity, number),
      opt("zoomKeys", &VideoClip::zoomKeys, read_zoom_keys),
      opt("transitionIn", &VideoClip::transitionIn, read_transition),
      opt("color", &VideoClip::color, read_clip_color),
      opt("speedRamp", &VideoClip::speedRamp, read_ramp_keys),
      opt("still", &VideoClip::still, nullable(text)),
      opt("alpha", &VideoClip::alpha, boolean),
      opt("motion", &VideoClip::motion, read_motion_keys),
      opt("push", &VideoClip::push, number),
      opt("fit", &VideoClip::fit, nullable(text)),
      opt("hdr", &VideoClip::hdr, nullable(text)),
      opt("layer", &VideoClip::layer, u32),
      opt("fadeIn", &VideoClip::fadeIn, number),
      opt("fadeOut", &VideoClip::fadeOut, number),
      opt("adjust", &VideoClip::adjust, boolean),
      opt("rotationKeys", &VideoClip::rotationKeys, read_anim_keys),
      opt("opacityKeys", &VideoClip::opacityKeys, read_anim_keys),
      opt("stabilize", &VideoClip::stabilize, boolean),
      opt("smoothSlow", &VideoClip::smoothSlow, boolean),
      opt("sharpen", &VideoClip::sharpen, number),
      opt("keyColor", &VideoClip::keyColor, nullable(text)),
      opt("blurs", &VideoClip::blurs, read_box_tracks),
      opt("sourceWidth", &VideoClip::sourceWidth, u32),
      opt("sourceHeight", &VideoClip::sourceHeight, u32),
      opt("mask", &VideoClip::mask, read_clip_mask),
  };
  return record<VideoClip>(v, "struct VideoClip", fields);
}

}  // namespace

// The object readers yield a plain record, while the clip's members are optional; nullable()
// bridges the two. The three wrappers have external linkage because request.hpp declares them.
Result<std::optional<ClipColor>> read_clip_color(const Json& v) { return nullable(read_color_object)(v); }
Result<std::optional<Mask>> read_clip_mask(const Json& v) { return nullable(read_mask_object)(v); }
Result<std::optional<CropPath>> read_crop_path(const Json& v) { return nullable(read_crop_path_object)(v); }
// One bad clip fails the whole list, so a caller never gets a shortened timeline.
Result<std::vector<VideoClip>> read_video_clips(const Json& v) { return list_of<VideoClip>(read_video_clip)(v); }

}  // namespace kavra::exporting
