#pragma once
// One background render, on its job's thread: probe the source, settle the
// range, frame rate, orientation and working size, then stream the range
// through two FFmpeg children (a decoder giving raw RGB frames, an encoder
// taking the composited frames and the source's sound) with the person
// finder, the mask and the compositing between them.
//
//   BackgroundJob job = …;                      // filled by start_background_job
//   auto range = background_pipeline(job);      // (start, end) or one sentence
//
// Files: the encoder writes "{key}.{job id}.part.{ext}" beside the render and
// only the final rename puts it at the render path, so a render there is
// always whole; the part file is deleted on every failure. Both children are
// killed if still running and reaped before the pipeline returns. A stop is
// honoured between frames.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "background/modes.hpp"

namespace kavra::background {

inline constexpr const char* kNoPicture = "This file has no picture, so there's no background to change.";
inline constexpr const char* kTooShort = "This part of the clip is too short.";
inline constexpr const char* kBadPicture = "We couldn't open that picture. Try a JPG or PNG.";
inline constexpr const char* kCancelled = "Cancelled.";

// Seconds spent in each step of the frame loop, summed over the frames; for
// measuring only.
struct StageTimes {
  double finder = 0, refine = 0, blur = 0, composite = 0, encoder_wait = 0;
  uint64_t frames = 0;
};

struct BackgroundJob {
  std::string job_id;
  std::filesystem::path source;
  double in_point = 0;
  std::optional<double> out_point;
  BackgroundMode mode = BackgroundMode::Blur;
  Options options;
  std::filesystem::path model;        // the person finder's file
  std::filesystem::path cache;        // the "background" cache folder
  std::filesystem::path render;       // {key}.mp4 or {key}.webm
  std::filesystem::path range_file;   // {key}.json
  CancelFlag cancel;
  ProgressState progress;
  StageTimes* times = nullptr;        // filled when set
};

struct Size {
  uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The long side at most 1920, both even and at least 2; never enlarged.
Size working_size(uint32_t width, uint32_t height);
// The long side at most 480, each at least 2.
Size mask_size(Size work);
// The source's rate when 1 < F < 240, else 30.
double settle_fps(std::optional<double> fps);
// Exactly five decimals ("30.00000").
std::string fps_text(double fps);
// The blur factor k for blur and studio (at least 2).
uint32_t blur_factor(BackgroundMode mode, Size work, double strength);
// Whether FFprobe's rotation answer is a quarter turn (90, -90, 270 …).
bool quarter_turn(std::string_view probe_output);

// The rendered range in source seconds, or kTooShort.
std::expected<std::pair<double, double>, std::string> settle_range(double in_point, std::optional<double> out_point,
                                                                    double duration);

// The command lines, after the program's name.
std::vector<std::string> decoder_output_args(double fps, Size work);
std::vector<std::string> encoder_command(BackgroundMode mode, Size work, double fps, const std::filesystem::path& source,
                                         bool sound, double start, double length, const std::vector<std::string>& video_args,
                                         const std::filesystem::path& part);
// An H.264 encoder's arguments without the first "-r" and its value.
std::vector<std::string> without_rate(std::vector<std::string> args);

// The part file of a job: "{render stem}.{job id}.part.{ext}".
std::filesystem::path part_path(const std::filesystem::path& render, const std::string& job_id);

// The replacement background for "replace", W × H RGB, or a sentence.
std::expected<std::vector<uint8_t>, std::string> replacement_background(const Options& options, Size work);

std::expected<std::pair<double, double>, std::string> background_pipeline(BackgroundJob& job);

}  // namespace kavra::background
