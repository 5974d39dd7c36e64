// Keyframe records of the request: speed and volume curves, clip keyframes and
// positions (text pins, mask keys).
#include "export/decode.hpp"
#include "export/request.hpp"
#include "export/request_readers.hpp"

namespace kavra::exporting {

using namespace decode;

// The reader lives inside the function and is built on first use, so callers in other source files
// do not depend on the order in which static objects are initialised.
Result<Ease> read_ease(const Json& v) {
  static const auto read = variant<Ease>({{"linear", Ease::Linear}, {"ease", Ease::Ease}, {"hold", Ease::Hold}});
  return read(v);
}

namespace {

// Here t is a fraction of the material shown, not seconds: {"t": 0.5, "speed": 2} sets double
// speed at its middle.
Result<RampKey> read_ramp_key(const Json& v) {
  static const Fields<RampKey> fields = {req("t", &RampKey::t, number), req("speed", &RampKey::speed, number)};
  return record<RampKey>(v, "struct RampKey", fields);
}
// Unlike a ramp key's t, this one counts seconds from the clip's start, so the two kinds of key
// cannot be swapped.
Result<VolumeKey> read_volume_key(const Json& v) {
  static const Fields<VolumeKey> fields = {req("t", &VolumeKey::t, number), req("v", &VolumeKey::v, number)};
  return record<VolumeKey>(v, "struct VolumeKey", fields);
}
Result<PosKey> read_pos_key(const Json& v) {
  static const Fields<PosKey> fields = {req("t", &PosKey::t, number), req("x", &PosKey::x, number),
                                        req("y", &PosKey::y, number)};
  return record<PosKey>(v, "struct PosKey", fields);
}
// x and y stay optional in the record, so a key without a position remains distinct from one
// placed at 0.
Result<ZoomKey> read_zoom_key(const Json& v) {
  static const Fields<ZoomKey> fields = {
      req("t", &ZoomKey::t, number),
      req("zoom", &ZoomKey::zoom, number),
      opt("x", &ZoomKey::x, nullable(number)),
      opt("y", &ZoomKey::y, nullable(number)),
  };
  return record<ZoomKey>(v, "struct ZoomKey", fields);
}
// A missing x or y becomes 0 here, unlike in a zoom key, and a missing ease means Ease, not
// Linear. So {"t": 1, "zoom": 1.5} is a centred-value key with x 0, y 0 and an eased segment after
// it.
Result<MotionKey> read_motion_key(const Json& v) {
  static const Fields<MotionKey> fields = {
      req("t", &MotionKey::t, number), req("zoom", &MotionKey::zoom, number), opt("x", &MotionKey::x, number),
      opt("y", &MotionKey::y, number), opt("ease", &MotionKey::ease, read_ease),
  };
  return record<MotionKey>(v, "struct MotionKey", fields);
}
// Serves both rotationKeys and opacityKeys and cannot tell which it is reading, so a limit such as
// 0..1 for opacity does not belong here.
Result<AnimKey> read_anim_key(const Json& v) {
  static const Fields<AnimKey> fields = {req("t", &AnimKey::t, number), req("v", &AnimKey::v, number),
                                         opt("ease", &AnimKey::ease, read_ease)};
  return record<AnimKey>(v, "struct AnimKey", fields);
}
// t is in source seconds, so it does not follow the clip's place on the timeline.
Result<BoxKey> read_box_key(const Json& v) {
  static const Fields<BoxKey> fields = {req("t", &BoxKey::t, number), req("x", &BoxKey::x, number),
                                        req("y", &BoxKey::y, number), req("w", &BoxKey::w, number),
                                        req("h", &BoxKey::h, number)};
  return record<BoxKey>(v, "struct BoxKey", fields);
}

}  // namespace

Result<std::vector<RampKey>> read_ramp_keys(const Json& v) { return list_of<RampKey>(read_ramp_key)(v); }
Result<std::vector<VolumeKey>> read_volume_keys(const Json& v) { return list_of<VolumeKey>(read_volume_key)(v); }
Result<std::vector<PosKey>> read_pos_keys(const Json& v) { return list_of<PosKey>(read_pos_key)(v); }
Result<std::vector<ZoomKey>> read_zoom_keys(const Json& v) { return list_of<ZoomKey>(read_zoom_key)(v); }
Result<std::vector<MotionKey>> read_motion_keys(const Json& v) { return list_of<MotionKey>(read_motion_key)(v); }
Result<std::vector<AnimKey>> read_anim_keys(const Json& v) { return list_of<AnimKey>(read_anim_key)(v); }
// The outer list holds one track for each followed rectangle, the inner one that track's keys:
// [[k1, k2], [k3]] is two rectangles, the first with two keys.
Result<std::vector<std::vector<BoxKey>>> read_box_tracks(const Json& v) {
  return list_of<std::vector<BoxKey>>(list_of<BoxKey>(read_box_key))(v);
}

}  // namespace kavra::exporting
