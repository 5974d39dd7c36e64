/*
 * Finds the times where a video's shots change by running FFmpeg over the whole file and scoring
 * its small pictures with SceneScorer. find_shot_changes tries the cache first, then pairs the raw
 * pictures on standard output with the times in the log, and shot_list turns the scores into cuts.
 * A registry shared by the process, guarded by its mutex, maps a path to the cancel flags of its
 * detections, so another thread can stop them. A caller registers a flag, passes it to
 * find_shot_changes and unregisters it afterwards.
 */
#include "analysis/shots.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "analysis/cache.hpp"
#include "analysis/decode.hpp"
#include "analysis/picture_change.hpp"
#include "media/cache_key.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "media/probe.hpp"
#include "perf/effective.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace kavra::analysis {

namespace {
// CutWatcher has its own copy of this value as kCutScore in picture_change.cpp; change both to
// keep them in step.
constexpr double kThreshold = 0.4;
constexpr double kMinGap = 1.0;
constexpr double kProgressStep = 5.0;
constexpr unsigned kMaxThreads = 4;
// 64 × 36 × 3 = 6912 bytes. The filter's output must have exactly this size, since the raw stream
// has no marks between pictures.
constexpr size_t kPictureBytes = size_t{kSignatureWidth} * kSignatureHeight * 3;

// One path can have several detections at once, each with its own flag.
struct ShotRegistry {
  std::mutex lock;
  std::map<std::string, std::vector<ShotCancelFlag>> flags;
};
ShotRegistry& registry() {
  static ShotRegistry r;
  return r;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

// The path's text is the key as given, so cancelling and unregistering need the very same
// spelling.
ShotCancelFlag register_shot_detection(const std::string& path) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto& r = registry();
  std::lock_guard guard(r.lock);
  r.flags[path].push_back(flag);
  return flag;
}

void unregister_shot_detection(const std::string& path, const ShotCancelFlag& flag) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.flags.find(path);
  if (it == r.flags.end()) return;
  // Shared pointers compare by address, so only this caller's flag goes and other detections of
  // the path stay registered.
  std::erase(it->second, flag);
  if (it->second.empty()) r.flags.erase(it);
}

// Reaches only the flags registered at this moment; a detection registered later starts with a
// fresh one. The entries stay until their owners unregister them.
void cancel_shot_detection(const std::string& path) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.flags.find(path);
  if (it == r.flags.end()) return;
  for (auto& flag : it->second) flag->store(true);
}

size_t shot_detections_running(const std::string& path) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.flags.find(path);
  return it == r.flags.end() ? 0 : it->second.size();
}

// Works as one step of a reader that carries the last time from line to line. "pts_time:1.5"
// returns 1.5 as pending; "lavfi.scene_score=0.42" after it returns the sample (1.5, 0.42). Other
// lines pass pending through unchanged.
SceneLine parse_scene_line(std::optional<double> pending, std::string_view line) {
  static constexpr std::string_view kTime = "pts_time:", kScore = "lavfi.scene_score=";
  if (auto at = line.find(kTime); at != std::string_view::npos) {
    std::string_view rest = line.substr(at + kTime.size());
    size_t begin = rest.find_first_not_of(" \t");
    // A time label with nothing after it clears pending, so a later score is not paired with an
    // older time.
    if (begin == std::string_view::npos) return {std::nullopt, std::nullopt};
    rest = rest.substr(begin);
    std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
    return {parse_decimal(word), std::nullopt};
  }
  if (auto at = line.find(kScore); at != std::string_view::npos) {
    auto score = parse_decimal(trim(line.substr(at + kScore.size())));
    if (score && pending) return {pending, SceneSample{*pending, *score}};
  }
  return {pending, std::nullopt};
}

// The first sample is skipped because nothing comes before it. The gap is measured from the last
// cut kept: high scores at 3.0, 3.5 and 4.2 s give cuts at 3.0 and 4.2.
std::vector<double> shot_list(const std::vector<SceneSample>& samples) {
  std::vector<double> cuts;
  for (size_t i = 1; i < samples.size(); ++i) {
    const auto& s = samples[i];
    if (s.score >= kThreshold && (cuts.empty() || s.time - cuts.back() >= kMinGap)) cuts.push_back(s.time);
  }
  return cuts;
}

// An empty array is a valid answer, a file without cuts, while nullopt means the work must be
// done. One entry that isn't a number rejects the whole list.
std::optional<std::vector<double>> read_shot_cache(const std::filesystem::path& file) {
  auto value = read_cache_entry(file);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<double> out;
  for (const Json& v : *value) {
    if (!v.is_number()) return std::nullopt;
    out.push_back(v.get<double>());
  }
  return out;
}

std::vector<std::string> shot_args(const std::string& path_arg, const std::vector<std::string>& hwaccel,
                                   unsigned threads) {
  // The info level is needed because showinfo logs its lines there.
  std::vector<std::string> args{"-hide_banner", "-nostdin", "-nostats", "-loglevel", "info"};
  args.insert(args.end(), hwaccel.begin(), hwaccel.end());
  // The thread count stands before -i so that it applies to decoding. Passthrough neither repeats
  // nor drops pictures, which keeps the n-th logged time with the n-th picture.
  args.insert(args.end(), {"-threads", std::to_string(threads), "-i", path_arg, "-an", "-sn", "-dn", "-vf",
                           kShotFilter, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  return args;
}

std::expected<std::vector<double>, std::string> find_shot_changes(const std::string& path, double duration_sec,
                                                                  const std::filesystem::path& cache_folder,
                                                                  const ShotCancelFlag& cancel,
                                                                  std::string_view task) {
  auto key = media::media_cache_key(path);
  if (!key) return std::unexpected(media::kMissingFile);
  // The suffix is part of the name, so a change to the scoring needs a new one, or lists stored
  // earlier would still be returned.
  const auto cache_file = cache_folder / (*key + "-v3.json");
  if (auto cached = read_shot_cache(cache_file)) return *cached;
  if (!media::names_regular_file(path)) return std::unexpected(media::kMissingFile);

  const unsigned threads =
      std::clamp(perf::job_threads(perf::perf_snapshot(), perf::system_processors()).threads, 1u, kMaxThreads);
  SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
  auto args = shot_args(media::media_path_arg(path), media::hwaccel_args(), threads);
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.cancel = cancel;
  // The run decodes the whole file: its limit follows from the file's probed
  // length (the caller's is only a hint for progress).
  auto probed = media::probe_file(path);
  cmd.timeout = media::media_time_limit(probed && probed->durationSec > 0 ? probed->durationSec
                                                                          : std::clamp(duration_sec, 0.0, 86400.0));

  // Pictures come on standard output and their times in the log, in the same
  // order; each picture is scored once both are there. Both streams are read
  // to their end: stopping early would leave FFmpeg blocked on a full pipe.
  SceneScorer scorer;
  std::deque<double> times;
  std::vector<uint8_t> picture;
  picture.reserve(kPictureBytes);
  std::deque<std::vector<uint8_t>> pictures;
  std::optional<double> pending;
  double last_report = 0;
  size_t frames = 0;
  bool stopped = false;
  // Called from both stream callbacks, whichever completes a pair. They share the queues without a
  // lock, so they must not run at the same time.
  auto score_ready = [&] {
    while (!stopped && !times.empty() && !pictures.empty()) {
      if (cancel && cancel->load()) {
        // From here both callbacks discard what they get, but the streams are still read.
        stopped = true;
        return;
      }
      const double t = times.front();
      times.pop_front();
      scorer.add(t, picture_signature(pictures.front(), kSignatureWidth, kSignatureHeight));
      pictures.pop_front();
      ++frames;
      // The step is five seconds of the video, not of waiting. Without a length there is no
      // fraction to report until the end.
      if (duration_sec > 0 && t - last_report >= kProgressStep) {
        emit_analysis_progress(task, std::min(t / duration_sec, 1.0));
        last_report = t;
      }
    }
  };
  LogLineSplitter splitter;
  auto on_line = [&](const std::string& line) {
    if (stopped || line.find("Parsed_showinfo") == std::string::npos) return;
    // Starting from no pending time keeps an earlier line's time from being queued twice; showinfo
    // lines without a time add nothing.
    pending = parse_scene_line(std::nullopt, line).pending;
    if (pending) times.push_back(*pending);
    score_ready();
  };
  cmd.on_stderr = [&](std::string_view chunk) { splitter.feed(chunk, on_line); };
  cmd.on_stdout = [&](std::string_view chunk) {
    if (stopped) return;
    while (!chunk.empty()) {
      // Chunks end anywhere. From an empty buffer, 10000 bytes complete one picture and leave 3088
      // bytes, so the next chunk gives at most 3824 to finish the second.
      const size_t take = std::min(chunk.size(), kPictureBytes - picture.size());
      picture.insert(picture.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
      chunk.remove_prefix(take);
      if (picture.size() == kPictureBytes) {
        pictures.push_back(std::move(picture));
        // The move gave the storage away, so the buffer is emptied and given room again.
        picture.clear();
        picture.reserve(kPictureBytes);
      }
    }
    score_ready();
  };

  auto child = Subprocess::start(std::move(cmd));
  if (!child) return std::unexpected(media::start_failure(child.error(), "We couldn't read the picture"));
  SubprocessResult result = (*child)->wait();
  // A last line without a line end is still held in the splitter and may complete a pair, so this
  // comes before the checks on stopped and frames.
  splitter.finish(on_line);
  // The flag is read again because a cancel may come when no pair is left to notice it.
  if (stopped || (cancel && cancel->load())) return std::unexpected(kStopped);
  // A decoder that died may have stopped anywhere: its pictures are not the file's.
  if (result.term_signal != 0 || result.timed_out) return std::unexpected(kNoPicture);
  // A failed exit after some pictures still returns their cuts, but they are not cached below.
  if (frames == 0 && result.exit_code != 0) return std::unexpected(kNoPicture);
  // The scorer holds back the last pictures while it waits for later ones, so samples() is
  // complete only after this.
  scorer.finish();

  emit_analysis_progress(task, 1);
  std::vector<double> cuts = shot_list(scorer.samples());
  // Only a run that read the whole file is kept for good.
  if (result.exit_code == 0) write_cache_entry(cache_file, Json(cuts));
  return cuts;
}

}  // namespace kavra::analysis
