/*
 * Loads a whisper model, on the graphics card if one can be used and otherwise on the processor,
 * and runs speech recognition and language detection with it. Loading checks the weight file, then
 * builds a context without decoding state; a run or detection makes its own state and frees it on
 * return. When work on the graphics card fails for a reason other than a cancel, the engine tries
 * to replace its context with one on the processor, repeats the work once and stays there. Error
 * sentences take their detail from a thread-local string filled by the library's log.
 */
#include "captions/engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

#include <whisper.h>
#ifdef KAVRA_WHISPER_VULKAN
#include <ggml-vulkan.h>
#endif

#include "captions/models.hpp"
#include "captions/vocabulary.hpp"
#include "log/log.hpp"
#include "perf/effective.hpp"
#include "perf/hardware.hpp"
#include "perf/perf_config.hpp"

namespace kavra::captions {

namespace {

constexpr const char* kTarget = "kavra_lib::captions";
// The decoder tends to follow the style of its prompt, so a prompt full of hesitations makes it
// likelier to write them down.
constexpr const char* kFillerPrompt = "Um, so, uh, I mean, like, you know, hmm. Erm, okay, uh, yeah.";

// The library reports why something failed only through its log; the error
// lines of the current call are kept per thread for the sentence.
thread_local std::string last_library_error;
// Holds the current log line until its newline arrives. It is kept per thread so that pieces
// logged by two threads don't mix.
thread_local std::string partial_line;

// The library may send one line in several pieces. Error pieces are also collected for
// take_library_error at once, without waiting for the newline, because the failing call may return
// before the line is finished.
void library_log(ggml_log_level level, const char* text, void*) {
  if (!text) return;
  if (level == GGML_LOG_LEVEL_ERROR) {
    if (!last_library_error.empty() && last_library_error.back() != ' ') last_library_error += ' ';
    last_library_error += text;
  }
  partial_line += text;
  // Nothing is logged until the newline is in. The level of the piece that completes the line
  // decides how the whole line is logged.
  if (partial_line.empty() || partial_line.back() != '\n') return;
  partial_line.pop_back();
  if (level == GGML_LOG_LEVEL_ERROR || level == GGML_LOG_LEVEL_WARN) log::warn(kTarget, partial_line);
  else log::debug(kTarget, partial_line);
  partial_line.clear();
}

// A ggml assertion must end the process at once: its default handler attaches
// a debugger first, which can hang the editor for minutes. Set before main(),
// while the process has one thread.
const bool no_backtrace = setenv("GGML_NO_BACKTRACE", "1", 0) == 0;

// The log hook is global to the library, so it is set once per process, however many engines are
// loaded and from whichever threads.
void prepare_library() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(library_log, nullptr); });
}

// Answers the collected errors and empties the store, so a second call gets the fallback. It must
// run on the thread that made the failed call, because errors logged on another thread are stored
// there.
std::string take_library_error(const std::string& fallback) {
  std::string e = last_library_error;
  // Cleared even though a new run clears it too, so that this error can't turn up in the sentence
  // of a later failure.
  last_library_error.clear();
  while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
  return e.empty() ? fallback : e;
}

// Only the presence of the variable counts: a value of "0" or an empty one is also "set".
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// Answers null on failure and leaves the reason in last_library_error, where the caller fetches it
// with take_library_error. The device index matters only when use_gpu is true.
std::shared_ptr<whisper_context> init_context(const std::filesystem::path& path, bool use_gpu, int device) {
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = use_gpu;
  params.flash_attn = false;
  params.gpu_device = device;
  params.dtw_token_timestamps = false;
  // Without this, an error left by an earlier attempt on this thread would be blamed for a new
  // failure.
  last_library_error.clear();
  // The no_state variant loads the weights alone. The plain variant would also allocate a decoding
  // state that is not used here, since each run makes its own.
  whisper_context* ctx = whisper_init_from_file_with_params_no_state(path.c_str(), params);
  if (!ctx) return nullptr;
  // whisper_free is stored as the deleter, so the context goes when its last owner does, and a
  // replaced context is freed by the assignment.
  return std::shared_ptr<whisper_context>(ctx, whisper_free);
}

// The Vulkan device to try, or none (processor).
std::optional<int> vulkan_device() {
  // The performance settings and the two environment variables are asked first, so a card that was
  // switched off is never probed.
  if (perf::perf_snapshot().gpu == perf::GpuMode::Off) return std::nullopt;
  if (env_set("KAVRA_NO_GPU") || env_set("KAVRA_NO_VULKAN")) return std::nullopt;
#ifdef KAVRA_WHISPER_VULKAN
  // the back end itself needs the loader; without one there is no card to use
  void* loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
  // The library is opened only to learn whether it is there, and closed again at once.
  if (!loader) return std::nullopt;
  dlclose(loader);
  int count = ggml_backend_vk_get_device_count();
  if (count <= 0) return std::nullopt;
  auto config = perf::perf_snapshot();
  auto adapter = perf::choose_adapter(config, perf::hardware_snapshot().gpus);
  if (adapter) {
    std::string wanted = adapter->name;
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), ::tolower);
    // Matches by name because the adapter list and the Vulkan back end may number the cards
    // differently. The adapter's name must occur inside the description, ignoring ASCII case:
    // "Card X" matches "VENDOR CARD X (driver)".
    for (int i = 0; i < count; ++i) {
      char description[256] = {0};
      // One byte less than the buffer is offered; as the buffer starts zeroed, the text stays
      // terminated even when it is cut.
      ggml_backend_vk_get_device_description(i, description, sizeof description - 1);
      std::string d = utf8_lossy(description);
      std::transform(d.begin(), d.end(), d.begin(), ::tolower);
      // An empty name would be found in any description and pick device 0 by accident, so it is
      // ruled out.
      if (!wanted.empty() && d.find(wanted) != std::string::npos) return i;
    }
  }
  // With no chosen adapter, or none that matches, the first Vulkan device is used rather than
  // giving up the card.
  return 0;
#else
  return std::nullopt;  // this build has no graphics card back end
#endif
}

}  // namespace

std::string engine_language_code(const CaptionLanguage& language) {
  // Hinglish is heard as English with a Roman-letter prompt.
  return language.kind == CaptionLanguage::Kind::Hinglish ? "en" : language_text(language);
}

// Joins the language's own prompt and the vocabulary. With the vocabulary "Kavra", English without
// fillers gives "Kavra.", and Hinglish gives its greeting, a space and "Kavra."; with neither part
// the answer is none. keep_fillers has an effect for Auto and English only.
std::optional<std::string> initial_prompt(const CaptionLanguage& language, bool keep_fillers,
                                          const std::string& vocabulary) {
  using K = CaptionLanguage::Kind;
  std::optional<std::string> prompt;
  switch (language.kind) {
    case K::Auto:
    case K::English:
      if (keep_fillers) prompt = kFillerPrompt;
      break;
    case K::Hindi: prompt = "नमस्ते दोस्तों, आज का वीडियो बहुत खास है। चलिए शुरू करते हैं!"; break;
    case K::Marathi: prompt = "नमस्कार मित्रांनो, आजचा व्हिडिओ खूप खास आहे. चला सुरू करूया!"; break;
    case K::Hinglish:
      prompt = "Hello dosto, aaj ka video bahut special hai. Kya aapko pata hai? Chalo shuru karte hain, let's go!";
      break;
    case K::Other: break;
  }
  if (vocabulary.empty()) return prompt;
  if (prompt) return *prompt + " " + vocabulary + ".";
  return vocabulary + ".";
}

// A further window is added only when at least 16 whole seconds of sound lie past its start. 75 s
// gives above = 60 and (60 + 59) / 60 = 1 window; 76 s gives 61 and 2 windows; 136 s gives 121 and
// 3. Empty input still gives 1, so callers check for that themselves.
int detection_windows(size_t samples) {
  const long s = static_cast<long>(samples / 16000);
  const long above = std::max(s - 15, 1L);
  return static_cast<int>(std::min<long>((above + 59) / 60, 3));
}

// The order matters: the log hook comes before any library call, and the digest check before the
// weights are read. A failure on the graphics card is not an error for the caller; only a failed
// check or a failed load on the processor is.
std::expected<std::unique_ptr<SpeechEngine>, std::string> load_whisper_context(const std::filesystem::path& model_path) {
  prepare_library();
  auto sentence = [](const std::string& e) {
    return "We couldn't load the captions AI pack (" + e + "). Try downloading it again.";
  };
  if (auto ok = verify_model_file(model_path); !ok) return std::unexpected(sentence(ok.error()));

  // The constructor is private and this function is a friend, which std::make_unique is not, hence
  // the plain new.
  std::unique_ptr<SpeechEngine> engine(new SpeechEngine());
  engine->model_path_ = model_path;
  if (auto device = vulkan_device()) {
    engine->context_ = init_context(model_path, true, *device);
    if (engine->context_) {
      engine->on_gpu_ = true;
      perf::set_captions_engine("graphics card (Vulkan)");
      log::info(kTarget, "Speech engine runs on the graphics card");
      return engine;
    }
    // take_library_error also empties the store here, so the processor attempt below reports its
    // own reason.
    std::fprintf(stderr, "[captions] graphics card failed (%s); using the processor\n",
                 sentence(take_library_error("the model did not load")).c_str());
  }
  engine->context_ = init_context(model_path, false, 0);
  if (!engine->context_) return std::unexpected(sentence(take_library_error("the model did not load")));
  perf::set_captions_engine("processor");
  log::info(kTarget, "Speech engine runs on the processor");
  return engine;
}

SpeechEngine::~SpeechEngine() = default;

// Rounds down but never below one thread: 8 threads with a share of 3 give 2 each, and 2 threads
// with a share of 4 give 1. A share of 0 counts as 1.
int run_threads(const perf::PerfConfig& config, uint32_t processors, unsigned share) {
  auto jt = perf::job_threads(config, processors);
  return static_cast<int>(std::max<unsigned>(1, jt.threads / std::max(share, 1u)));
}

int SpeechEngine::threads() const {
  // Read again for every run, so a changed setting applies from the next one.
  return run_threads(perf::perf_snapshot(), perf::system_processors(), thread_share_);
}

// Answers true only when the engine now has a new context and a repeat makes sense. An engine
// already on the processor answers false, which is what limits the callers to one repeat.
bool SpeechEngine::reload_on_processor(const std::string& error) {
  if (!on_gpu_) return false;
  std::fprintf(stderr, "[captions] graphics card failed (%s); using the processor\n", error.c_str());
  // The new context is loaded while the old one is still held, so both need memory for a moment,
  // but a failed load leaves the engine as it was.
  auto context = init_context(model_path_, false, 0);
  if (!context) return false;
  context_ = std::move(context);
  on_gpu_ = false;
  perf::set_captions_engine("processor");
  return true;
}

// Any failure but a cancel leads to one repeat on the processor. If the reload isn't possible, the
// caller gets the error of the first run.
std::expected<std::vector<EngineToken>, std::string> SpeechEngine::transcribe_with_fallback(
    const std::vector<float>& samples, const CaptionLanguage& language, bool keep_fillers,
    const ProgressCallback& progress, const SegmentCallback& segment, const CancelFlag& cancel) {
  auto first = transcribe_samples(context_.get(), samples, language, keep_fillers, progress, segment, cancel,
                                  threads());
  // A cancel also arrives as an error; without this test, stopping a job would reload the model
  // and start the run again.
  if (first || first.error() == kCaptionsStopped) return first;
  if (!reload_on_processor(first.error())) return first;
  // The repeat sends no progress and no live lines: they went out once already.
  return transcribe_samples(context_.get(), samples, language, keep_fillers, nullptr, nullptr, cancel, threads());
}

// For a model with "turbo" in its file name, the first call looks for a lighter model and keeps it
// as an inner engine. Later calls go straight to that engine, or to this one's own context if none
// was loaded.
std::expected<std::vector<LanguageProbability>, std::string> SpeechEngine::detect_language(
    const std::vector<float>& samples) {
  std::string name = model_path_.filename().string();
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  if (name.find("turbo") != std::string::npos && detection_ == Detection::NotTried) {
    // The large turbo model is slow to detect with; a lighter model of the
    // same folder answers as well.
    detection_ = Detection::None;
    // The state is already None at this point, so the search happens once per engine even if it
    // fails. Neither name contains "turbo", so the inner engine does not search again.
    for (const char* lighter : {"ggml-small-q5_1.bin", "ggml-base-q5_1.bin"}) {
      std::filesystem::path candidate = model_path_.parent_path() / lighter;
      std::error_code ec;
      if (!std::filesystem::exists(candidate, ec)) continue;
      if (auto loaded = load_whisper_context(candidate)) {
        detection_engine_ = std::move(*loaded);
        // The inner engine counts its own threads, so it needs this engine's share to stay within
        // the job's part of the processor.
        detection_engine_->thread_share_ = thread_share_;
        detection_ = Detection::Loaded;
      }
      // The first file that exists settles the search, even when it could not be loaded.
      break;
    }
  }
  if (detection_ == Detection::Loaded) return detection_engine_->detect_language(samples);
  auto first = language_probabilities(context_.get(), samples, threads());
  if (first) return first;
  if (!reload_on_processor(first.error())) return first;
  return language_probabilities(context_.get(), samples, threads());
}

namespace {
// The library's callbacks are plain function pointers with one user pointer, so what they need
// travels in this struct. It only points at the caller's objects and must live until the run
// returns.
struct RunCallbacks {
  const ProgressCallback* progress;
  const SegmentCallback* segment;
  const CancelFlag* cancel;
  double duration;
};
}  // namespace

// Makes one blocking run over 16 kHz samples and answers its text tokens with times in seconds
// from the first sample. An empty callback or cancel flag is allowed and simply not used.
std::expected<std::vector<EngineToken>, std::string> transcribe_samples(
    whisper_context* context, const std::vector<float>& samples, const CaptionLanguage& language, bool keep_fillers,
    const ProgressCallback& progress, const SegmentCallback& segment, const CancelFlag& cancel, int threads) {
  if (samples.empty()) return std::unexpected("The speech engine stopped unexpectedly (there was no sound to hear).");
  last_library_error.clear();
  std::unique_ptr<whisper_state, decltype(&whisper_free_state)> state(whisper_init_state(context),
                                                                      whisper_free_state);
  if (!state)
    return std::unexpected("We couldn't start the speech engine (" + take_library_error("no memory for a run") +
                           ").");

  // The parameters below keep raw pointers into code and prompt, so both must stay alive until the
  // run is over.
  const std::string code = engine_language_code(language);
  const std::optional<std::string> prompt = initial_prompt(language, keep_fillers, caption_vocabulary());

  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 2;
  params.n_threads = threads;
  params.translate = false;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  // Without this the library does not work out the token times that are read at the end.
  params.token_timestamps = true;
  params.initial_prompt = prompt ? prompt->c_str() : nullptr;
  params.language = code.c_str();
  params.suppress_blank = true;

  RunCallbacks callbacks{&progress, &segment, &cancel, static_cast<double>(samples.size()) / 16000.0};
  params.new_segment_callback = [](whisper_context*, whisper_state* st, int n_new, void* user) {
    auto* cb = static_cast<RunCallbacks*>(user);
    if (!*cb->segment) return;
    const int n = whisper_full_n_segments_from_state(st);
    // The new segments are the last n_new of the list: with n = 5 and n_new = 2, the loop sends
    // segments 3 and 4.
    for (int i = std::max(0, n - n_new); i < n; ++i) {
      const char* text = whisper_full_get_segment_text_from_state(st, i);
      // Text that is not valid UTF-8 is left out of the live lines only; the tokens collected
      // after the run don't depend on it.
      if (!text || !valid_utf8(text)) continue;
      (*cb->segment)(text, std::min(static_cast<double>(whisper_full_get_segment_t0_from_state(st, i)) / 100.0, cb->duration),
                     std::min(static_cast<double>(whisper_full_get_segment_t1_from_state(st, i)) / 100.0, cb->duration));
    }
  };
  params.new_segment_callback_user_data = &callbacks;
  params.progress_callback = [](whisper_context*, whisper_state*, int percent, void* user) {
    auto* cb = static_cast<RunCallbacks*>(user);
    if (*cb->progress) (*cb->progress)(percent);
  };
  params.progress_callback_user_data = &callbacks;
  // The library asks this during its computation and gives up the run when the answer is true.
  params.abort_callback = [](void* user) {
    auto* cb = static_cast<RunCallbacks*>(user);
    return *cb->cancel && (*cb->cancel)->load();
  };
  params.abort_callback_user_data = &callbacks;

  const int rc = whisper_full_with_state(context, state.get(), params, samples.data(), static_cast<int>(samples.size()));
  // Tested before the return code, because an aborted run also returns an error and would look
  // like a failure. A run that finished just as the cancel came is dropped too.
  if (cancel && cancel->load()) return std::unexpected(kCaptionsStopped);
  if (rc != 0)
    return std::unexpected("The speech engine stopped unexpectedly (" +
                           take_library_error("error " + std::to_string(rc)) + ").");

  // The library's times can run past the last sample; nothing was heard there.
  const double duration = static_cast<double>(samples.size()) / 16000.0;
  // Library times are in hundredths of a second: 250 becomes 2.5, and on a 2 s input it is cut to
  // 2.0.
  auto heard = [&](int64_t centiseconds) { return std::clamp(static_cast<double>(centiseconds) / 100.0, 0.0, duration); };
  std::vector<EngineToken> tokens;
  const whisper_token eot = whisper_token_eot(context);
  const int segments = whisper_full_n_segments_from_state(state.get());
  for (int s = 0; s < segments; ++s) {
    const int n = whisper_full_n_tokens_from_state(state.get(), s);
    for (int t = 0; t < n; ++t) {
      // Ordinary text tokens have ids below the end-of-text token, so one comparison drops all the
      // others.
      if (whisper_full_get_token_id_from_state(state.get(), s, t) >= eot) continue;  // timestamps, specials
      const char* text = whisper_full_get_token_text_from_state(context, state.get(), s, t);
      whisper_token_data data = whisper_full_get_token_data_from_state(state.get(), s, t);
      tokens.push_back({text ? text : "", heard(data.t0), heard(data.t1)});
    }
  }
  return tokens;
}

// Detects the language in up to three windows and averages each language's probability over them,
// so a foreign intro weighs less. Values of 0.9 and 0.5 in two windows give 0.7.
std::expected<std::vector<LanguageProbability>, std::string> language_probabilities(whisper_context* context,
                                                                                   const std::vector<float>& samples,
                                                                                   int threads) {
  auto fail = [](const std::string& e) { return std::unexpected("We couldn't tell the language (" + e + ")."); };
  if (samples.empty()) return fail("there was no sound to hear");
  last_library_error.clear();
  std::unique_ptr<whisper_state, decltype(&whisper_free_state)> state(whisper_init_state(context),
                                                                      whisper_free_state);
  if (!state) return fail(take_library_error("no memory for a run"));
  // The spectrogram of the whole input is computed once and stays in the state, where each
  // detection below reads its own window.
  if (whisper_pcm_to_mel_with_state(context, state.get(), samples.data(), static_cast<int>(samples.size()),
                                    threads) != 0)
    return fail(take_library_error("the sound could not be prepared"));
  const int max_id = whisper_lang_max_id();
  // max_id is the highest valid id, not a count, so the arrays need one more place; the library
  // writes a value for each id into probs.
  std::vector<float> sums(static_cast<size_t>(max_id) + 1, 0.0f);
  std::vector<float> probs(sums.size(), 0.0f);
  const int windows = detection_windows(samples.size());
  for (int w = 0; w < windows; ++w) {
    // The offset is in milliseconds: 0, 60000 and 120000. A negative answer means failure, and one
    // failed window fails the whole detection.
    if (whisper_lang_auto_detect_with_state(context, state.get(), w * 60'000, threads, probs.data()) < 0)
      return fail(take_library_error("detection failed"));
    for (size_t i = 0; i < sums.size(); ++i) sums[i] += probs[i];
  }
  if (windows > 1)
    for (float& v : sums) v /= static_cast<float>(windows);
  std::vector<LanguageProbability> pairs;
  for (int id = 0; id <= max_id; ++id)
    if (const char* code = whisper_lang_str(id)) pairs.emplace_back(code, sums[static_cast<size_t>(id)]);
  // The stable sort keeps languages with equal probability in id order, so the same input gives
  // the same list.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (pairs.size() > 5) pairs.resize(5);
  return pairs;
}

}  // namespace kavra::captions
