// Speaker framing from a clip's crop path.
//
// Crop paths are not applied yet: such a clip is fitted like any other
// (cover), and split-screen layouts are drawn as one picture.
#include "export/hooks.hpp"

namespace kavra::exporting {

std::string crop_path_filter(const VideoClip&, int, double, double) { return ""; }

bool split_screen_chain(const VideoClip&, size_t, const std::string&, const std::string&, double, double, const Frame&,
                        GraphText&) {
  return false;
}

}  // namespace kavra::exporting
