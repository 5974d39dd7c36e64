// The clean-up's runs: the two FFmpeg passes, the cached result, and one
// maker per result name.
#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <mutex>

#include "enhance/voice_clean.hpp"
#include "export/loudness.hpp"
#include "export/support.hpp"
#include "log/log.hpp"
#include "media/cache_key.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "setup_models/voice_model.hpp"
#include "util/line_reader.hpp"
#include "util/subprocess.hpp"

namespace kavra::enhance {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "kavra_lib::commands::enhance";

using JobResult = std::expected<EnhanceResult, std::string>;

// Results being made, by name; empty whenever nothing runs.
struct InFlight {
  std::mutex lock;
  std::map<std::string, std::shared_future<JobResult>> jobs;
};
InFlight& in_flight() {
  static InFlight f;
  return f;
}

// The last 2,000 bytes of FFmpeg's words, or all of them where that cut would
// split a character.
std::string log_tail(const std::string& err) {
  constexpr size_t kTail = 2000;
  if (err.size() <= kTail) return err;
  size_t cut = err.size() - kTail;
  if ((static_cast<unsigned char>(err[cut]) & 0xC0) == 0x80) return err;
  return err.substr(cut);
}

// One FFmpeg pass; progress maps the pass's time onto [from, from + 50].
std::expected<SubprocessResult, CleanFailure> run_pass(const std::vector<std::string>& args, const fs::path& cwd,
                                                       double length, double from, std::string_view stage,
                                                       const EnhanceProgress& progress) {
  SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.cwd = cwd.string();
  // Generous: RNNoise runs far faster than real time; this only ends a hang.
  cmd.timeout = media::media_time_limit(length, 10);
  // The floor of 0.1 s keeps the division below away from zero. With a length of 10 s and `from`
  // at 50, a reported time of 2.5 s gives 50 + 0.25 * 50 = 62.5 percent.
  const double span = std::max(length, 0.1);
  // Output arrives in chunks that can end mid-line, so the reader gathers whole lines first. The
  // callbacks hold `lines` by reference, which works because this function waits for the child
  // before returning.
  LineReader lines([&](std::string_view line) {
    if (auto t = exporting::parse_progress_time(line); t && progress)
      progress(from + std::min(1.0, std::max(0.0, *t / span)) * 50, stage);
  });
  cmd.on_stdout = [&](std::string_view chunk) { lines.feed(chunk); };
  auto child = Subprocess::start(std::move(cmd));
  if (!child) {
    std::string text = media::is_program_missing(child.error()) ? std::string(media::kMissingFfmpeg) : child.error();
    return std::unexpected(CleanFailure{CleanFailure::Kind::StartFailed, text});
  }
  SubprocessResult run = (*child)->wait();
  if (!run.ok()) {
    std::string code = run.term_signal ? run.status_text() : std::to_string(run.exit_code);
    log::warn(kTarget, "enhance_audio ffmpeg failed (" + code + "): " + log_tail(run.err));
    return std::unexpected(classify_ffmpeg_failure(run.exit_code, run.term_signal, run.err));
  }
  return run;
}

JobResult make_result(const fs::path& media_path, double in_point, double out_point, const EnhanceOptions& options,
                      bool model_present, const fs::path& model_folder, const fs::path& part, const fs::path& target,
                      const EnhanceProgress& progress) {
  const double length = out_point - in_point;
  // `-ss` and `-t` stand before `-i`, so they seek and limit the input itself. Progress goes to
  // stdout, which leaves stderr to the loudness report that is read after the measuring pass.
  const std::vector<std::string> base = {"-hide_banner", "-nostats", "-progress", "pipe:1",
                                         "-ss", media::format_seconds(std::max(in_point, 0.0)),
                                         "-t", media::format_seconds(length),
                                         "-i", media::media_path_arg(media_path), "-vn"};
  std::optional<std::string> model;
  if (model_present) model = setup_models::kVoiceModelFile;
  auto done = run_clean_voice(base, clean_voice_filters(options, length, model), model_folder, part, length, progress);
  // A crash with the model in the chain is retried from the measuring pass on, because the
  // loudness must be measured again behind the other denoiser. Progress therefore falls back to
  // the start.
  if (!done && model && done.error().kind == CleanFailure::Kind::NoiseRemoverCrashed) {
    log::warn(kTarget, "enhance_audio: arnndn crashed, retrying with afftdn");
    done = run_clean_voice(base, clean_voice_filters(options, length, std::nullopt), model_folder, part, length,
                           progress);
  }
  std::error_code ec;
  if (!done) {
    fs::remove(part, ec);
    return std::unexpected(enhance_error_text(done.error()));
  }
  // Part and target share a folder, so the rename puts a finished file under the final name in one
  // step. The job's reuse check takes the mere presence of that name as a complete result.
  fs::rename(part, target, ec);
  if (ec) {
    // Copied out before `remove` overwrites `ec`.
    std::string why = ec.message();
    fs::remove(part, ec);
    return std::unexpected("We couldn't save the cleaned sound (" + why + ").");
  }
  if (progress) progress(100, "clean");
  return EnhanceResult{target.string(), model_present};
}

}  // namespace

std::expected<void, CleanFailure> run_clean_voice(const std::vector<std::string>& base_args, const std::string& chain,
                                                  const fs::path& model_folder, const fs::path& part, double length,
                                                  const EnhanceProgress& progress) {
  std::error_code ec;
  // Starting a process in a missing folder would fail, so the path stays empty then. The
  // error-code form keeps the check from throwing.
  const fs::path cwd = fs::is_directory(model_folder, ec) ? model_folder : fs::path();

  std::vector<std::string> measure = base_args;
  // loudnorm follows the chain, so it measures the sound already cleaned, as the second pass will
  // meet it. The null output writes no file; the JSON report lands in stderr.
  measure.insert(measure.end(), {"-af", chain + "," + kSocialLoudness + ":print_format=json", "-f", "null", "-"});
  auto measured = run_pass(measure, cwd, length, 0, "measure", progress);
  if (!measured) return std::unexpected(measured.error());

  std::string loudness = loudness_stage(exporting::measured_loudness(measured->err));
  std::vector<std::string> clean = base_args;
  // `-y` overwrites a part file left by an earlier attempt. The rate is fixed here because
  // loudnorm can put out 192 kHz.
  clean.insert(clean.end(), {"-y", "-af", chain + "," + loudness, "-ar", "48000", "-ac", "2", "-c:a", "pcm_s16le",
                             media::media_path_arg(part)});
  auto cleaned = run_pass(clean, cwd, length, 50, "clean", progress);
  if (!cleaned) return std::unexpected(cleaned.error());
  return {};
}

// The order matters: the model comes first because its presence is part of the result's name, then
// the name, then a finished file under it, and last the table of running jobs.
std::expected<EnhanceResult, std::string> enhance_audio_job(const fs::path& media_path, double in_point,
                                                            double out_point, const EnhanceOptions& options,
                                                            const fs::path& model_folder, const fs::path& cache_folder,
                                                            const EnhanceProgress& progress) {
  // Fetched whatever the options say, so the next clean-up has it.
  const uint64_t model_size = setup_models::voice_model_row().size;
  // Starts below zero so that 0 percent is sent too; after that only a rise is. With a size of
  // 200, 3 bytes held give 1 percent, and the next call comes at 4 bytes.
  int last_sent = -1;
  const bool model_present = setup_models::ensure_voice_model(model_folder, [&](uint64_t held) {
    if (model_size == 0) return;
    int percent = static_cast<int>(held * 100 / model_size);
    if (percent > last_sent && progress) {
      last_sent = percent;
      progress(percent, "download");
    }
  });

  auto key = media::media_cache_key(media_path);
  if (!key || !media::names_regular_file(media_path)) return std::unexpected(media::kMissingFile);
  const std::string name = enhance_cache_name(*key, options, model_present, in_point, out_point);

  std::error_code ec;
  fs::create_directories(cache_folder, ec);
  if (ec) return std::unexpected("We couldn't create the cache folder (" + ec.message() + ").");
  const fs::path target = cache_folder / (name + ".wav");
  auto reuse = [&]() -> std::optional<JobResult> {
    if (!fs::is_regular_file(target, ec)) return std::nullopt;
    if (progress) progress(100, "clean");
    return EnhanceResult{target.string(), model_present};
  };
  if (auto hit = reuse()) return *hit;
  // The negated comparison refuses a NaN range as well.
  if (!(out_point - in_point > 0)) return std::unexpected("This clip is too short to clean up.");

  auto& flights = in_flight();
  std::promise<JobResult> mine;
  {
    std::unique_lock guard(flights.lock);
    if (auto it = flights.jobs.find(name); it != flights.jobs.end()) {
      // The shared future is copied before unlocking, because the maker erases the entry when it
      // ends. The wait then holds no lock, so other names can go on; this caller's progress stays
      // silent meanwhile.
      auto theirs = it->second;
      guard.unlock();
      return theirs.get();
    }
    // Checked again under the lock: a run that just ended has left its file.
    if (auto hit = reuse()) return *hit;
    flights.jobs.emplace(name, mine.get_future().share());
  }
  JobResult result;
  // A standard exception becomes a failed result, so the steps below still run. Otherwise the name
  // would stay in the table with a broken promise for later requests to meet.
  try {
    result = make_result(media_path, in_point, out_point, options, model_present, model_folder,
                         cache_folder / (name + ".part.wav"), target, progress);
  } catch (const std::exception& e) {
    result = std::unexpected("Something went wrong while cleaning up the sound (" + std::string(e.what()) + ").");
  }
  {
    std::lock_guard guard(flights.lock);
    // Erased before the promise is set: waiters hold their own copies, and a newcomer finds either
    // the finished file or, after a failure, a free name to try again.
    flights.jobs.erase(name);
  }
  mine.set_value(result);
  return result;
}

}  // namespace kavra::enhance
