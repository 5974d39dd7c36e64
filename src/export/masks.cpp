// Clip masks and region blurs.
//
// Not drawn yet: a masked clip keeps its whole picture (with an alpha channel,
// so it still composites as a masked clip would), and nothing is blurred.
#include "export/hooks.hpp"

namespace kavra::exporting {

std::expected<void, std::string> mask_chain(const VideoClip&, size_t index, const std::string& current, double,
                                            double, const Frame&, GraphText& graph) {
  graph.push("[" + current + "]null[gm" + std::to_string(index) + "]");
  return {};
}

bool region_blur_chains(const VideoClip&, size_t, const std::string&, double, double, const Frame&, GraphText&) {
  return false;
}

}  // namespace kavra::exporting
