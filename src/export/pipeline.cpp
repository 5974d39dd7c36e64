// export_timeline: the steps of one export, from the folder check to the move
// into place, with the loudness pass and the encoder attempts in between.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "export/attempts.hpp"
#include "export/caption_files.hpp"
#include "export/graph.hpp"
#include "export/effects.hpp"
#include "export/hooks.hpp"
#include "export/job.hpp"
#include "export/loudness.hpp"
#include "export/mix_steps.hpp"
#include "export/sound_stems.hpp"
#include "export/support.hpp"
#include "export/windows.hpp"
#include "log/log.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "media/probe.hpp"
#include "util/atomic_write.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace kavra::exporting {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = kExportLogTarget;
constexpr const char* kNoFolder = "We couldn't find the folder you chose. Pick another one and try again.";
constexpr const char* kSameName =
    "That name is already used by one of your clips. Pick a different name so we don't overwrite it.";

using Outcome = std::expected<bool, std::string>;

// Removes the work folder on every way out of the export.
struct WorkFolder {
  fs::path path;
  ~WorkFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

std::string ascii_lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::canonical(a, ea), cb = fs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return ascii_lower(a.string()) == ascii_lower(b.string());
}

std::string file_name_or_path(const std::string& path) {
  const fs::path p(path);
  return p.has_filename() ? p.filename().string() : path;
}


// The share of the progress bar the loudness pass fills ("preparing"), so a
// long export's bar moves from the start; encoding fills the rest.
constexpr double kMeasuringShare = 10;

// The loudness pass of an export drawn in one run, filling the start of the
// bar from `bar_used` ("preparing"), which then ends where the pass ended it.
std::expected<std::optional<std::string>, std::string> loudness_pass(const std::string& job,
                                                                     const ExportRequest& request,
                                                                     double& bar_used) {
  ExportProgress measuring(job, timeline_end(request), "preparing", bar_used, kMeasuringShare, false);
  bar_used = kMeasuringShare;
  return loudness_second_pass(request, export_stop_flag(job), [&measuring](std::string_view chunk) { measuring.feed(chunk); });
}

// The share of the bar the sound stems fill, before the loudness pass.
constexpr double kStemsShare = 4;

// The result of one attempt: success, a reason to try the next, or the end.
struct AttemptResult {
  enum Kind { Passed, Retry, Fatal } kind;
  std::string sentence;
};

std::optional<std::string> check_output(const std::string& job, const fs::path& partial, double D) {
  emit_export_progress(job, 100, 0.0, "checking");
  auto info = media::probe_file(partial);
  if (!info) return "The exported file didn't open correctly. (" + info.error() + ")";
  if (!info->hasVideo) return std::string("The exported file has no picture.");
  if (std::abs(info->durationSec - D) > std::max(0.02 * D, 0.5))
    return "The exported file is " + format_fixed(info->durationSec, 1) + " s long but the video is " +
           format_fixed(D, 1) + " s.";
  return std::nullopt;
}

const std::vector<std::string> kRunHead{"-hide_banner", "-y", "-loglevel", "error", "-progress", "pipe:1", "-nostats"};

// The encoder's arguments for the picture, as every encoding run of the attempt gives them.
std::vector<std::string> video_encoder_args(const Attempt& attempt, const ExportRequest& request) {
  auto video = media::encoder_args(attempt.encoder, static_cast<uint32_t>(request.quality), output_fps(request.fps));
  // Players want HEVC in MP4 tagged hvc1; the software encoder's arguments don't say so.
  if (codec_family(attempt.encoder) == "hevc" && std::find(video.begin(), video.end(), "-tag:v") == video.end())
    video.insert(video.end(), {"-tag:v", "hvc1"});
  // x265 writes its banner past "-loglevel error"; keep its error output to errors.
  if (attempt.encoder == "libx265") video.insert(video.end(), {"-x265-params", "log-level=error"});
  return video;
}

// One FFmpeg run of the attempt, to its end; standard output goes to `on_progress`.
std::expected<SubprocessResult, AttemptResult> run_ffmpeg(const std::string& job, const std::vector<std::string>& args,
                                                          std::function<void(std::string_view)> on_progress) {
  SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.on_stdout = std::move(on_progress);
  cmd.cancel = export_stop_flag(job);
  auto child = Subprocess::start(std::move(cmd));
  if (!child)
    return std::unexpected(AttemptResult{AttemptResult::Fatal, media::start_failure(child.error(), "We couldn't start the export")});
  SubprocessResult run = (*child)->wait();
  child->reset();
  return run;
}

AttemptResult failed_run(const SubprocessResult& run) { return {AttemptResult::Retry, failed_run_sentence(run)}; }

// After the run that wrote the partial file: cancelled, failed, or checked.
AttemptResult finish_run(const std::string& job, const SubprocessResult& run, const fs::path& partial, double D) {
  if (export_cancelled(job)) {
    remove_quietly(partial);
    return {AttemptResult::Fatal, kExportCancelled};
  }
  std::error_code ec;
  if (run.ok() && fs::is_regular_file(partial, ec)) {
    if (auto failed = check_output(job, partial, D)) {
      remove_quietly(partial);
      return {AttemptResult::Retry, *failed};
    }
    return {AttemptResult::Passed, ""};
  }
  remove_quietly(partial);
  return failed_run(run);
}

// The pipe that carries raw frames from the window runs to the one encoder run.
// Both ends stay out of every other child (close-on-exec); each run gets its
// end as a standard stream.
struct FramePipe {
  int read = -1, write = -1;
  FramePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    read = ends[0], write = ends[1];
    // A frame is a few megabytes: a larger pipe spares most of the switches between writer and reader.
    (void)::fcntl(write, F_SETPIPE_SZ, 1 << 20);
  }
  ~FramePipe() {
    close_read();
    close_write();
  }
  FramePipe(const FramePipe&) = delete;
  FramePipe& operator=(const FramePipe&) = delete;
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// One FFmpeg run on a thread of its own, so the caller can run others
// meanwhile. Destroying it stops the child and joins the thread.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& job, std::vector<std::string> args, int stdin_from,
                std::function<void(std::string_view)> on_progress)
      : worker_(job) {
    SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
    cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
    cmd.on_stdout = std::move(on_progress);
    cmd.cancel = worker_.stop_flag();
    cmd.stdin_from = stdin_from;
    auto started = std::make_shared<std::promise<void>>();
    auto ready = started->get_future();
    worker_.start([this, cmd = std::move(cmd), started]() mutable {
      auto child = Subprocess::start(std::move(cmd));
      started->set_value();
      if (!child)
        failure_ = {AttemptResult::Fatal, media::start_failure(child.error(), "We couldn't start the export")};
      else
        result_ = (*child)->wait();
    });
    // The child holds its own copy of `stdin_from` once started: the caller may then close its one.
    ready.wait();
  }
  ~BackgroundRun() { worker_.stop(); }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  bool failed_early() const { return worker_.done() && (failure_ || !result_.ok()); }

  // Waits for the run's end; the job's cancel reaches the child meanwhile.
  std::expected<SubprocessResult, AttemptResult> finish() {
    if (auto thrown = worker_.wait()) return std::unexpected(AttemptResult{AttemptResult::Retry, *thrown});
    if (failure_) return std::unexpected(*failure_);
    return result_;
  }

 private:
  ExportWorker worker_;
  SubprocessResult result_;
  std::optional<AttemptResult> failure_;
};

// Beside the output while an export runs: the picture of a long export, before
// it is joined with its sound.
fs::path part_path(const fs::path& partial, const std::string& what) {
  std::string name = partial.filename().string();
  name.insert(name.size() - std::string(".mp4").size(), "-" + what);
  return partial.parent_path() / name;
}

// The timeline drawn window by window, each window's run opening only its own
// sources and writing raw frames into one pipe, read by one encoder run from
// the first frame to the last, without a pause to start or drain between
// windows. Meanwhile the sound track makes the whole mix; both are joined by
// stream copy at the end.
AttemptResult run_windowed_attempt(const std::string& job, const ExportRequest& request, const Attempt& attempt,
                                   const std::optional<CaptionFiles>& captions, SoundTrack& sound,
                                   const fs::path& partial, double D, const std::vector<RenderWindow>& windows) {
  const int F = output_fps(request.fps);
  const FrameSize size = output_size(request.aspect, request.quality);
  FramePipe frames;
  if (frames.read < 0) return {AttemptResult::Retry, "We couldn't finish the export. (" + std::string(std::strerror(errno)) + ")"};
  const fs::path picture = part_path(partial, "picture");
  struct RemovePicture {
    const fs::path& path;
    ~RemovePicture() { remove_quietly(path); }
  } remove_picture{picture};

  std::vector<std::string> args = kRunHead;
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size",
                           std::to_string(size.width) + "x" + std::to_string(size.height), "-framerate",
                           std::to_string(F), "-i", "pipe:0", "-map", "0:v:0"});
  const std::vector<std::string> video = video_encoder_args(attempt, request);
  args.insert(args.end(), video.begin(), video.end());
  args.insert(args.end(), {"-an", "-t", fmt_secs(D), "-f", "mp4", picture.string()});

  ExportProgress progress(job, D, "encoding", 0);
  progress.start();
  std::optional<BackgroundRun> encoder;
  encoder.emplace(job, std::move(args), frames.read, [&progress](std::string_view chunk) { progress.feed(chunk); });
  frames.close_read();
  // The encoder writes the partial file: it is stopped before the file goes.
  auto give_up = [&](AttemptResult result) {
    encoder.reset();
    remove_quietly(partial);
    return result;
  };

  for (const RenderWindow& w : windows) {
    auto graph = build_filter_graph(window_request(request, w), captions, w);
    if (!graph) return give_up({AttemptResult::Fatal, graph.error()});
    std::vector<std::string> draw{"-hide_banner", "-loglevel", "error", "-nostdin", "-nostats"};
    // A window plays its clips mostly one after another: two decoder threads
    // per source keep up with the encoder and hold half the frames of the
    // default (four 1080p sources: 0.27 GB instead of 0.52 GB).
    for (const std::string& arg : graph->inputs) {
      if (arg == "-i") draw.insert(draw.end(), {"-threads", "2"});
      draw.push_back(arg);
    }
    // Exactly the window's frames, whatever its graph ends with, so no later
    // frame lands at another frame's time.
    draw.insert(draw.end(), {"-filter_complex", graph->filter + ";[vout]setpts=PTS-STARTPTS,tpad=stop=-1:stop_mode=clone[vpart]", "-map",
                             "[vpart]", "-frames:v", std::to_string(w.count), "-an", "-c:v", "rawvideo", "-pix_fmt",
                             "yuv420p", "-f", "rawvideo", "pipe:1"});
    SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
    cmd.argv.insert(cmd.argv.end(), draw.begin(), draw.end());
    cmd.stdout_to = frames.write;
    cmd.cancel = export_stop_flag(job);
    auto run = run_subprocess(std::move(cmd));
    if (!run) return give_up({AttemptResult::Fatal, media::start_failure(run.error(), "We couldn't start the export")});
    if (export_cancelled(job)) return give_up({AttemptResult::Fatal, kExportCancelled});
    if (!run->ok()) {
      // A window that couldn't write its frames most likely lost its reader: the encoder's reason comes first.
      frames.close_write();
      auto encoded = encoder->finish();
      if (!encoded) return give_up(encoded.error());
      return give_up(failed_run(encoded->ok() ? *run : *encoded));
    }
    if (encoder->failed_early()) break;
    if (sound.failed()) return give_up({AttemptResult::Fatal, *sound.wait()});
  }
  frames.close_write();
  auto encoded = encoder->finish();
  if (!encoded) return give_up(encoded.error());
  if (export_cancelled(job)) return give_up({AttemptResult::Fatal, kExportCancelled});
  if (!encoded->ok()) return give_up(failed_run(*encoded));
  if (auto failed = sound.wait()) return give_up({AttemptResult::Fatal, *failed});

  std::vector<std::string> join = kRunHead;
  join.insert(join.end(), {"-i", picture.string(), "-i", sound.path().string(), "-map", "0:v:0", "-map", "1:a:0", "-c",
                           "copy"});
  if (codec_family(attempt.encoder) == "hevc") join.insert(join.end(), {"-tag:v", "hvc1"});
  join.insert(join.end(), {"-t", fmt_secs(D), "-movflags", "+faststart", "-f", "mp4", partial.string()});
  // The join only copies: its progress is left unshown.
  auto run = run_ffmpeg(job, join, [](std::string_view) {});
  if (!run) return run.error();
  return finish_run(job, *run, partial, D);
}

AttemptResult run_attempt(const std::string& job, const ExportRequest& request, const Attempt& attempt,
                          const std::optional<CaptionFiles>& captions, const std::optional<std::string>& loudnorm,
                          const fs::path& partial, double bar_from, SoundTrack* sound) {
  auto graph = build_filter_graph(request, attempt.copy ? std::nullopt : captions);
  if (!graph) return {AttemptResult::Fatal, graph.error()};
  const double D = graph->duration;
  if (!attempt.copy && sound)
    return run_windowed_attempt(job, request, attempt, captions, *sound, partial, D, plan_windows(request, window_inputs()));

  std::vector<std::string> args = kRunHead;
  args.insert(args.end(), graph->inputs.begin(), graph->inputs.end());
  if (attempt.copy) {
    args.insert(args.end(), {"-map", "0:v:0", "-c:v", "copy"});
    if (codec_family(attempt.encoder) == "hevc") args.insert(args.end(), {"-tag:v", "hvc1"});
    if (graph->audio_filter) {
      args.insert(args.end(), {"-filter_complex", with_loudnorm(*graph->audio_filter, loudnorm)});
      add_audio_output(args, loudnorm);
    }
  } else {
    args.insert(args.end(), {"-filter_complex", with_loudnorm(graph->filter, loudnorm), "-map", "[vout]"});
    const std::vector<std::string> video = video_encoder_args(attempt, request);
    std::vector<std::string> audio;
    add_audio_output(audio, loudnorm);
    // "-map" for the sound comes right after the picture's, before the encoder arguments.
    args.insert(args.end(), audio.begin(), audio.begin() + 2);
    args.insert(args.end(), video.begin(), video.end());
    args.insert(args.end(), audio.begin() + 2, audio.end());
  }
  args.insert(args.end(), {"-t", fmt_secs(D), "-movflags", "+faststart", "-f", "mp4", partial.string()});

  ExportProgress progress(job, D, attempt.copy ? "copying" : "encoding", bar_from);
  progress.start();
  auto run = run_ffmpeg(job, args, [&progress](std::string_view chunk) { progress.feed(chunk); });
  if (!run) return run.error();
  return finish_run(job, *run, partial, D);
}

}  // namespace

std::optional<std::string> check_clip_files(const ExportRequest& request) {
  std::vector<std::string> files;
  for (auto& c : request.videoClips)
    if (!c.adjust) files.push_back(c.still ? *c.still : c.path);
  // An unknown effect key is read as the file it names, so it is checked like one.
  for (auto& c : request.audioClips)
    if (!synthesised_sound(c.sfx)) files.push_back(c.path);
  for (auto& f : files) {
    // A named pipe or device would keep FFmpeg waiting: only regular files are media.
    if (!media::names_regular_file(f))
      return "We couldn't find " + file_name_or_path(f) + ". It may have been moved or deleted.";
    if (same_file(f, request.outputPath)) return std::string(kSameName);
  }
  return std::nullopt;
}

ExportProgress::ExportProgress(std::string job, double duration, std::string stage, double from, double to,
                               bool with_eta)
    : job_(std::move(job)),
      duration_(duration),
      stage_(std::move(stage)),
      from_(from),
      to_(to),
      with_eta_(with_eta),
      started_(std::chrono::steady_clock::now()) {}

void ExportProgress::feed(std::string_view chunk) {
  lines_.feed(chunk, [this](std::string_view text) { line(text); });
}

void ExportProgress::start() { send(0); }

void ExportProgress::line(std::string_view text) {
  auto t = parse_progress_time(text);
  if (!t) return;
  send(duration_ > 0 ? std::clamp(*t / duration_, 0.0, 1.0) : 0.0);
}

void ExportProgress::send(double f) {
  const double p = std::round((from_ + (to_ - from_) * f) * 10) / 10;
  if (!(p - last_ >= 0.5)) return;
  std::optional<double> eta;
  if (with_eta_ && f > 0.02) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    eta = elapsed * (1 - f) / f;
  }
  emit_export_progress(job_, p, eta, stage_);
  last_ = p;
}

std::string partial_output_path(const std::string& output_path, const std::string& job_id) {
  const fs::path out(output_path);
  const std::string stem = out.has_filename() ? out.stem().string() : "export";
  return (out.parent_path() / ("." + stem + ".kavra-" + job_id + ".part.mp4")).string();
}

Outcome export_timeline(const std::string& job, const ExportRequest& request) {
  emit_export_progress(job, 0, std::nullopt, "preparing");

  const fs::path folder = fs::path(request.outputPath).parent_path();
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return std::unexpected(kNoFolder);
  // The finished file is renamed over the output, which would replace a
  // device or a pipe of that name (a folder refuses the rename itself).
  if (const auto there = fs::symlink_status(request.outputPath, ec);
      fs::exists(there) && !fs::is_symlink(there) && !fs::is_regular_file(there) && !fs::is_directory(there))
    return std::unexpected("We couldn't save the video there (" + request.outputPath + ": Not a regular file).");
  if (auto missing = check_clip_files(request)) return std::unexpected(*missing);

  // HDR sources: which tone-mapping method works is checked before the graph asks for it.
  if (std::any_of(request.videoClips.begin(), request.videoClips.end(), [](auto& c) { return c.hdr.has_value(); }))
    (void)probe_tonemap_filters();

  const fs::path partial = partial_output_path(request.outputPath, job);
  WorkFolder work;
  std::optional<CaptionFiles> captions;
  auto prepared = prepare_caption_files(request, "kavra-" + job + "-", FontPlaces::installed());
  if (!prepared) return std::unexpected("We couldn't prepare your captions (" + prepared.error() + ").");
  if (*prepared) {
    work.path = (*prepared)->work_dir;
    note_export_work_folder(job, work.path.string());
    captions = (*prepared)->files;
  }

  // A long timeline is drawn in windows while its sound is made beside them;
  // anything else measures its mix first and is drawn in one run.
  double encoding_from = 0;
  TempFolder stems_folder;
  ExportRequest mixed = request;
  std::optional<std::string> loudnorm;
  std::optional<SoundTrack> sound;
  if (plan_windows(request, window_inputs()).size() > 1) {
    sound.emplace(job, request, part_path(partial, "sound"));
  } else {
    auto stems = mix_from_stems(request, stems_folder, export_stop_flag(job), [&](double done) {
      encoding_from = std::round(kStemsShare * done * 10) / 10;
      emit_export_progress(job, encoding_from, std::nullopt, "preparing");
    });
    if (!stems) return std::unexpected(stems.error());
    mixed = std::move(*stems);
    auto measured = loudness_pass(job, mixed, encoding_from);
    if (!measured) return std::unexpected(measured.error());
    loudnorm = std::move(*measured);
  }
  if (export_cancelled(job)) return std::unexpected(kExportCancelled);

  auto attempts = build_export_attempts(mixed, export_stop_flag(job));
  if (!attempts) return std::unexpected(attempts.error());

  std::string last_reason = kExportTryAgain;
  for (size_t i = 0; i < attempts->size(); ++i) {
    const Attempt& attempt = (*attempts)[i];
    if (i > 0) {
      log::warn(kLogTarget, "export " + job + ": retrying with " + attempt.encoder + " (" + last_reason + ")");
      emit_export_progress(job, 0, std::nullopt, "retrying");
    } else if (attempt.copy) {
      emit_export_progress(job, 0, std::nullopt, "copying");
    }
    AttemptResult result = run_attempt(job, mixed, attempt, captions, loudnorm, partial, encoding_from,
                                       sound ? &*sound : nullptr);
    if (result.kind == AttemptResult::Fatal) return std::unexpected(result.sentence);
    if (result.kind == AttemptResult::Retry) {
      last_reason = result.sentence;
      continue;
    }
    emit_export_progress(job, 100, 0.0, "finishing");
    fs::rename(partial, request.outputPath, ec);
    if (ec) return std::unexpected(save_failed_error(partial.string(), ec.message()));
    return attempt.copy;
  }
  return std::unexpected(last_reason);
}

}  // namespace kavra::exporting
