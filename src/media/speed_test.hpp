#pragma once
// The encoder speed test: encode the same 8 s 1080p clip with every working
// encoder, time it, rank the results, measure how fast this computer decodes,
// and save the fastest-first order as the preferred `encoderOrder`.
// Blocking; emits "speedtest://progress" {percent, step} as it goes. One
// FFmpeg child at a time; each test works in its own fresh temporary folder.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace kavra::media {

struct SpeedResult {
  std::string encoder;
  std::string label;
  double fps = 0;  // frames encoded per second
};

struct SpeedTestReport {
  std::vector<SpeedResult> encoders;  // those that worked, ranked
  double decodeFps = 0;               // 0 when not measured
  bool lightPreview = false;          // decodeFps above 0 and below 90
};

Json speed_test_report_to_json(const SpeedTestReport& report);

// Sentences: those of available_encoders, "We couldn't make a folder for the
// test (e).", "We couldn't make a test video on this computer. Updating your
// graphics driver may help.", and the performance settings' save sentence.
std::expected<SpeedTestReport, std::string> run_speed_test();

// "NVIDIA graphics card", "Intel graphics", …, "processor" for the H.264
// software encoders, "processor (basic quality)" for the rest.
std::string encoder_label(const std::string& name);

// Graphics-card encoders first, MPEG-4 last, the rest between; faster first
// within each class; ties keep their order.
void rank_speed_results(std::vector<SpeedResult>& results);

// Seconds an FFmpeg run with these arguments took; nothing when it didn't
// start or didn't exit with 0.
std::optional<double> time_ffmpeg_run(const std::vector<std::string>& args);

}  // namespace kavra::media
