#pragma once
// Two-pass loudness normalisation (EBU R128 through FFmpeg's loudnorm): the
// measuring run's arguments, reading its JSON block out of FFmpeg's log, and
// the second-pass filter the export appends to its sound.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/graph.hpp"
#include "export/request.hpp"
#include "util/subprocess.hpp"

namespace kavra::exporting {

// "loudnorm=I={target}:TP=-1:LRA=11"; the target is the request's loudness
// when it is finite and within -30..-5, else -14.
std::string loudnorm_filter(const ExportRequest& request);

// Leaves out the inputs a sound graph never reads (the pictures) and renumbers
// the rest in the graph's "[{n}:a]" labels, so a run of the sound alone does
// not open or read through the picture files.
void keep_sound_inputs(std::vector<std::string>& inputs, std::string& graph);

// Arguments (after the program) of a run that decodes only the mix and prints
// the measurement; none when the request has no sound; the render graph's
// sentence when it cannot be built.
std::expected<std::optional<std::vector<std::string>>, std::string> loudness_measure_args(
    const ExportRequest& request, const std::optional<CaptionFiles>& captions);

// The text from the log's last "{" through the first "}" after it.
std::optional<std::string> find_measurement_block(std::string_view log);
// The measured integrated loudness, when it is a finite number of at least -70.
std::optional<double> measured_loudness(std::string_view log);
// `first` with the measured values and linear gain; none without a usable block.
std::optional<std::string> loudnorm_second_pass(std::string_view first, std::string_view log);

// Runs FFmpeg with measuring arguments, waiting for it; fails with the start
// error. It is killed when `stop` is set or after the time a mix of
// `mix_seconds` may take to decode.
// With `on_progress`, FFmpeg's "-progress" lines of the decode go there.
std::expected<SubprocessResult, std::string> run_measuring_pass(
    const std::vector<std::string>& args, double mix_seconds, std::shared_ptr<std::atomic<bool>> stop = nullptr,
    std::function<void(std::string_view)> on_progress = nullptr);

// Where the mix's last sound ends: each clip with a file sounds at most for
// the file's length (from `length_of`, none when unknown) from its in point at
// its slowest speed, and never past its end or the timeline's.
double audible_end(const ExportRequest& request,
                   const std::function<std::optional<double>(const std::string&)>& length_of);

inline constexpr const char* kMeasureSuperseded = "We stopped measuring the sound because a newer check started.";

// Measures the mix up to its audible end: its integrated loudness in LUFS,
// none when there is no sound or no usable measurement, or a sentence when
// FFmpeg cannot start or runs out of time. Starting a measurement stops the
// one still running (which answers kMeasureSuperseded).
std::expected<std::optional<double>, std::string> measure_mix_loudness(const ExportRequest& request);

}  // namespace kavra::exporting
