/*
 * Checks a request for a long transcription, then launches the job that runs the pipeline. A
 * problem found before the launch is returned to the caller, while a later one reaches the
 * interface as an event. The cancel flag made at registration travels with the inputs into the
 * pipeline.
 */
#include "app/paths.hpp"
#include "captions/audio.hpp"
#include "setup_models/voice_model.hpp"
#include "captions/long.hpp"
#include "captions/models.hpp"
#include "ipc/events.hpp"
#include "media/cache_key.hpp"
#include "perf/perf_config.hpp"

namespace kavra::captions {

unsigned long_audio_workers() {
  switch (perf::perf_snapshot().level) {
    case perf::PerfLevel::Quiet: return 1;
    case perf::PerfLevel::Fast: return 3;
    default: return 2;
  }
}

namespace {

void run_long_transcription_job(LongAudioInputs inputs) {
  JobProgress progress(inputs.job_id);
  // Read when the job starts running, so a change of level during a run has no effect on it.
  inputs.workers = long_audio_workers();
  // For a model in models/whisper this points to models/audio beside it.
  setup_models::ensure_voice_model(inputs.model_path.parent_path().parent_path() / "audio");
  auto result = long_audio_pipeline(inputs, progress);
  // Done before either event is sent, so whoever reacts to one finds the job already gone.
  unregister(caption_jobs(), inputs.job_id);
  if (!result) {
    emit_caption_error(inputs.job_id, result.error());
    return;
  }
  Json payload = Json::object();
  payload["jobId"] = inputs.job_id;
  events::emit("longaudio://done", payload);
}

}  // namespace

std::expected<std::string, std::string> start_long_transcription(const std::string& path, double in_point,
                                                                 double out_point, const std::string& language,
                                                                 const std::string& model_id, bool keep_fillers) {
  auto prepared = prepare_transcription(language, model_id);
  if (!prepared) return std::unexpected(prepared.error());
  auto key = media::media_cache_key_tagged(path, "longaudio");
  if (!key) return std::unexpected(key.error());
  std::optional<std::filesystem::path> cache;
  // Without a cache folder the job still runs; it just neither reads nor writes chunks.
  if (auto root = paths::app_cache_dir())
    cache = long_audio_cache_dir(*key, prepared->model_id, language, keep_fillers, in_point, out_point, *root);

  // The job is registered after the checks above, so their early returns leave no entry behind.
  std::string id = next_caption_job_id();
  LongAudioInputs inputs{path,     prepared->model_path, id, in_point, out_point, prepared->language, keep_fillers,
                         cache,    register_caption_job(caption_jobs(), id)};
  return launch_job(id, [inputs = std::move(inputs)] { run_long_transcription_job(inputs); });
}

}  // namespace kavra::captions
