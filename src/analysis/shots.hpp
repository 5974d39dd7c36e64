#pragma once
// Shot changes of a video file: every frame, decoded and scaled to 64×36 by
// FFmpeg, is scored by how much the picture changes (picture_change.hpp), so
// a cut is seen wherever it falls, keyframe or not. Cached per file in
// "<cache>/shots/<key>-v3.json".
//
// Stopping: every running detection holds a cancel flag registered under its
// path exactly as sent. cancel_shot_detection sets every flag of that path;
// each run removes only its own flag when it ends, so two runs of one file
// can both be stopped. The registry's mutex is held for one change at a time.
#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/log_lines.hpp"

namespace kavra::analysis {

inline constexpr const char* kStopped = "Stopped.";
inline constexpr const char* kNoPicture = "We couldn't read the picture of this video.";

using ShotCancelFlag = std::shared_ptr<std::atomic<bool>>;

// A new flag (false) registered under `path`.
ShotCancelFlag register_shot_detection(const std::string& path);
// Removes this flag (only this one) from the registry.
void unregister_shot_detection(const std::string& path, const ShotCancelFlag& flag);
// Sets every flag registered under `path`; nothing when there is none.
void cancel_shot_detection(const std::string& path);
// How many flags the path holds (tests).
size_t shot_detections_running(const std::string& path);

struct SceneSample {
  double time = 0;
  double score = 0;
};

struct SceneLine {
  std::optional<double> pending;        // the pending time after the line
  std::optional<SceneSample> sample;    // set when the line completes one
};
// One line of FFmpeg's log: a "pts_time:" line sets the pending time, a
// "lavfi.scene_score=" line completes a sample with it.
SceneLine parse_scene_line(std::optional<double> pending, std::string_view line);

// Cut times from the samples: the first sample is never a cut; a score of at
// least 0.4 cuts when it is at least 1 s after the previous cut.
std::vector<double> shot_list(const std::vector<SceneSample>& samples);

// The cached list when the file holds a JSON list of numbers (and nothing else).
std::optional<std::vector<double>> read_shot_cache(const std::filesystem::path& file);

// Every frame scaled to the scoring size; showinfo writes each one's time to the log.
inline constexpr const char* kShotFilter = "scale=64:36:flags=area,showinfo";

// FFmpeg's arguments after the program name.
std::vector<std::string> shot_args(const std::string& path_arg, const std::vector<std::string>& hwaccel,
                                   unsigned threads);

// The whole detection. Sentences: the missing-file and missing-FFmpeg
// sentences, "We couldn't read the picture (e).", kNoPicture, kStopped.
std::expected<std::vector<double>, std::string> find_shot_changes(const std::string& path, double duration_sec,
                                                                  const std::filesystem::path& cache_folder,
                                                                  const ShotCancelFlag& cancel,
                                                                  std::string_view task);

}  // namespace kavra::analysis
