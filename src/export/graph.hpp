#pragma once
// The render graph: one export request as FFmpeg's input arguments and one
// "-filter_complex" graph whose picture ends in "[vout]" and whose sound ends
// in "[aout]".
//
//   auto g = build_filter_graph(request, CaptionFiles{script, fonts});
//   argv: "-hide_banner", …, g->inputs…, "-filter_complex", g->filter,
//         "-map", "[vout]", "-map", "[aout]", "-t", fmt_secs(g->duration), …
//
// Contract: a pure text builder. It reads no media and starts no process, keeps
// nothing between calls and never checks that files exist (FFmpeg reports
// missing inputs). Input number k is the k-th "-i" of `inputs`. `audio_filter`
// is a self-contained graph over the same inputs ending in "[aout]" (present
// only when some clip produced sound), for the loudness pass. The one failure is
// an empty timeline: "Add a clip to your timeline before exporting." (a mask
// file that cannot be written fails with its own sentence).
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "export/request.hpp"
#include "export/windows.hpp"

namespace kavra::exporting {

inline constexpr const char* kEmptyTimeline = "Add a clip to your timeline before exporting.";

struct FilterGraph {
  std::vector<std::string> inputs;
  std::string filter;
  std::optional<std::string> audio_filter;
  double duration = 0;  // the timeline's end in seconds
};

// The burned-in captions: the ASS script and the folder of its fonts.
struct CaptionFiles {
  std::string script;
  std::string fonts_dir;
};

struct FrameSize {
  int width = 0, height = 0;
};
// 1080x1920, 1080x1080, 1080x1350, 1920x1080; two thirds (rounded down) for
// draft, twice for ultra.
FrameSize output_size(Aspect aspect, Quality quality);
// 0 renders at 1 frame per second; above 120 at 120.
int output_fps(uint32_t fps);

// The largest end of anything in the request (clips, sounds, texts, captions,
// shapes, graphics); 0 for an empty request.
double timeline_end(const ExportRequest& request);

// Seconds by which each clip of `sorted` (ordered by layer, then start) shares
// its start with the end of the clip before it on the same layer.
std::vector<double> transition_overlaps(const std::vector<const VideoClip*>& sorted, int fps);

// The video clips that take part (end after start), bottom layer first, then
// by start; request order on ties.
std::vector<const VideoClip*> sorted_clips(const ExportRequest& request);

// With `window`, only the picture of those frames: the canvas begins at the
// window's first frame (timestamps stay the timeline's, so everything drawn by
// time lands where the whole graph draws it), "[vout]" holds exactly its
// frames, and there is no sound half ("[aout]" and `audio_filter` are absent).
std::expected<FilterGraph, std::string> build_filter_graph(const ExportRequest& request,
                                                           const std::optional<CaptionFiles>& captions,
                                                           const std::optional<RenderWindow>& window = std::nullopt);

}  // namespace kavra::exporting
