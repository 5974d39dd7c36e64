/*
 * Runs the sound side of an export as a series of FFmpeg processes: stems when the plan asks for
 * them, then a loudness measurement, then the encoded mix. Each step takes the request or filter
 * the one before it returned, and a returned string is the sentence that ends the export.
 * SoundTrack chains the steps on an ExportWorker's thread. One shared stop flag links that thread
 * to its owner: the waiting side sets it when the job is cancelled, and the running steps end on
 * it.
 */
#include "export/mix_steps.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "app/computer.hpp"
#include "export/hooks.hpp"
#include "export/job.hpp"
#include "export/loudness.hpp"
#include "export/sound_stems.hpp"
#include "export/support.hpp"
#include "log/log.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/utf8.hpp"

namespace kavra::exporting {

namespace fs = std::filesystem;

namespace {

// One FFmpeg run of the sound to its end: nothing, or the sentence that ends the export.
std::optional<std::string> run_sound_step(const std::vector<std::string>& args,
                                          const std::shared_ptr<std::atomic<bool>>& stop) {
  SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.cancel = stop;
  auto run = run_subprocess(std::move(cmd));
  if (!run) {
    if (media::is_program_missing(run.error())) return std::string(media::kMissingFfmpeg);
    return media::start_failure(run.error(), "We couldn't start the export");
  }
  // Asked before the exit status, because a run killed by the stop would otherwise be reported as
  // a failed one.
  if (stop && stop->load()) return std::string(kExportCancelled);
  if (!run->ok()) return failed_run_sentence(*run);
  return std::nullopt;
}

}  // namespace

std::string failed_run_sentence(const SubprocessResult& run) {
  const std::string line = media::ffmpeg_error_line(run.err, kExportLogTarget);
  return line.empty() ? std::string(kExportTryAgain) : "We couldn't finish the export. (" + line + ")";
}

// The label has to exist in the graph, so pass the same `loudnorm` here as to with_loudnorm.
void add_audio_output(std::vector<std::string>& args, const std::optional<std::string>& loudnorm) {
  args.insert(args.end(), {"-map", loudnorm ? "[anorm]" : "[aout]", "-c:a", "aac", "-b:a", "192k", "-ar", "48000",
                           "-ac", "2"});
}

std::string with_loudnorm(const std::string& graph, const std::optional<std::string>& loudnorm) {
  // loudnorm can put out sound at 192 kHz, so the rate is brought back to 48 kHz.
  return loudnorm ? graph + ";[aout]" + *loudnorm + ",aresample=48000[anorm]" : graph;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  if (!path.empty()) fs::remove_all(path, ec);
}

std::optional<std::string> TempFolder::make(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's. `path` is set only once that has worked, so after
  // a failure the destructor has nothing to remove.
  if (!::mkdtemp(pattern.data())) return std::string(std::strerror(errno));
  path = pattern;
  return std::nullopt;
}

// A negative length counts as zero. One stem of 10 s takes 10 * 384000 + 4096 = 3844096 bytes.
uint64_t stem_bytes(const std::vector<SoundStem>& stems) {
  constexpr double kBytesPerSecond = 48000.0 * 2 * sizeof(float);
  double seconds = 0;
  for (const SoundStem& s : stems) seconds += std::max(0.0, s.length);
  return static_cast<uint64_t>(std::ceil(seconds * kBytesPerSecond)) + 4096 * stems.size();  // and the headers
}

// The returned request reads files inside `folder`, so `folder` must outlive every FFmpeg run made
// from it.
std::expected<ExportRequest, std::string> mix_from_stems(const ExportRequest& request, TempFolder& folder,
                                                         const std::shared_ptr<std::atomic<bool>>& stop,
                                                         const std::function<void(double)>& done) {
  const std::vector<SoundStem> stems = plan_stems(request, stem_inputs());
  // Nothing was planned, so no folder is made and `done` is never called.
  if (stems.empty()) return request;
  const fs::path output(request.outputPath);
  const fs::path beside = output.parent_path();
  // Room for the stems, with some to spare for the rest of the export.
  constexpr uint64_t kSpare = 256ull << 20;
  // When the free space can't be found out, the export goes ahead without the check.
  if (auto disk = app::disk_space(beside); disk && disk->freeBytes < stem_bytes(stems) + kSpare)
    return std::unexpected(kNoRoomForStems);
  const std::string name = output.has_filename() ? output.stem().string() : "export";
  if (auto failed = folder.make(beside, "." + name + ".kavra-stems-"))
    return std::unexpected("We couldn't finish the export. (" + *failed + ")");
  std::vector<std::string> paths;
  for (size_t i = 0; i < stems.size(); ++i) {
    paths.push_back((folder.path / ("stem" + std::to_string(i) + ".wav")).string());
    // The first stem that fails ends the loop; those already written go when the owner's `folder`
    // is destroyed.
    if (auto failed = run_sound_step(stem_render_args(stems[i], paths.back()), stop)) return std::unexpected(*failed);
    if (done) done(static_cast<double>(i + 1) / static_cast<double>(stems.size()));
  }
  return with_stems(request, stems, paths);
}

std::expected<std::optional<std::string>, std::string> loudness_second_pass(
    const ExportRequest& request, const std::shared_ptr<std::atomic<bool>>& stop,
    std::function<void(std::string_view)> on_progress) {
  auto args = loudness_measure_args(request, std::nullopt);
  if (!args) return std::unexpected(args.error());
  if (!*args) return std::nullopt;
  auto run = run_measuring_pass(**args, timeline_end(request), stop, std::move(on_progress));
  // A missing FFmpeg would stop the later runs too, so it ends the export. Any other failure to
  // start only costs the normalisation.
  if (!run) {
    if (media::is_program_missing(run.error())) return std::unexpected(std::string(media::kMissingFfmpeg));
    log::warn(kExportLogTarget, "loudness pass failed to start: " + run.error());
    return std::nullopt;
  }
  // A stop looks the same to the caller as a mix without a measurement, so the caller has to check
  // the flag itself, as SoundTrack::make does.
  if (run->cancelled) return std::nullopt;
  std::optional<std::string> second;
  if (run->ok()) second = loudnorm_second_pass(loudnorm_filter(request), lossy_utf8(run->err));
  if (!second) log::warn(kExportLogTarget, "loudness pass gave no measurement; exporting without it");
  return second;
}

void ExportWorker::start(std::function<void()> work) {
  // An exception leaving a thread's function would end the whole program, so it is kept as a
  // sentence for wait() to return.
  thread_ = std::thread([this, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      thrown_ = "We couldn't finish the export. (" + std::string(e.what()) + ")";
    } catch (...) {
      thrown_ = kExportTryAgain;
    }
    // Set last, after `thrown_`, because done() tells other threads that the work's results can be
    // read.
    done_.store(true);
  });
}

// Polls every 20 ms so a cancelled job reaches the running child soon. Call it only after start():
// without work, `done_` never becomes true and the loop never ends.
std::optional<std::string> ExportWorker::wait() {
  while (!done_.load()) {
    if (export_cancelled(job_)) stop_->store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (thread_.joinable()) thread_.join();
  // Catches a cancel that arrived after the loop's last look, so stop_flag() is right for whoever
  // asks next.
  if (export_cancelled(job_)) stop_->store(true);
  return thrown_;
}

void ExportWorker::stop() {
  stop_->store(true);
  // The joinable test lets this run after wait(), twice, or without any start().
  if (thread_.joinable()) thread_.join();
}

SoundTrack::SoundTrack(std::string job, ExportRequest request, fs::path path)
    : worker_(std::move(job)), path_(std::move(path)) {
  // Started in the body, when all members exist, since the thread writes `stems_` and `failure_`.
  worker_.start([this, request = std::move(request)] { failure_ = make(request); });
}

SoundTrack::~SoundTrack() {
  // The thread must be joined before the file is removed and the members go, or FFmpeg could still
  // be writing to them.
  worker_.stop();
  std::error_code ec;
  fs::remove(path_, ec);
}

std::optional<std::string> SoundTrack::wait() {
  // An exception comes first, then a cancel, and only then the step's own failure, so a stopped
  // mix is reported as cancelled.
  if (auto thrown = worker_.wait()) return thrown;
  if (worker_.stop_flag()->load()) return std::string(kExportCancelled);
  return failure_;
}

std::optional<std::string> SoundTrack::make(const ExportRequest& request) {
  const auto& stop = worker_.stop_flag();
  auto mixed = mix_from_stems(request, stems_, stop, nullptr);
  if (!mixed) return mixed.error();
  auto loudnorm = loudness_second_pass(*mixed, stop, nullptr);
  if (!loudnorm) return loudnorm.error();
  // The loudness pass returns none when stopped; without this check the mix would go on to be
  // encoded.
  if (stop->load()) return std::string(kExportCancelled);
  auto graph = build_filter_graph(*mixed, std::nullopt);
  if (!graph) return graph.error();
  std::vector<std::string> inputs;
  // A request without sound still gets a track of silence as long as the picture.
  std::string sound = silent_sound(graph->duration);
  if (graph->audio_filter) {
    inputs = graph->inputs;
    sound = *graph->audio_filter;
    keep_sound_inputs(inputs, sound);
  }
  std::vector<std::string> args{"-hide_banner", "-y", "-loglevel", "error", "-nostdin", "-nostats"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.insert(args.end(), {"-filter_complex", with_loudnorm(sound, *loudnorm)});
  add_audio_output(args, *loudnorm);
  // The format is named outright, so it does not depend on the extension of `path_`.
  args.insert(args.end(), {"-t", fmt_secs(graph->duration), "-f", "mp4", path_.string()});
  return run_sound_step(args, stop);
}

}  // namespace kavra::exporting
