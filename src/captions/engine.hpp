#pragma once
// The speech engine: the program's only user of whisper.cpp.
//
// A SpeechEngine is one loaded model (a whisper.cpp context), owned and used
// by the one thread that loaded it; every run and every language detection
// makes and frees its own decoding state, so the context itself is only read.
// Runs report progress and finished segments through callbacks on the
// calling thread and stop between the library's steps when the cancel flag
// is set. The library's messages go to the program's log.
//
// A bad weight file makes ggml abort the whole process, so models are
// checked against their catalogue digest before they are loaded.
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "captions/language.hpp"
#include "captions/segment.hpp"
#include "perf/perf_config.hpp"
#include "util/cancel_registry.hpp"

struct whisper_context;

namespace kavra::captions {

using ProgressCallback = std::function<void(int percent)>;
using SegmentCallback = std::function<void(const std::string& text, double start, double end)>;
using kavra::CancelFlag;

inline constexpr const char* kCaptionsStopped = "Captions stopped.";

class SpeechEngine {
 public:
  SpeechEngine(const SpeechEngine&) = delete;
  SpeechEngine& operator=(const SpeechEngine&) = delete;
  ~SpeechEngine();

  // Tokens of the whole run, or a sentence ("Captions stopped." after a cancel).
  std::expected<std::vector<EngineToken>, std::string> transcribe_with_fallback(
      const std::vector<float>& samples, const CaptionLanguage& language, bool keep_fillers,
      const ProgressCallback& progress, const SegmentCallback& segment, const CancelFlag& cancel);
  // At most five (code, probability) pairs, highest first.
  std::expected<std::vector<LanguageProbability>, std::string> detect_language(const std::vector<float>& samples);

  // Several engines of one job share the processor threads of the
  // performance settings: each run takes its share.
  void set_thread_share(unsigned engines) { thread_share_ = engines ? engines : 1; }
  bool on_graphics_card() const { return on_gpu_; }
  const std::filesystem::path& model_path() const { return model_path_; }

 private:
  friend std::expected<std::unique_ptr<SpeechEngine>, std::string> load_whisper_context(
      const std::filesystem::path& model_path);
  SpeechEngine() = default;
  bool reload_on_processor(const std::string& error);
  int threads() const;

  std::filesystem::path model_path_;
  std::shared_ptr<whisper_context> context_;
  bool on_gpu_ = false;
  unsigned thread_share_ = 1;
  enum class Detection { NotTried, None, Loaded } detection_ = Detection::NotTried;
  std::unique_ptr<SpeechEngine> detection_engine_;
};

// Fails with "We couldn't load the captions AI pack ({e}). Try downloading it again."
std::expected<std::unique_ptr<SpeechEngine>, std::string> load_whisper_context(const std::filesystem::path& model_path);

// One run and one detection on a given context, without fallback.
std::expected<std::vector<EngineToken>, std::string> transcribe_samples(
    whisper_context* context, const std::vector<float>& samples, const CaptionLanguage& language, bool keep_fillers,
    const ProgressCallback& progress, const SegmentCallback& segment, const CancelFlag& cancel, int threads);
std::expected<std::vector<LanguageProbability>, std::string> language_probabilities(whisper_context* context,
                                                                                   const std::vector<float>& samples,
                                                                                   int threads);

// What a run passes to the library for a language: its code and its initial
// prompt (the language's own prompt plus the caption vocabulary), if any.
std::string engine_language_code(const CaptionLanguage& language);
std::optional<std::string> initial_prompt(const CaptionLanguage& language, bool keep_fillers,
                                          const std::string& vocabulary);
// Threads of one run: the performance settings' count, split between the
// `share` engines of one job (at least one each).
int run_threads(const perf::PerfConfig& config, uint32_t processors, unsigned share);

// Detection windows of 30 s at 0, 60 and 120 s: ceil(max(s − 15, 1) / 60), at most 3.
int detection_windows(size_t samples);

}  // namespace kavra::captions
