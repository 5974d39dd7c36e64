#include "export/render_cache.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "app/paths.hpp"
#include "export/effects.hpp"
#include "export/graph.hpp"
#include "export/hooks.hpp"
#include "export/windows.hpp"
#include "log/log.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/json.hpp"
#include "util/subprocess.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;
constexpr const char* kTarget = "kavra_lib::export";
constexpr std::string_view kPartEnding = ".part.mp4";

// Set by the render thread once its child is reaped and, when it failed, its
// part file deleted; a cancel waits for it.
struct Reaped {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;

  void tell() {
    {
      std::lock_guard guard(lock);
      done = true;
    }
    changed.notify_all();
  }
  void await() {
    std::unique_lock guard(lock);
    // The child was killed: its render thread reaps it at once. The bound only
    // keeps a cancel from hanging on a thread that is somehow stuck.
    changed.wait_for(guard, std::chrono::seconds(10), [&] { return done; });
  }
};

struct SlotEntry {
  std::shared_ptr<Subprocess> child;
  std::shared_ptr<Reaped> reaped;
};

// The one render in progress. Held only for a put, take or kill, never while
// FFmpeg runs.
std::mutex g_slot_lock;
std::optional<SlotEntry> g_slot;

// Under g_slot_lock: kills the child in the slot and waits until its render
// has reaped it, leaving the slot empty.
void stop_slot_child_locked() {
  if (!g_slot) return;
  SlotEntry entry = std::move(*g_slot);
  g_slot.reset();
  entry.child->kill();
  entry.reaped->await();
}

bool is_part_file(const std::string& name) { return name.size() >= kPartEnding.size() && name.ends_with(kPartEnding); }

// Under g_slot_lock with the slot empty: part files left by a crash go, and
// the rest is added up.
std::optional<uint64_t> clear_leftovers_and_measure(const fs::path& dir) {
  std::error_code ec;
  uint64_t total = 0;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (const auto& entry : it) {
    std::error_code e;
    if (is_part_file(entry.path().filename().string())) {
      fs::remove(entry.path(), e);
      continue;
    }
    const auto size = entry.is_regular_file(e) ? entry.file_size(e) : 0;
    if (!e) total += size;
  }
  return total;
}

std::string three_decimals(double x) { return format_fixed(x, 3); }

ExportRequest draft_of(const ExportRequest& request) {
  ExportRequest copy = request;
  copy.quality = Quality::Draft;
  return copy;
}

std::vector<std::string> arguments_around(const FilterGraph& graph, double start, double end, uint32_t fps,
                                          const std::string& encoder, const fs::path& part) {
  std::vector<std::string> args{"-hide_banner", "-y", "-loglevel", "error"};
  args.insert(args.end(), graph.inputs.begin(), graph.inputs.end());
  std::string filter = graph.filter + ";[vout]trim=start=" + three_decimals(start) + ":end=" + three_decimals(end) +
                       ",setpts=PTS-STARTPTS[vc]";
  // The windowed graph has no sound half; the whole one's sound is discarded.
  if (graph.filter.find("[aout]") != std::string::npos) filter += ";[aout]anullsink";
  args.insert(args.end(), {"-filter_complex", filter, "-map", "[vc]"});
  auto enc = media::encoder_args(encoder, 0, fps == 0 ? 1 : std::min<uint32_t>(fps, 120));
  args.insert(args.end(), enc.begin(), enc.end());
  args.insert(args.end(), {"-g", "15", "-an", "-movflags", "+faststart", "-f", "mp4", media::media_path_arg(part)});
  return args;
}

// Whether a clip looks the same when its start moves later and its in point
// with it: nothing of it is timed from its own start.
bool can_start_later(const VideoClip& c) {
  return !c.adjust && c.zoomKeys.empty() && c.motion.empty() && c.rotationKeys.empty() && c.opacityKeys.empty() &&
         c.speedRamp.empty() && !c.cropPath && !(c.fadeIn > 0) && !(c.push != 0) && !c.transitionIn &&
         !c.stabilize && !c.smoothSlow && !(c.mask && !c.mask->keys.empty());
}

// Clips that began before `t0` start there instead, their in point moved on by
// as much source, so FFmpeg seeks each input near the span rather than
// decoding everything before it.
ExportRequest starting_near(ExportRequest request, double t0) {
  for (VideoClip& c : request.videoClips) {
    if (!(c.start < t0) || !(c.end > t0) || !can_start_later(c)) continue;
    c.inPoint += (t0 - c.start) * c.speed;
    c.start = t0;
  }
  return request;
}

}  // namespace

std::expected<fs::path, std::string> render_cache_dir() {
  auto cache = paths::app_cache_dir();
  if (!cache) return std::unexpected(paths::cache_dir_error(cache.error()) + ".");
  return *cache / "render-cache";
}

bool valid_cache_key(const std::string& key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

std::expected<std::vector<std::string>, std::string> render_cache_args(const ExportRequest& request, double start,
                                                                       double end, const std::string& encoder,
                                                                       const fs::path& part) {
  // Only the window of frames around the span is drawn, and clips that began
  // before it are read from there: the canvas, the overlays and the inputs all
  // start near the span, so a span late in a long timeline costs what an early
  // one does. (A clip with keys timed from its own start is still read whole.)
  const ExportRequest copy = draft_of(request);
  const int fps = output_fps(copy.fps);
  const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(start * fps)));
  const int64_t last = std::max<int64_t>(first + 1, static_cast<int64_t>(std::ceil(end * fps)));
  const RenderWindow window{first, last - first};
  const double t0 = static_cast<double>(first) / fps;
  auto graph = build_filter_graph(starting_near(window_request(copy, window), t0), std::nullopt, window);
  if (!graph) return std::unexpected(graph.error());
  return arguments_around(*graph, start, end, copy.fps, encoder, part);
}

std::expected<std::vector<std::string>, std::string> render_cache_args_from_zero(const ExportRequest& request,
                                                                                 double start, double end,
                                                                                 const std::string& encoder,
                                                                                 const fs::path& part) {
  const ExportRequest copy = draft_of(request);
  auto graph = build_filter_graph(copy, std::nullopt);
  if (!graph) return std::unexpected(graph.error());
  return arguments_around(*graph, start, end, copy.fps, encoder, part);
}

std::expected<fs::path, std::string> render_cache_span(const fs::path& dir, const ExportRequest& request,
                                                       double start, double end, const std::string& key) {
  if (!valid_cache_key(key) || start >= end) return std::unexpected("bad cache request");
  const fs::path out = dir / (key + ".mp4");
  const fs::path part = dir / (key + std::string(kPartEnding));
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(out, ec))) return out;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("We couldn't create the cache folder (" + ec.message() + ").");

  const bool any_hdr = std::any_of(request.videoClips.begin(), request.videoClips.end(),
                                   [](const VideoClip& c) { return c.hdr.has_value(); });
  if (any_hdr) (void)probe_tonemap_filters();  // the graph asks for the method the probe found
  auto encoders = media::available_encoders();
  if (!encoders) return std::unexpected(encoders.error());
  auto args = render_cache_args(request, start, end, encoders->front(), part);
  if (!args) return std::unexpected(args.error());

  SlotEntry mine{nullptr, std::make_shared<Reaped>()};
  {
    std::lock_guard guard(g_slot_lock);
    stop_slot_child_locked();
    auto total = clear_leftovers_and_measure(dir);
    if (total && *total > kRenderCacheCap) return std::unexpected("full");
    SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
    cmd.argv.insert(cmd.argv.end(), args->begin(), args->end());
    cmd.max_stderr_bytes = 16 * 1024;  // the tail is what the log wants
    // It draws and encodes the span, slower than decoding: a generous limit
    // still ends a run that would otherwise hold the slot for good.
    cmd.timeout = media::media_time_limit(std::max(end - start, 0.0), 20);
    auto child = Subprocess::start(std::move(cmd));
    if (!child) return std::unexpected(media::start_failure(child.error(), "We couldn't start FFmpeg"));
    mine.child = std::shared_ptr<Subprocess>(std::move(*child));
    g_slot = mine;
  }

  // This thread started the child, so it reaps it (a cancel only kills).
  const SubprocessResult result = mine.child->wait();
  if (!result.ok()) {
    fs::remove(part, ec);
    if (!result.cancelled)
      log::error(kTarget, "render cache span " + key + " failed (" + result.status_text() +
                              "): " + media::clean_ffmpeg_errors(result.err));
  }
  mine.reaped->tell();

  std::lock_guard guard(g_slot_lock);
  const bool still_mine = g_slot && g_slot->child == mine.child;
  if (still_mine) g_slot.reset();
  if (!result.ok()) return std::unexpected("cancelled");
  if (!still_mine) {  // cancelled as it finished
    fs::remove(part, ec);
    return std::unexpected("cancelled");
  }
  fs::rename(part, out, ec);
  if (ec) {
    std::string why = ec.message();
    fs::remove(part, ec);
    return std::unexpected("cache: " + why);
  }
  return out;
}

void cancel_render_cache() {
  std::lock_guard guard(g_slot_lock);
  stop_slot_child_locked();
}

void prune_render_cache(const fs::path& dir, const std::vector<std::string>& keep) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<fs::path> doomed;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (is_part_file(name)) continue;  // a render may be writing it
    if (entry.is_directory(ec)) continue;  // only files are ever deleted
    const auto at = name.find(".mp4");
    const std::string stem = at == std::string::npos ? std::string() : name.substr(0, at);
    if (std::find(keep.begin(), keep.end(), stem) == keep.end()) doomed.push_back(entry.path());
  }
  for (const auto& path : doomed) fs::remove(path, ec);
}

}  // namespace kavra::exporting
