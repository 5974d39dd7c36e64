// Colour grade of one clip or of everything under an adjustment clip.
//
// Not drawn yet: the picture passes through unchanged.
#include "export/hooks.hpp"

namespace kavra::exporting {

std::string grade_filter(const ClipColor&, const std::string& in, const std::string& out, const std::string&) {
  return "[" + in + "]null[" + out + "]";
}

}  // namespace kavra::exporting
