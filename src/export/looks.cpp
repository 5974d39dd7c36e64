// The whole-picture look: vignette, grain, bars, dips, light leaks and flares.
//
// Not drawn yet: a look adds no step.
#include "export/hooks.hpp"

namespace kavra::exporting {

std::vector<std::string> look_filters(const Look&, Aspect, double) { return {}; }

std::optional<std::vector<std::string>> look_overlay_graph(const Look&, const Frame&, double, const std::string&,
                                                           const std::string&) {
  return std::nullopt;
}

}  // namespace kavra::exporting
