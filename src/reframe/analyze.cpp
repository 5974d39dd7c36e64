/*
 * Turns a stretch of a media file into a saved record of speakers, their face tracks and who talks
 * when. A start call resolves folders and cache key, registers a cancel flag and hands a job to a
 * detached thread, which reports through events. The analysis answers from the cache if it can;
 * otherwise it follows faces on the job thread while a second thread listens for speech, then
 * joins both results, clusters them and saves. The two passes share a progress counter and the
 * cancel flag, and the voice thread must be joined before the locals it refers to go away.
 */
#include "reframe/analyze.hpp"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "ai/onnx_session.hpp"
#include "ipc/events.hpp"
#include "log/log.hpp"
#include "media/probe.hpp"
#include "media/readers.hpp"
#include "perf/effective.hpp"
#include "perf/hardware.hpp"
#include "perf/perf_config.hpp"
#include "reframe/packs.hpp"
#include "reframe/people.hpp"
#include "reframe/pictures.hpp"
#include "reframe/track_faces.hpp"

namespace kavra::reframe {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "kavra_lib::reframe::analyze";
std::atomic<uint64_t> job_counter{0};

// Guards power_dir_override, which a job thread may read while a test sets it. Readers get a copy
// of the path, so the lock is not held during file access.
std::mutex power_lock;
std::optional<fs::path> power_dir_override;

fs::path power_supply_dir() {
  std::lock_guard g(power_lock);
  return power_dir_override.value_or("/sys/class/power_supply");
}

void emit_reframe_progress(const std::string& job_id, double percent, const std::string& stage) {
  try {
    Json payload = Json::object();
    payload["jobId"] = job_id;
    payload["percent"] = percent;
    payload["stage"] = stage;
    events::emit("reframe://progress", payload);
  } catch (...) {
    // A progress event that cannot be sent is dropped.
  }
}

// Takes a fresh snapshot of the settings at each call, so a change made while a job waits is seen
// at the next look.
bool pause_is_on() { return perf::effective_pause_on_battery(perf::perf_snapshot()); }

// Looks again every two seconds and returns once power is back, the pause setting is turned off or
// the job is cancelled. It doesn't tell these apart: a cancelled job carries on from here until
// later code reads the flag.
void wait_for_charger(const ReframeJob& job) {
  if (!pause_is_on() || !perf::hardware_detail::on_battery_from(power_supply_dir())) return;
  emit_reframe_progress(job.jobId, 0, "Waiting for the charger (paused on battery)…");
  while (perf::hardware_detail::on_battery_from(power_supply_dir()) && pause_is_on() &&
         !(job.cancel && job.cancel->load()))
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

// The voice pass's outcome, handed from its thread.
struct VoiceOutcome {
  std::atomic<bool> finished{false};
  // Stays empty when the pass threw before it had an answer, which is different from an answer
  // with no speech in it.
  std::optional<std::expected<std::vector<SpeechSpan>, std::string>> result;
};

}  // namespace

CancelRegistry& speaker_jobs() {
  static CancelRegistry registry;
  return registry;
}

std::string next_reframe_job_id() { return "reframe-" + std::to_string(job_counter.fetch_add(1) + 1); }

void set_power_supply_dir_for_tests(const std::optional<fs::path>& dir) {
  std::lock_guard g(power_lock);
  power_dir_override = dir;
}

// Uses two thresholds so that a wavering probability doesn't chop up speech: a span opens above
// 0.5 and closes after 0.3 s of windows below 0.35. Anything from 0.35 up resets the silence. With
// 0.032 s windows it takes ten quiet ones, as nine add up to 0.288 s.
std::vector<SpeechSpan> speech_spans(const std::vector<float>& probabilities, double start, double S) {
  std::vector<SpeechSpan> spans;
  bool inside = false;
  double open = 0, silence = 0;
  for (size_t w = 0; w < probabilities.size(); ++w) {
    const double at = start + static_cast<double>(w) * S;
    const float p = probabilities[w];
    if (!inside) {
      if (p > 0.5f) {
        inside = true;
        open = at;
        silence = 0;
      }
      continue;
    }
    if (p < 0.35f) {
      silence += S;
      // The small allowance keeps rounding in the repeated addition from costing one more window.
      if (silence >= 0.3 - 1e-9) {
        // Ends the span where the silence began, not where it was noticed. With start 0, S 0.032
        // and quiet windows 10 to 19, window 19 gives 0.608 + 0.032 - 0.32 = 0.32, the start of
        // window 10.
        spans.push_back({open, at + S - silence});
        inside = false;
      }
    } else {
      silence = 0;
    }
  }
  // Speech still open at the end runs to the end of the last window, including a trailing silence
  // too short to have closed it.
  if (inside) spans.push_back({open, start + static_cast<double>(probabilities.size()) * S});
  // Drops blips only after the spans are closed: seven windows of 0.032 s (0.224 s) go, eight
  // (0.256 s) stay.
  std::erase_if(spans, [](const SpeechSpan& s) { return s.end - s.start < 0.25; });
  return spans;
}

std::expected<std::vector<SpeechSpan>, std::string> read_speech_samples(const fs::path& path, double start,
                                                                        double duration, VoiceFinder& finder,
                                                                        const CancelFlag& cancel,
                                                                        std::atomic<uint64_t>& counter) {
  // Asks for raw mono samples without video, 16 bits each and low byte first, so one window of L
  // samples is 2 * L bytes.
  auto dec = media::spawn_range_decoder(path, start, duration, {}, {"-vn", "-ac", "1", "-ar", "16000", "-f", "s16le"});
  if (!dec) return std::unexpected(dec.error());
  media::RangeDecoder& decoder = **dec;
  const size_t L = finder.window_len();
  // At least 1, so the share below never divides by zero for a very short range.
  const double expected_windows = std::max(1.0, duration * 16000.0 / static_cast<double>(L));
  std::vector<uint8_t> bytes(2 * L);
  std::vector<float> samples;
  std::vector<float> probabilities;
  // Every early return once the decoder runs goes through here, so it is stopped and finished
  // before the error is handed on.
  auto fail = [&](std::string why) -> std::unexpected<std::string> {
    decoder.stop();
    decoder.finish();
    return std::unexpected(std::move(why));
  };
  while (true) {
    if (cancel && cancel->load()) return fail(kStopped);
    auto n = decoder.read_full(bytes);
    if (!n) return fail(n.error());
    // Less than two bytes is not a whole sample, so the range has ended.
    if (*n < 2) break;
    samples.clear();
    for (size_t i = 0; i + 1 < *n; i += 2) {
      int16_t s = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
      // The factor is 1/32768, which maps -32768 to -1.0 and 32767 to just under 1.0.
      samples.push_back(static_cast<float>(s) * 0.000030517578125f);
    }
    auto p = finder.speech_probability(samples);
    if (!p) return fail(p.error());
    probabilities.push_back(*p);
    // Publishes progress once per 200 windows. The share is capped because the window count
    // expected from the duration is an estimate that the decoder may exceed.
    if (probabilities.size() % 200 == 0) {
      double share = std::min(1.0, static_cast<double>(probabilities.size()) / expected_windows);
      counter.store(static_cast<uint64_t>(share * 1'000'000));
    }
    // A partly filled buffer was the last one. Its samples have been scored above, so a short
    // final window still counts as a full one in the span times.
    if (*n < bytes.size()) break;
  }
  decoder.finish();
  counter.store(1'000'000);
  return speech_spans(probabilities, start, static_cast<double>(L) / 16000.0);
}

// Runs in the caller's thread and returns errors as text. The order matters: cached answers come
// first and need neither charger nor models, models load before the file is probed, and the record
// is saved last, so a failed or cancelled run leaves none.
std::expected<ReframeAnalysis, std::string> analyze_speakers(const ReframeJob& job) {
  const fs::path file = analysis_file(job.cache, job.analysisId);
  if (auto stored = read_analysis_file(file)) return std::move(*stored);
  if (job.outPoint) {
    // A request with an out point can be cut from an analysis found under the same key. The cut is
    // saved under this job's own id, so the same request finds it directly next time.
    if (auto found = find_cached_analysis(job.cache, job.key, job.inPoint, *job.outPoint)) {
      ReframeAnalysis trimmed = trim_analysis(*found, job.analysisId, job.inPoint, *job.outPoint);
      auto saved = save_analysis(job.cache, file, trimmed);
      if (!saved) return std::unexpected(saved.error());
      return trimmed;
    }
  }

  wait_for_charger(job);

  auto finder_file = reframe_pack_path(job.models, kFaceFinderPack);
  if (!finder_file) return std::unexpected("Download the face finder first, then try again.");
  // Collects the packs this run really used and goes into the record. The face finder is required;
  // without the voice pack an energy-based finder steps in, and without the matcher pack tracking
  // gets a null matcher.
  std::vector<std::string> models{kFaceFinderPack};
  std::unique_ptr<VoiceFinder> voice;
  if (auto voice_file = reframe_pack_path(job.models, kVoiceFinderPack)) {
    models.push_back(kVoiceFinderPack);
    auto session = ai::session_builder(*voice_file, false);
    if (!session) return std::unexpected(session.error());
    voice = std::make_unique<SileroVoiceFinder>(std::move(*session));
  } else {
    voice = std::make_unique<EnergyVoiceFinder>();
  }
  std::optional<Ort::Session> matcher;
  if (auto matcher_file = reframe_pack_path(job.models, kFaceMatcherPack)) {
    models.push_back(kFaceMatcherPack);
    auto session = ai::load_session(*matcher_file);
    if (!session) return std::unexpected(session.error());
    matcher.emplace(std::move(*session));
  }
  auto finder_session = ai::load_session(*finder_file);
  if (!finder_session) return std::unexpected(finder_session.error());
  auto finder = make_face_finder(std::move(*finder_session), 0.7f, 0.3f);
  if (!finder) return std::unexpected(finder.error());

  auto info = media::probe_file(job.path);
  if (!info) return std::unexpected(info.error());
  // A picture under 2 pixels wide would decode to frames of no width at all.
  if (!info->hasVideo || !info->width || !info->height || *info->width < 2 || *info->height < 1)
    return std::unexpected(kNoPicture);
  const uint32_t W = *info->width, H = *info->height;

  const double start = std::isnan(job.inPoint) ? 0.0 : std::max(job.inPoint, 0.0);
  // The file's duration caps the out point: in 10, out 40 and a duration of 30 give 10 to 30. If
  // either value is NaN the other is used; if both are, the range is empty and the length check
  // below refuses it.
  double end = info->durationSec;
  if (job.outPoint && !std::isnan(*job.outPoint))
    end = std::isnan(end) ? *job.outPoint : std::min(*job.outPoint, end);
  end = std::isnan(end) ? start : std::max(end, start);
  const double length = end - start;
  if (length <= 0.05) return std::unexpected("This part of the clip is too short to look for speakers.");

  ProgressState progress;
  progress.emit = [&](double percent, const std::string& stage) { emit_reframe_progress(job.jobId, percent, stage); };
  step_progress(progress, 0, "Finding faces…");

  // The voice thread holds references to this counter, the outcome, the finder and the range, so
  // all of them are declared ahead of the join and outlive it.
  std::atomic<uint64_t> counter{0};
  VoiceOutcome voice_outcome;
  std::thread voice_thread;
  if (info->hasAudio) {
    try {
      voice_thread = std::thread([&] {
        try {
          voice_outcome.result = read_speech_samples(job.path, start, length, *voice, job.cancel, counter);
        } catch (const std::exception& e) {
          log::warn(kTarget, std::string("the voice pass stopped: ") + e.what());
        } catch (...) {
        }
        // Set last and on the exception paths too, because the waiting loop below ends only when
        // it sees this flag.
        voice_outcome.finished.store(true);
      });
    } catch (const std::exception&) {
      return std::unexpected(kCouldNotStart);
    }
  } else {
    // A file without sound counts as a finished voice pass with no speech, so faces are still
    // analysed and no thread is started.
    counter.store(1'000'000);
    voice_outcome.result = std::vector<SpeechSpan>{};
    voice_outcome.finished.store(true);
  }

  TrackProgress track_progress{&counter, -1.0, [&](double p, const std::string& s) { step_progress(progress, p, s); }};
  std::expected<TrackMap, std::string> tracks = std::unexpected(std::string(kNoFrames));
  // An exception here becomes an error value so that control still reaches the join. Destroying a
  // std::thread that is still joinable ends the program.
  try {
    tracks = track_faces(job.path, start, length, W, H, *finder, matcher ? &*matcher : nullptr, job.cancel,
                         track_progress);
  } catch (const std::exception& e) {
    tracks = std::unexpected(std::string("The face finder stopped unexpectedly (") + e.what() + ").");
  }

  while (!voice_outcome.finished.load()) {
    // The voice pass fills the last 15 hundredths of the 0 to 90 stretch. At half a million the
    // sum is (0.075 + 0.85) * 90 = 83.25, shown as 83.
    step_progress(progress, std::floor((counter.load() / 1'000'000.0 * 0.15 + 0.85) * 0.9 * 100),
                  "Listening for who's talking…");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  if (voice_thread.joinable()) voice_thread.join();
  std::expected<std::vector<SpeechSpan>, std::string> speech =
      voice_outcome.result ? std::move(*voice_outcome.result) : std::unexpected(std::string(kVoiceFinderBroke));

  // Cancellation is checked ahead of both results, so a stopped job says so instead of reporting
  // whatever error the stop caused in a pass.
  if (job.cancel && job.cancel->load()) return std::unexpected(kStopped);
  if (!speech) return std::unexpected(speech.error());
  if (!tracks) return std::unexpected(tracks.error());

  prune_short_tracks(*tracks);
  step_progress(progress, 90, "Planning the framing…");
  SpeakerClusters clusters = cluster_speakers(*tracks, *speech);
  step_progress(progress, 97, "Saving speaker pictures…");
  fs::path pictures = speaker_picture_dir(job.cache, job.analysisId);
  std::error_code ec;
  fs::create_directories(pictures, ec);
  if (ec) return std::unexpected("We couldn't create the speaker picture folder (" + ec.message() + ").");
  // Needs the clusters whole, so it comes before their tracks and segments are moved into the
  // record below.
  std::vector<Speaker> speakers = save_speaker_pictures(job.path, W, H, pictures, clusters, *tracks);
  step_progress(progress, 100, "Done");

  ReframeAnalysis record;
  record.analysisId = job.analysisId;
  record.sourcePath = job.path;
  record.sourceWidth = W;
  record.sourceHeight = H;
  // Stores the range after clamping, not the one requested.
  record.inPoint = start;
  record.outPoint = end;
  // Must agree with the 0.125 s per box that cluster_speakers uses for screen time.
  record.sampleFps = 8.0;
  record.speakers = std::move(speakers);
  record.faceTracks = std::move(clusters.face_tracks);
  record.speechSegments = std::move(clusters.speech_segments);
  record.models = std::move(models);
  auto saved = save_analysis(job.cache, file, record);
  if (!saved) return std::unexpected(saved.error());
  return record;
}

// The inner try turns a failed analysis into an error message that can still be sent; the outer
// one covers the sending itself, since an exception leaving a noexcept function ends the program.
void run_reframe_analysis_job(ReframeJob job) noexcept {
  try {
    std::expected<ReframeAnalysis, std::string> result = std::unexpected(std::string(kCouldNotStart));
    try {
      result = analyze_speakers(job);
    } catch (const std::exception& e) {
      result = std::unexpected(std::string("The speaker analysis stopped unexpectedly (") + e.what() + ").");
    } catch (...) {
      result = std::unexpected(std::string("The speaker analysis stopped unexpectedly."));
    }
    unregister(speaker_jobs(), job.jobId);
    Json payload = Json::object();
    payload["jobId"] = job.jobId;
    if (result) {
      // Names are applied after analyze_speakers has saved its record, just as
      // cached_reframe_analysis applies them to what it loads.
      apply_people_names(result->speakers);
      payload["analysis"] = analysis_to_json(*result);
      events::emit("reframe://done", payload);
    } else {
      payload["message"] = result.error();
      events::emit("reframe://error", payload);
    }
  } catch (...) {
    // An event that cannot be sent is ignored; the thread must not take the program down.
    unregister(speaker_jobs(), job.jobId);
  }
}

std::expected<std::string, std::string> start_reframe_analysis(const std::string& path, double in_point,
                                                               std::optional<double> out_point) {
  std::string id = next_reframe_job_id();
  auto models = reframe_models_dir();
  if (!models) return std::unexpected(models.error());
  auto cache = reframe_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  auto key = reframe_analysis_key(*models, path);
  if (!key) return std::unexpected(key.error());
  // Registration waits until every lookup that can fail has succeeded, so the early returns above
  // leave no registry entry behind.
  ReframeJob job{path, in_point, out_point, make_analysis_id(*key, in_point, out_point), *key, *cache, *models,
                 register_job(speaker_jobs(), id), id};
  try {
    // The thread owns its job by value, as nobody joins it and this function returns at once. The
    // id is kept separately because the job has been moved from.
    std::thread([job = std::move(job)]() mutable { run_reframe_analysis_job(std::move(job)); }).detach();
  } catch (const std::exception&) {
    unregister(speaker_jobs(), id);
    return std::unexpected(kCouldNotStart);
  }
  return id;
}

// Only raises the flag; the job ends when one of its passes or checks next reads it.
void cancel_reframe_job(const std::string& job_id) { set_cancel_flag(speaker_jobs(), job_id); }

// Starts no job. Finding nothing is a success with an empty optional; an error means that the
// folders or the key could not be resolved.
std::expected<std::optional<ReframeAnalysis>, std::string> cached_reframe_analysis(const std::string& path,
                                                                                  double in_point, double out_point) {
  auto models = reframe_models_dir();
  if (!models) return std::unexpected(models.error());
  auto key = reframe_analysis_key(*models, path);
  if (!key) return std::unexpected(key.error());
  auto cache = reframe_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  auto found = find_cached_analysis(*cache, *key, in_point, out_point);
  if (found) apply_people_names(found->speakers);
  return found;
}

}  // namespace kavra::reframe
