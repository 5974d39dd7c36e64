// The sound half of the graph: per-clip sound, effects, buses, ducking, "[aout]".
//
// Sound clips are not mixed yet: "[aout]" is silence of the timeline's length.
#include "export/hooks.hpp"
#include "export/support.hpp"

namespace kavra::exporting {

bool sound_graph(const ExportRequest&, double timeline_end, GraphText& graph) {
  graph.push("anullsrc=r=48000:cl=stereo,atrim=duration=" + fmt_secs(timeline_end) + "[aout]");
  return false;
}

}  // namespace kavra::exporting
