// Clip motion: zoom, pan, punch-ins, push-in and rotation after fitting.
//
// Not drawn yet: the picture stays as fitted.
#include "export/hooks.hpp"

namespace kavra::exporting {

std::string motion_part(const VideoClip&, double, double, const Frame&, bool) { return ""; }

}  // namespace kavra::exporting
