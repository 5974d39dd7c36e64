// Transitions between two clips of one layer.
//
// Every transition is drawn with FFmpeg's xfade, its effect chosen by kind;
// recipe transitions are drawn as the cross-fade of their kind for now.
#include "export/hooks.hpp"
#include "export/support.hpp"

namespace kavra::exporting {

namespace {

const char* xfade_name(TransitionKind kind) {
  switch (kind) {
    case TransitionKind::Fade: return "fade";
    case TransitionKind::Dissolve: return "dissolve";
    case TransitionKind::Slide: return "slideleft";
    case TransitionKind::Zoom: return "zoomin";
    case TransitionKind::Other: return "fade";
  }
  return "fade";
}

}  // namespace

void transition_chain(const std::string& a_label, size_t m, double overlap, double joined_length,
                      const VideoClip& incoming, const Frame& frame, GraphText& graph) {
  const std::string ms = std::to_string(m);
  const bool upper = incoming.layer != 0;
  const std::string fa = upper ? "yuva444p" : "yuv444p";
  const std::string fb = upper ? "yuva420p" : "yuv420p";
  TransitionKind kind = incoming.transitionIn ? incoming.transitionIn->kind : TransitionKind::Fade;
  graph.push("[" + a_label + "]format=" + fa + "[xa" + ms + "];[v" + ms + "]format=" + fa + "[xb" + ms + "];[xa" +
             ms + "][xb" + ms + "]xfade=transition=" + xfade_name(kind) + ":duration=" + fmt_secs(overlap) +
             ":offset=" + fmt_secs(joined_length - overlap) + ",format=" + fb + "[x" + ms + "]");
}

}  // namespace kavra::exporting
