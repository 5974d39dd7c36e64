#include "export/windows.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "export/graph.hpp"

namespace kavra::exporting {

namespace {

constexpr double kEps = 1e-9;

// Four sources keep a window under 1 GB at 1080x1920 (measured with the
// encoder: one source 0.57 GB, three 0.87 GB, six 1.12 GB), so a long export
// peaks about where a short one of a few clips does.
std::atomic<size_t> g_window_inputs{4};

// Clips that must be drawn in one run: a clip and the clips a transition joins
// to it. Their stream begins `overlap` before the clip's start.
struct Group {
  double from = 0, to = 0;            // seconds on the timeline, [from, to)
  std::vector<const VideoClip*> clips;
};

struct Layout {
  int fps = 30;
  std::vector<Group> groups;
  std::vector<const VideoClip*> adjustments;
};

Layout layout_of(const ExportRequest& request) {
  Layout out;
  out.fps = output_fps(request.fps);
  const std::vector<const VideoClip*> clips = sorted_clips(request);
  const std::vector<double> overlap = transition_overlaps(clips, out.fps);
  for (size_t i = 0; i < clips.size(); ++i) {
    const VideoClip& c = *clips[i];
    if (c.adjust) {
      out.adjustments.push_back(&c);
      continue;
    }
    if (overlap[i] > 0 && !out.groups.empty()) {
      Group& g = out.groups.back();
      g.from = std::min(g.from, c.start - overlap[i]);
      g.to = std::max(g.to, c.end);
      g.clips.push_back(&c);
      continue;
    }
    out.groups.push_back({c.start, c.end, {&c}});
  }
  return out;
}

double graphic_end(const GraphicOverlay& g) { return g.start + static_cast<double>(g.frames) / std::max<uint32_t>(g.fps, 1); }

// Whether a group is on screen at some frame time of [t0, t1]: a clip shows
// from its stream's start up to (not at) its end.
bool group_in(const Group& g, double t0, double t1) { return g.from <= t1 + kEps && g.to > t0 + kEps; }
// Things drawn by time (inclusive windows of `enable`): generous at both ends.
bool span_in(double from, double to, double t0, double t1) { return from <= t1 + kEps && to >= t0 - kEps; }

// Picture sources a window of frames [first, first + count) opens.
size_t inputs_in(const Layout& layout, const ExportRequest& request, int64_t first, int64_t count) {
  const double t0 = static_cast<double>(first) / layout.fps, t1 = static_cast<double>(first + count - 1) / layout.fps;
  size_t n = 0;
  for (const Group& g : layout.groups)
    if (group_in(g, t0, t1)) n += g.clips.size();
  for (const GraphicOverlay& g : request.graphics)
    if (span_in(g.start, graphic_end(g), t0, t1)) ++n;
  return n;
}

}  // namespace

int64_t timeline_frames(double end, int fps) {
  // The whole-timeline run stops at its "-t", the end written with three decimals.
  const double seconds = std::round(std::max(end, 0.0) * 1000) / 1000;
  return static_cast<int64_t>(std::ceil(seconds * fps - 1e-6));
}

std::vector<RenderWindow> plan_windows(const ExportRequest& request, size_t max_inputs) {
  const Layout layout = layout_of(request);
  const int64_t total = timeline_frames(timeline_end(request), layout.fps);
  if (max_inputs == 0 || total <= 1) return {{0, std::max<int64_t>(total, 0)}};

  // Free cuts: the ends of groups where no other group is on screen on both
  // sides, as the first frame at or after the cut.
  std::vector<int64_t> cuts;
  for (const Group& g : layout.groups)
    for (double c : {g.from, g.to}) {
      const bool crossed = std::any_of(layout.groups.begin(), layout.groups.end(),
                                       [c](const Group& o) { return o.from < c - kEps && o.to > c + kEps; });
      const auto k = static_cast<int64_t>(std::ceil(c * layout.fps - kEps));
      if (!crossed && k > 0 && k < total) cuts.push_back(k);
    }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  // Each window runs to the last cut that keeps it within the limit; a
  // stretch between two neighbouring cuts that holds more stays whole.
  std::vector<RenderWindow> out;
  int64_t first = 0, fit = -1;
  for (size_t i = 0; i < cuts.size(); ++i) {
    if (inputs_in(layout, request, first, cuts[i] - first) <= max_inputs) {
      fit = cuts[i];
      continue;
    }
    const int64_t close = fit >= 0 ? fit : cuts[i];
    out.push_back({first, close - first});
    first = close;
    fit = -1;
    if (close != cuts[i]) --i;  // this cut starts the measure of the next window
  }
  if (fit >= 0 && inputs_in(layout, request, first, total - first) > max_inputs) {
    out.push_back({first, fit - first});
    first = fit;
  }
  out.push_back({first, total - first});
  return out;
}

ExportRequest window_request(const ExportRequest& request, const RenderWindow& window) {
  const Layout layout = layout_of(request);
  const double t0 = static_cast<double>(window.first) / layout.fps;
  const double t1 = static_cast<double>(window.first + window.count - 1) / layout.fps;
  std::vector<const VideoClip*> kept;
  for (const Group& g : layout.groups)
    if (group_in(g, t0, t1)) kept.insert(kept.end(), g.clips.begin(), g.clips.end());
  auto shown = [&](const VideoClip& clip) {
    if (!clip.adjust) return std::find(kept.begin(), kept.end(), &clip) != kept.end();
    if (span_in(clip.start, clip.end, t0, t1)) return true;
    // Between two kept clips of its layer it keeps them apart, as in the whole
    // graph, where a clip after it never joins the clip before it.
    bool before = false, after = false;
    for (const VideoClip* k : kept)
      if (k->layer == clip.layer) (k->start <= clip.start ? before : after) = true;
    return before && after;
  };
  ExportRequest out = request;
  out.videoClips.clear();
  for (const VideoClip& c : request.videoClips)
    if (shown(c)) out.videoClips.push_back(c);
  out.graphics.clear();
  for (const GraphicOverlay& g : request.graphics)
    if (span_in(g.start, graphic_end(g), t0, t1)) out.graphics.push_back(g);
  out.shapes.clear();
  for (const ShapeOverlay& s : request.shapes)
    if (span_in(s.start, s.end, t0, t1)) out.shapes.push_back(s);
  return out;
}

size_t window_inputs() { return g_window_inputs.load(); }

ScopedWindowInputs::ScopedWindowInputs(size_t max_inputs) : previous_(g_window_inputs.exchange(max_inputs)) {}
ScopedWindowInputs::~ScopedWindowInputs() { g_window_inputs.store(previous_); }

}  // namespace kavra::exporting
