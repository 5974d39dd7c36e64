/*
 * Runs caption jobs on detached threads and reports to the interface through events. Starting a
 * job checks the request, registers a cancel flag under a new id and launches the thread. The job
 * then reads the sound in pieces, settles a language, transcribes each piece and joins the words
 * of all pieces into segments. Errors and cancels travel back as a sentence and become one error
 * event; the cancel text itself marks a stopped job.
 */
#include "captions/job.hpp"

#include <cmath>
#include <system_error>
#include <thread>

#include "captions/audio.hpp"
#include "setup_models/voice_model.hpp"
#include "captions/models.hpp"
#include "captions/segment.hpp"
#include "ipc/events.hpp"

namespace kavra::captions {

namespace {
std::atomic<uint64_t> job_counter{0};

// JSON has no infinity or NaN, so such a time is sent as null.
Json seconds_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
}  // namespace

// Created at first use and shared by the whole process, so the code that cancels a job finds the
// flag its thread is watching.
CancelRegistry& caption_jobs() {
  static CancelRegistry registry;
  return registry;
}

CancelRegistry& caption_downloads() {
  static CancelRegistry registry;
  return registry;
}

std::string next_caption_job_id() { return "cap" + std::to_string(++job_counter); }

// last_ starts at -1, so a first value of 0 is already a move of 1 and goes out. After 5, a value
// of 5.6 is held back and 6 is sent. The lock covers the sending too, which keeps events in order
// when several threads report.
void JobProgress::report(const std::string& stage, double value) {
  std::lock_guard g(lock_);
  // Written as a negated test so that NaN, which fails both comparisons, is dropped.
  if (!(value >= 100 || std::abs(value - last_) >= 1)) return;
  last_ = value;
  Json payload = Json::object();
  payload["jobId"] = job_id_;
  payload["percent"] = static_cast<int64_t>(std::llround(value));
  payload["stage"] = stage;
  events::emit("captions://progress", payload);
}

void emit_caption_error(const std::string& job_id, const std::string& message) {
  Json payload = Json::object();
  payload["jobId"] = job_id;
  payload["message"] = message;
  // A cancel is recognised by its exact text, so code that stops a job must pass kCaptionsStopped
  // on unchanged.
  payload["cancelled"] = message == kCaptionsStopped;
  events::emit("captions://error", payload);
}

namespace {

// The decoder is handed out through the parameter, so the caller can finish it whichever return is
// taken here.
std::expected<std::vector<TranscriptSegment>, std::string> listen(const TranscriptionJob& job, JobProgress& progress,
                                                                 SpeechDecoderPtr& decoder) {
  constexpr size_t kPieceSamples = 4'800'000;  // 300 s: bounds the samples held at once
  progress.report("loading", 0);
  // Fetched here rather than in the command, so an offline start never holds
  // up the interface while the download waits for a connection.
  setup_models::ensure_voice_model(job.model_path.parent_path().parent_path() / "audio");
  auto engine = load_whisper_context(job.model_path);
  if (!engine) return std::unexpected(engine.error());
  auto opened = decode_audio(job.media_path, job.in_point, job.out_point, job.model_path, job.cancel);
  if (!opened) return std::unexpected(opened.error());
  decoder = std::move(*opened);

  // An estimate for the progress only: a range of 720 s gives ceil(2.4) = 3 pieces. The loop
  // itself runs until the decoder has no more samples.
  const double pieces = std::max(1.0, std::ceil(std::max(job.out_point - job.in_point, 1.0) / 300.0));
  progress.report("listening", 5);
  // Loading the model can take long, so a cancel that came meanwhile is honoured before any
  // listening starts.
  if (job.cancel->load()) return std::unexpected(kCaptionsStopped);

  // Start of the current piece on the media's own time line. Engine times count from the start of
  // a piece, so this is added to each of them.
  double offset = std::max(job.in_point, 0.0);
  size_t piece = 0;
  std::vector<TranscriptWord> words;
  LanguageVotes votes;
  std::optional<CaptionLanguage> announced;
  while (true) {
    auto samples = read_samples(*decoder, kPieceSamples);
    if (!samples) return std::unexpected(samples.error());
    if (samples->empty()) {
      // An empty read after at least one piece is the normal end; an empty first read means there
      // was nothing to hear.
      if (piece > 0) break;
      return std::unexpected("This clip has no sound we can listen to.");
    }
    CaptionLanguage language = job.language;
    if (job.language.is_auto()) {
      // Detection stops once five are counted; later pieces are decided from the votes already
      // collected.
      if (votes.detections < 5) {
        auto detected = (*engine)->detect_language(*samples);
        if (!detected) return std::unexpected(detected.error());
        add_language_votes(votes, *detected);
      }
      auto decided = pick_chunk_language(votes);
      // While the votes give no decision, the piece is transcribed with automatic language.
      language = decided ? *decided : CaptionLanguage::auto_();
      // The interface is told only when the decision changes, not once per piece.
      if (decided && announced != decided) {
        announced = decided;
        Json payload = Json::object();
        payload["jobId"] = job.job_id;
        payload["language"] = language_text(*decided);
        events::emit("captions://live", payload);
      }
    }
    const bool hinglish = language.kind == CaptionLanguage::Kind::Hinglish;
    auto on_progress = [&](int p) {
      // Listening fills the range from 5 to 95: at half of the second of 3 pieces it is 5 + 90 *
      // 1.5 / 3 = 50. The cap holds if there are more pieces than estimated.
      progress.report("listening", std::min(5.0 + 90.0 * (static_cast<double>(piece) + p / 100.0) / pieces, 95.0));
    };
    auto on_segment = [&](const std::string& raw, double start, double end) {
      std::string text = trim_text(raw);
      if (text.empty()) return;
      // Hinglish is meant to be in Roman letters, but the model may still write Devanagari. The
      // final words get the same conversion below, so they match the live lines.
      if (hinglish && has_devanagari(text)) text = devanagari_to_roman(text);
      Json payload = Json::object();
      payload["jobId"] = job.job_id;
      payload["line"] = text;
      payload["start"] = seconds_or_null(start + offset);
      payload["end"] = seconds_or_null(end + offset);
      events::emit("captions://live", payload);
    };
    auto tokens =
        (*engine)->transcribe_with_fallback(*samples, language, job.keep_fillers, on_progress, on_segment, job.cancel);
    if (!tokens) return std::unexpected(tokens.error());
    for (auto& w : tokens_to_words(*tokens)) {
      if (hinglish && has_devanagari(w.text)) w.text = devanagari_to_roman(w.text);
      w.start += offset;
      w.end += offset;
      words.push_back(std::move(w));
    }
    // Moved on by the samples really read, and only after the words above have used the old value.
    // A full piece adds 300 s.
    offset += static_cast<double>(samples->size()) / 16000.0;
    ++piece;
    if (job.cancel->load()) return std::unexpected(kCaptionsStopped);
  }
  progress.report("writing", 97);
  return build_segments(words);
}

}  // namespace

// The decoder is finished and the job unregistered on success and failure alike, before the one
// final event goes out. An exception skips these steps and is dealt with by the guard in
// launch_job.
void run_transcription_job(TranscriptionJob job) {
  JobProgress progress(job.job_id);
  SpeechDecoderPtr decoder;
  auto result = listen(job, progress, decoder);
  finish_decoder(decoder);
  unregister(caption_jobs(), job.job_id);
  if (!result) {
    emit_caption_error(job.job_id, result.error());
    return;
  }
  Json segments = Json::array();
  for (const auto& s : *result) segments.push_back(to_json(s));
  Json payload = Json::object();
  payload["jobId"] = job.job_id;
  payload["segments"] = std::move(segments);
  events::emit("captions://done", payload);
}

std::expected<PreparedTranscription, std::string> prepare_transcription(const std::string& language,
                                                                        const std::string& model_id) {
  auto parsed = parse_language(language);
  if (!parsed) return std::unexpected(parsed.error());
  auto model = find_caption_model(model_id);
  if (!model) return std::unexpected(model.error());
  auto folder = whisper_models_dir();
  if (!folder) return std::unexpected(folder.error());
  if (!caption_model_present(*folder, *model))
    return std::unexpected("Download the captions AI pack first. It only takes a minute, once.");
  return PreparedTranscription{*parsed, *folder / model->file, model->id};
}

std::expected<std::string, std::string> start_transcription(const std::string& path, double in_point,
                                                            double out_point, const std::string& language,
                                                            const std::string& model_id, bool keep_fillers) {
  auto prepared = prepare_transcription(language, model_id);
  if (!prepared) return std::unexpected(prepared.error());
  std::string id = next_caption_job_id();
  // The flag is registered while the job is being built, so it exists before the thread does.
  TranscriptionJob job{id, prepared->model_path, path, in_point, out_point, prepared->language, keep_fillers,
                       register_caption_job(caption_jobs(), id)};
  return launch_job(id, [job = std::move(job)] { run_transcription_job(job); });
}

// The id is copied into the thread's function because the thread outlives this call. After an
// exception the guard does what the body could not: it removes the job and sends the error event.
std::expected<std::string, std::string> launch_job(const std::string& id, std::function<void()> body) {
  // An exception must not escape a job thread: it would end the whole editor.
  auto guarded = [id, body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& e) {
      unregister(caption_jobs(), id);
      emit_caption_error(id, std::string("The speech engine stopped unexpectedly (") + e.what() + ").");
    } catch (...) {
      unregister(caption_jobs(), id);
      emit_caption_error(id, "The speech engine stopped unexpectedly.");
    }
  };
  try {
    std::thread(std::move(guarded)).detach();
  } catch (const std::system_error& e) {
    // No event is sent in this case; the caller gets the sentence as its direct answer.
    unregister(caption_jobs(), id);
    return std::unexpected(std::string("We couldn't start the captions job (") + e.what() + ").");
  }
  return id;
}

}  // namespace kavra::captions
