#include "export/graph.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "export/clip_chain.hpp"
#include "export/graph_parts.hpp"
#include "export/hooks.hpp"
#include "export/support.hpp"

namespace kavra::exporting {

int GraphText::add_input(std::vector<std::string> options, const std::string& source) {
  for (auto& o : options) inputs.push_back(std::move(o));
  inputs.push_back("-i");
  inputs.push_back(ffmpeg_input_path(source));
  return input_count++;
}

std::string ffmpeg_input_path(std::string_view path) {
  std::filesystem::path p(path);
  if (p.is_absolute()) return std::string(path);
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(p, ec);
  return "file:" + (ec ? std::string(path) : absolute.string());
}

FrameSize output_size(Aspect aspect, Quality quality) {
  FrameSize s;
  switch (aspect) {
    case Aspect::Portrait9x16: s = {1080, 1920}; break;
    case Aspect::Square1x1: s = {1080, 1080}; break;
    case Aspect::Portrait4x5: s = {1080, 1350}; break;
    case Aspect::Landscape16x9: s = {1920, 1080}; break;
  }
  if (quality == Quality::Draft) s = {s.width * 2 / 3, s.height * 2 / 3};
  if (quality == Quality::Ultra) s = {s.width * 2, s.height * 2};
  return s;
}

int output_fps(uint32_t fps) { return static_cast<int>(std::clamp<uint32_t>(fps, 1, 120)); }

double timeline_end(const ExportRequest& r) {
  double end = 0;
  auto take = [&](double v) {
    if (!std::isnan(v)) end = std::max(end, v);
  };
  for (auto& c : r.videoClips) take(c.end);
  for (auto& c : r.audioClips) take(c.end);
  for (auto& t : r.textOverlays) take(t.end);
  for (auto& c : r.captions) take(c.end);
  for (auto& s : r.shapes) take(s.end);
  for (auto& g : r.graphics) take(g.start + static_cast<double>(g.frames) / std::max<uint32_t>(g.fps, 1));
  return end;
}

std::vector<double> transition_overlaps(const std::vector<const VideoClip*>& sorted, int fps) {
  std::vector<double> overlap(sorted.size(), 0.0);
  for (size_t i = 1; i < sorted.size(); ++i) {
    const VideoClip& prev = *sorted[i - 1];
    const VideoClip& clip = *sorted[i];
    if (!clip.transitionIn || prev.layer != clip.layer) continue;
    // An adjustment clip has no picture stream to join: neither side of it overlaps.
    if (prev.adjust || clip.adjust) continue;
    if (!(std::abs(clip.start - prev.end) < 0.05)) continue;
    double d = INFINITY;
    for (double candidate : {clip.transitionIn->duration, 0.9 * (prev.end - prev.start), 0.9 * (clip.end - clip.start)})
      if (!std::isnan(candidate)) d = std::min(d, candidate);
    d = std::min(d, 3.0);
    double frames = std::round(d * fps);
    double seconds = frames / fps;
    overlap[i] = seconds >= 0.04 ? seconds : 0.0;
  }
  return overlap;
}

namespace {

std::string canvas_colour(const std::optional<std::string>& background) {
  if (!background) return "black";
  std::string_view s = *background;
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() == 6 && is_hex_digits(s)) return "0x" + std::string(s);
  return "black";
}

std::string shape_colour(const std::string& color) {
  auto six = six_hex_digits(color);
  return six ? "0x" + *six : "0xFFFFFF";
}

// Pixels of one side of a shape: rounded, made even, at least 2.
int shape_side(double pos, double size, int frame_side) {
  long px = std::lround(std::min(1 - pos, std::max(size, 0.0)) * frame_side);
  px &= ~1L;
  return px < 3 ? 2 : static_cast<int>(px);
}

// Whether the layer group clips[first, last) covers the whole frame for the
// whole timeline: bottom-layer clips draw opaque full frames (masks aside), so
// a group from 0 to the end leaves no canvas pixel visible.
bool hides_canvas(const std::vector<const VideoClip*>& clips, size_t first, size_t last, double length, double end) {
  if (clips[first]->start != 0 || !(length >= end)) return false;
  for (size_t i = first; i < last; ++i)
    if (clips[i]->layer != 0 || clips[i]->mask) return false;
  return true;
}

std::string windowed(double a, double b) { return "between(t," + fmt_secs(a) + "," + fmt_secs(b) + ")"; }

// The frame that `seconds` falls on exactly, if it does.
std::optional<int64_t> on_frame(double seconds, int fps) {
  const double f = seconds * fps, r = std::round(f);
  if (!std::isfinite(f) || std::abs(f - r) > 1e-6) return std::nullopt;
  return static_cast<int64_t>(r);
}

// A clip and the clips joined to it by transitions: clips[first, last), which
// together last `length` seconds from the first one's start.
struct LayerGroup {
  size_t first = 0, last = 0;
  double length = 0;
};

LayerGroup layer_group(const std::vector<const VideoClip*>& clips, const std::vector<double>& overlap, size_t n) {
  LayerGroup g{n, n + 1, clips[n]->end - clips[n]->start};
  for (; g.last < clips.size() && overlap[g.last] > 0 && clips[g.last]->layer == clips[n]->layer; ++g.last)
    g.length += clips[g.last]->end - clips[g.last]->start;
  return g;
}

// The group's clips joined by their transitions; returns the stream's label.
std::string group_stream(const std::vector<const VideoClip*>& clips, const std::vector<double>& overlap,
                         const LayerGroup& g, const Frame& frame, GraphText& graph) {
  std::string stream = "v" + std::to_string(g.first);
  double length = clips[g.first]->end - clips[g.first]->start;
  for (size_t m = g.first + 1; m < g.last; ++m) {
    transition_chain(stream, m, overlap[m], length, *clips[m], frame, graph);
    stream = "x" + std::to_string(m);
    length += clips[m]->end - clips[m]->start;
  }
  return stream;
}

// The leading groups of the bottom layer that follow one another without a
// gap from the first frame drawn, each opaque and starting and ending on a
// frame. Laid over the canvas one by one they show only their own frames, so
// joined end to end they are the same picture without a full-frame blend per
// frame.
std::vector<LayerGroup> bottom_row(const std::vector<const VideoClip*>& clips, const std::vector<double>& overlap,
                                   int64_t first_frame, int fps) {
  std::vector<LayerGroup> row;
  int64_t at = first_frame;
  for (size_t n = 0; n < clips.size();) {
    if (clips[n]->layer != 0 || clips[n]->adjust) break;
    const LayerGroup g = layer_group(clips, overlap, n);
    const bool opaque = std::none_of(clips.begin() + g.first, clips.begin() + g.last,
                                     [](const VideoClip* c) { return c->mask.has_value(); });
    const auto from = on_frame(clips[n]->start, fps), to = on_frame(clips[n]->start + g.length, fps);
    if (!opaque || from != at || !to || *to <= at) break;
    row.push_back(g);
    at = *to;
    n = g.last;
  }
  return row;
}

void add_graphic(const GraphicOverlay& gfx, const std::string& prefix, const Frame& frame, GraphText& graph,
                 std::string& current) {
  int rate = output_fps(gfx.fps);
  int input = graph.add_input({"-framerate", std::to_string(rate), "-start_number", "0"}, gfx.pattern);
  const std::string own = prefix + std::to_string(input);
  double own_fps = std::max<uint32_t>(gfx.fps, 1);
  // The frames are shifted to begin at 0 when the sequence starts earlier, so
  // its window must close as long after that as the frames last.
  const double begin = std::max(gfx.start, 0.0);
  const std::string start = fmt_num(begin);
  const std::string end = fmt_num(begin + gfx.frames / own_fps - 0.5 / rate);
  graph.push("[" + std::to_string(input) + ":v]format=rgba,setpts=PTS-STARTPTS+" + start + "/TB[" + own + "]");
  graph.push("[" + current + "][" + own + "]overlay=eof_action=pass:enable='between(t," + start + "," + end + ")'[" +
             own + "o]");
  current = own + "o";
}

std::string shape_source(const ShapeOverlay& shape, int w, int h, double a, const Frame& frame, double end) {
  const std::string colour = shape_colour(shape.color);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string rate_len = ":r=" + std::to_string(frame.FPS) + ":d=" + fmt_secs(end);
  const std::string alpha = fmt_num(a);
  switch (shape.kind) {
    case ShapeKind::Rect: return "color=c=" + colour + "@" + alpha + ":s=" + size + rate_len + ",format=rgba";
    case ShapeKind::Bar: {
      const std::string ws = std::to_string(w);
      return "color=c=" + colour + "@" + alpha + ":s=" + size + rate_len + ",format=rgba,pad=w=" +
             std::to_string(2 * w) + ":h=" + std::to_string(h) + ":x=0:y=0:color=black@0,crop=w=" + ws +
             ":h=" + std::to_string(h) + ":x='" + ws + "*(1-clip((t-" + fmt_num(shape.start) + ")/" +
             fmt_num(std::max(shape.end - shape.start, 0.04)) + ",0,1))':y=0";
    }
    case ShapeKind::Band: {
      const std::string ramp = shape.dir && *shape.dir == "up" ? alpha + "*(255-Y)" : alpha + "*Y";
      return "color=c=" + colour + ":s=2x256" + rate_len +
             ",format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='" + ramp + "',scale=" + std::to_string(w) + ":" + std::to_string(h);
    }
  }
  return "";
}

}  // namespace

std::vector<const VideoClip*> sorted_clips(const ExportRequest& request) {
  std::vector<const VideoClip*> clips;
  for (auto& c : request.videoClips)
    if (c.end > c.start) clips.push_back(&c);
  std::stable_sort(clips.begin(), clips.end(), [](const VideoClip* a, const VideoClip* b) {
    if (a->layer != b->layer) return a->layer < b->layer;
    return std::strong_order(a->start, b->start) < 0;
  });
  return clips;
}

std::expected<FilterGraph, std::string> build_filter_graph(const ExportRequest& request,
                                                           const std::optional<CaptionFiles>& captions,
                                                           const std::optional<RenderWindow>& window) {
  double end = timeline_end(request);
  if (!(end > 0)) return std::unexpected(std::string(kEmptyTimeline));

  const FrameSize size = output_size(request.aspect, request.quality);
  const Frame frame{size.width, size.height, output_fps(request.fps)};
  const std::string fps = std::to_string(frame.FPS);
  GraphText graph;
  const std::string canvas = "color=c=" + canvas_colour(request.background) + ":s=" + std::to_string(frame.W) + "x" +
                             std::to_string(frame.H) + ":r=" + fps;
  if (window) {
    // The canvas's time base is one frame, so the shift is a whole frame count.
    graph.push(canvas + ",trim=end_frame=" + std::to_string(window->count) + ",setpts=PTS+" +
               std::to_string(window->first) + "[base]");
    end = std::max(end, static_cast<double>(window->first + window->count) / frame.FPS);
  } else {
    graph.push(canvas + ":d=" + fmt_secs(end) + "[base]");
  }

  const std::vector<const VideoClip*> clips = sorted_clips(request);
  const std::vector<double> overlap = transition_overlaps(clips, frame.FPS);

  for (size_t i = 0; i < clips.size(); ++i) {
    if (clips[i]->adjust) continue;
    if (auto r = clip_chain(*clips[i], i, overlap[i], frame, graph); !r) return std::unexpected(r.error());
  }

  // Layer groups (a clip and the clips joined to it by transitions), each
  // shifted to its start and laid over what is below.
  std::string current = "base";
  size_t k = 0, n = 0;
  const int64_t first_frame = window ? window->first : 0;
  const std::vector<LayerGroup> row = bottom_row(clips, overlap, first_frame, frame.FPS);
  if (!row.empty() && !(!window && hides_canvas(clips, row[0].first, row[0].last, row[0].length, end))) {
    // Each group trimmed to its frames (a source that ends early shows the
    // canvas colour, as over the canvas), the canvas colour after the last one
    // up to the last frame drawn, then joined; the frame numbers count from the
    // first frame drawn, as the canvas's do.
    const std::string colour = canvas_colour(request.background);
    const int64_t drawn_end = first_frame + (window ? window->count : timeline_frames(end, frame.FPS));
    std::string joined;
    for (size_t i = 0; i < row.size(); ++i) {
      const LayerGroup& g = row[i];
      const std::string stream = group_stream(clips, overlap, g, frame, graph);
      const int64_t from = *on_frame(clips[g.first]->start, frame.FPS);
      const int64_t to = *on_frame(clips[g.first]->start + g.length, frame.FPS);
      const std::string count = std::to_string(to - from), gs = std::to_string(g.first);
      const int64_t after = i + 1 == row.size() ? drawn_end - to : 0;
      graph.push("[" + stream + "]setpts=PTS-STARTPTS,tpad=stop_mode=add:stop=" + count + ":color=" + colour +
                 ",trim=end_frame=" + count +
                 (after > 0 ? ",tpad=stop_mode=add:stop=" + std::to_string(after) + ":color=" + colour : "") +
                 ",setsar=1[rw" + gs + "]");
      joined += "[rw" + gs + "]";
    }
    const std::string ks = std::to_string(k++);
    graph.push(joined + "concat=n=" + std::to_string(row.size()) + ":v=1:a=0,settb=1/" + fps + ",setpts=N+" +
               std::to_string(first_frame) + "[o" + ks + "]");
    current = "o" + ks;
    graph.chains.erase(graph.chains.begin());  // the canvas, now unused
    n = row.back().last;
  }
  for (; n < clips.size();) {
    const VideoClip& clip = *clips[n];
    const std::string ns = std::to_string(n);
    if (clip.adjust) {
      if (clip.color) {
        const std::string ks = std::to_string(k++);
        graph.push("[" + current + "]split=2[aj" + ns + "a][aj" + ns + "b]");
        graph.push(grade_filter(*clip.color, "aj" + ns + "b", "aj" + ns + "c", "ajc" + ns));
        graph.push("[aj" + ns + "a][aj" + ns + "c]overlay=enable='" + windowed(clip.start, clip.end) + "'[o" + ks +
                   "]");
        current = "o" + ks;
      }
      ++n;
      continue;
    }
    const LayerGroup g = layer_group(clips, overlap, n);
    const std::string stream = group_stream(clips, overlap, g, frame, graph);
    const double length = g.length;
    const size_t m = g.last;
    const std::string ks = std::to_string(k++);
    if (!window && current == "base" && hides_canvas(clips, n, m, length, end)) {
      // Nothing of the canvas would show: the group becomes the picture itself,
      // which spares a full-frame blend for every frame. A source that ends
      // early still shows the canvas colour to the end, as over the canvas.
      graph.push("[" + stream + "]setpts=PTS-STARTPTS,tpad=stop_mode=add:stop_duration=" + fmt_secs(end) +
                 ":color=" + canvas_colour(request.background) + ",trim=duration=" + fmt_secs(end) + "[o" + ks + "]");
      current = "o" + ks;
      graph.chains.erase(graph.chains.begin());  // the canvas, now unused
      n = m;
      continue;
    }
    graph.push("[" + stream + "]setpts=PTS-STARTPTS+" + fmt_secs(clip.start) + "/TB[r" + ks + "]");
    graph.push("[" + current + "][r" + ks + "]overlay=eof_action=pass:enable='" +
               windowed(clip.start, clip.start + length) + "'[o" + ks + "]");
    current = "o" + ks;
    n = m;
  }

  for (auto& gfx : request.graphics)
    if (gfx.layer && *gfx.layer == "picture") add_graphic(gfx, "gp", frame, graph, current);

  for (size_t i = 0; i < request.shapes.size(); ++i) {
    const ShapeOverlay& shape = request.shapes[i];
    if (!(shape.start < shape.end)) continue;
    const double x = std::clamp(shape.x, 0.0, 1.0), y = std::clamp(shape.y, 0.0, 1.0);
    const int w = shape_side(x, shape.w, frame.W), h = shape_side(y, shape.h, frame.H);
    const double a = std::isnan(shape.opacity) ? 1.0 : std::clamp(shape.opacity, 0.0, 1.0);
    const std::string is = std::to_string(i);
    graph.push(shape_source(shape, w, h, a, frame, end) + "[shp" + is + "]");
    graph.push("[" + current + "][shp" + is + "]overlay=x=" + std::to_string(std::lround(x * frame.W)) +
               ":y=" + std::to_string(std::lround(y * frame.H)) + ":enable='between(t," + fmt_num(shape.start) +
               "," + fmt_num(shape.end) + ")'[sho" + is + "]");
    current = "sho" + is;
  }

  std::vector<std::string> steps;
  if (request.look) {
    if (auto layers = look_overlay_graph(*request.look, frame, end, current, "lk")) {
      for (auto& c : *layers) graph.push(c);
      current = "lk";
    }
    steps = look_filters(*request.look, request.aspect, end);
  }
  auto joined = [](const std::vector<std::string>& parts) {
    std::string s;
    for (auto& p : parts) s += (s.empty() ? "" : ",") + p;
    return s;
  };
  const bool graphics_on_top = std::any_of(request.graphics.begin(), request.graphics.end(),
                                           [](const GraphicOverlay& g) { return !(g.layer && *g.layer == "picture"); });
  if (graphics_on_top) {
    if (!steps.empty()) {
      graph.push("[" + current + "]" + joined(steps) + "[lkf]");
      current = "lkf";
      steps.clear();
    }
    for (auto& gfx : request.graphics)
      if (!(gfx.layer && *gfx.layer == "picture")) add_graphic(gfx, "gt", frame, graph, current);
  }
  if (captions)
    steps.push_back("ass=filename=" + filter_escape(captions->script) + ":fontsdir=" + filter_escape(captions->fonts_dir));
  graph.push("[" + current + "]" + (steps.empty() ? "null" : joined(steps)) + "[vout]");
  const size_t picture_chains = graph.chains.size();

  const bool has_sound = !window && sound_graph(request, end, graph);

  FilterGraph result;
  result.inputs = std::move(graph.inputs);
  for (auto& c : graph.chains) result.filter += (result.filter.empty() ? "" : ";") + c;
  if (has_sound) {
    std::string audio;
    for (size_t i = picture_chains; i < graph.chains.size(); ++i) audio += (audio.empty() ? "" : ";") + graph.chains[i];
    result.audio_filter = std::move(audio);
  }
  result.duration = end;
  return result;
}

}  // namespace kavra::exporting
