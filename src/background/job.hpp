#pragma once
// A background render from request to final event.
//
//   auto id = start_background_job("/v/talk.mp4", 2, 8.0, BackgroundMode::Blur, std::nullopt);  // "bg-1"
//   // background://progress {jobId, percent, stage} …, then exactly one of
//   // background://done {jobId, path, start, end, mode} or
//   // background://error {jobId, message, cancelled}
//   cancel_background_job(*id);   // ends it with "Cancelled." between frames
//
// Every job has a thread of its own and a cancel registry entry from its start
// until its result is known. Renders and their range files stay in the cache
// folder "background" and answer every later request with the same source
// file, range, mode and options; nothing else of a job outlives its thread.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "background/pipeline.hpp"
#include "setup_models/catalog.hpp"

namespace kavra::background {

inline constexpr const char* kFinderFile = "mediapipe_selfie_segmentation_256.onnx";
inline constexpr const char* kNeedsFinder = "Download the person finder first, then try again.";
inline constexpr const char* kCouldNotStart = "We couldn't start the background render.";

// models/background in the app data folder, or "We couldn't find the app data folder ({e})."
std::expected<std::filesystem::path, std::string> background_models_dir();

// The person finder's catalogue row; tests may put one of their own in its place.
setup_models::ModelEntry person_finder_row();
void set_person_finder_row_for_tests(std::optional<setup_models::ModelEntry> row);

// The range a range file holds: a JSON array of exactly two numbers.
std::optional<std::pair<double, double>> read_range_file(const std::filesystem::path& file);

std::expected<std::string, std::string> start_background_job(const std::string& path, double in_point,
                                                             std::optional<double> out_point, BackgroundMode mode,
                                                             std::optional<Options> options);
// The job's thread: the cache or the pipeline, then its one final event.
void run_background_job(BackgroundJob job) noexcept;
void cancel_background_job(const std::string& job_id);

}  // namespace kavra::background
