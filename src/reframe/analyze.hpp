#pragma once
// One speaker analysis of a media file range, from request to saved record.
//
//   auto id = start_reframe_analysis("/videos/talk.mp4", 10, 40.0);  // "reframe-1"
//   // reframe://progress {jobId, percent, stage} …, then exactly one of
//   // reframe://done {jobId, analysis} or reframe://error {jobId, message}
//   cancel_reframe_job(*id);   // ends it with "Stopped."
//
// Threads: the job thread runs the face pass (which has its own frame-reader
// thread) and sends every event; the voice pass runs on a second thread scoped
// to the call. Both read the job's cancel flag; the registry entry lives from
// the start until the analysis returned, and is removed before the final event.
// Every thread body catches everything.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "reframe/cluster.hpp"
#include "reframe/onnx.hpp"
#include "reframe/record.hpp"
#include "util/cancel_registry.hpp"

namespace kavra::reframe {

inline constexpr const char* kCouldNotStart = "We couldn't start the speaker analysis.";
inline constexpr const char* kNoPicture = "This file has no picture, so there are no faces to find.";

// The speaker analyses' own cancel registry.
CancelRegistry& speaker_jobs();
// "reframe-" and the next value of the process-wide counter (from 1).
std::string next_reframe_job_id();

struct ReframeJob {
  std::string path;
  double inPoint = 0;
  std::optional<double> outPoint;
  std::string analysisId;
  std::string key;
  std::filesystem::path cache;
  std::filesystem::path models;
  CancelFlag cancel;
  std::string jobId;
};

// Spans of speech from per-window probabilities (window w starts at
// start + w × window seconds).
std::vector<SpeechSpan> speech_spans(const std::vector<float>& probabilities, double start, double window_seconds);

// The voice pass: decodes the range to 16 kHz mono and asks the finder about
// every 512-sample window; `counter` carries its progress in millionths.
std::expected<std::vector<SpeechSpan>, std::string> read_speech_samples(const std::filesystem::path& path,
                                                                        double start, double duration,
                                                                        VoiceFinder& finder, const CancelFlag& cancel,
                                                                        std::atomic<uint64_t>& counter);

std::expected<ReframeAnalysis, std::string> analyze_speakers(const ReframeJob& job);

// The job thread's body: the analysis, then its one final event.
void run_reframe_analysis_job(ReframeJob job) noexcept;

// The body of analyze_reframe: takes a job id, resolves the folders and the
// key, registers the job and starts its thread. Answers the id.
std::expected<std::string, std::string> start_reframe_analysis(const std::string& path, double in_point,
                                                               std::optional<double> out_point);
void cancel_reframe_job(const std::string& job_id);
// The body of reframe_cached.
std::expected<std::optional<ReframeAnalysis>, std::string> cached_reframe_analysis(const std::string& path,
                                                                                  double in_point, double out_point);

// Where the battery pause reads the power supplies (/sys/class/power_supply);
// tests point it at a folder of their own and reset it with none.
void set_power_supply_dir_for_tests(const std::optional<std::filesystem::path>& dir);

}  // namespace kavra::reframe
