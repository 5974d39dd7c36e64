#pragma once
// Readers shared between the request's record families (inside src/export only).
#include <vector>

#include "export/decode.hpp"
#include "export/request.hpp"

namespace kavra::exporting {

decode::Result<Ease> read_ease(const Json& v);
decode::Result<std::vector<ZoomKey>> read_zoom_keys(const Json& v);
decode::Result<std::vector<MotionKey>> read_motion_keys(const Json& v);
decode::Result<std::vector<AnimKey>> read_anim_keys(const Json& v);
decode::Result<std::vector<std::vector<BoxKey>>> read_box_tracks(const Json& v);

}  // namespace kavra::exporting
