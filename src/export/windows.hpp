#pragma once
// Render windows: a long timeline drawn as a row of short FFmpeg runs, so one
// run opens only the sources of its own stretch and the memory of an export no
// longer grows with the number of clips.
//
//   auto windows = plan_windows(request, window_inputs());
//   for each window w: build_filter_graph(window_request(request, w), captions, w)
//     draws frames [w.first, w.first + w.count) with their timeline timestamps.
//
// Edges fall only where no clip is on screen on both sides (a cut between
// clips, never inside a clip, a transition or a layer that overlaps the cut),
// so every clip is drawn whole by one window, each frame of a window is the
// frame the whole-timeline graph draws at that time, and the windows' frames,
// one after another, are the whole timeline's without a seam. Graphics sequences, shapes and captions are drawn by time and
// may cross an edge. Pure: no media is read and nothing is started.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "export/request.hpp"

namespace kavra::exporting {

// Output frames [first, first + count) of the timeline.
struct RenderWindow {
  int64_t first = 0;
  int64_t count = 0;
};

// Frames of the whole export: every frame time k / FPS before the timeline's end.
int64_t timeline_frames(double end, int fps);

// Consecutive windows covering the whole timeline, each opening at most
// `max_inputs` picture sources where the cuts allow it (a stretch without a
// free cut stays one window however many sources it holds). One window, the
// whole timeline, when `max_inputs` is 0 or the timeline has no free cut.
std::vector<RenderWindow> plan_windows(const ExportRequest& request, size_t max_inputs);

// The request a window draws: the video clips, graphics and shapes that appear
// in it; everything else as it is.
ExportRequest window_request(const ExportRequest& request, const RenderWindow& window);

// Picture sources a window may open at once (4): about 90 MB each at
// 1080x1920. 0 draws every export in one run.
size_t window_inputs();

// Sets window_inputs() for its lifetime (tests force small windows or one run).
class ScopedWindowInputs {
 public:
  explicit ScopedWindowInputs(size_t max_inputs);
  ~ScopedWindowInputs();
  ScopedWindowInputs(const ScopedWindowInputs&) = delete;
  ScopedWindowInputs& operator=(const ScopedWindowInputs&) = delete;

 private:
  size_t previous_;
};

}  // namespace kavra::exporting
