#pragma once
// Transcription jobs: the registry that cancels them, their ids ("cap1",
// "cap2", … shared by short and long jobs), their progress events and the
// short caption job itself.
//
// A job is registered before its thread starts, so a cancel can arrive any
// time after the command answers; the entry is removed just before the final
// event (captions://done, longaudio://done or captions://error).
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "captions/engine.hpp"
#include "captions/language.hpp"
#include "util/cancel_registry.hpp"

namespace kavra::captions {

using kavra::CancelRegistry;
using kavra::set_cancel_flag;
using kavra::try_register;
using kavra::unregister;

CancelRegistry& caption_jobs();
CancelRegistry& caption_downloads();

// A new flag stored under the id (replacing any flag stored for it).
inline CancelFlag register_caption_job(CancelRegistry& registry, const std::string& id) {
  return kavra::register_job(registry, id);
}

// "cap" followed by the next value of the process-wide counter.
std::string next_caption_job_id();

// captions://progress of one job: sent when the value reaches 100 or moved by
// 1 or more either way since the last one sent (the first always goes out).
class JobProgress {
 public:
  explicit JobProgress(std::string job_id) : job_id_(std::move(job_id)) {}
  void report(const std::string& stage, double value);

 private:
  std::string job_id_;
  std::mutex lock_;
  double last_ = -1;
};

// Sends captions://error for a job; `cancelled` is whether it was stopped.
void emit_caption_error(const std::string& job_id, const std::string& message);

struct TranscriptionJob {
  std::string job_id;
  std::filesystem::path model_path;
  std::string media_path;
  double in_point = 0;
  double out_point = 0;
  CaptionLanguage language;
  bool keep_fillers = false;
  CancelFlag cancel;
};

// The short job's thread body: sends captions://live lines while it listens,
// then captions://done with the segments, or captions://error.
void run_transcription_job(TranscriptionJob job);

// The checks of both commands that start a transcription, in their order:
// the language, the model id, the models folder, the model file. Answers the
// model file and the language.
struct PreparedTranscription {
  CaptionLanguage language;
  std::filesystem::path model_path;
  std::string model_id;
};
std::expected<PreparedTranscription, std::string> prepare_transcription(const std::string& language,
                                                                        const std::string& model_id);

// Runs a registered job's body on its own thread; when no thread can be
// started the job leaves the registry and the answer is a sentence.
std::expected<std::string, std::string> launch_job(const std::string& id, std::function<void()> body);

// The `transcribe` command body: answers the job id once the thread runs.
std::expected<std::string, std::string> start_transcription(const std::string& path, double in_point,
                                                            double out_point, const std::string& language,
                                                            const std::string& model_id, bool keep_fillers);

}  // namespace kavra::captions
