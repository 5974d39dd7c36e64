/*
 * Loads ONNX Runtime at run time and makes sessions from model files. The first session opens the
 * library and creates the one environment, and the outcome, good or bad, is kept for the rest of
 * the run. load_session tries the graphics card setup, falls back to the processor setup, and then
 * words where the model's steps were placed. That wording comes from the runtime's own log:
 * log_function passes messages to ort_log_hook, which puts placement lines into tally.
 * session_lock keeps two loads from mixing their lines there.
 */
#include "ai/onnx_session.hpp"

#include <dlfcn.h>

#include <charconv>
#include <mutex>
#include <set>

#include "app/paths.hpp"
#include "log/log.hpp"
#include "perf/effective.hpp"
#include "perf/hardware.hpp"
#include "perf/perf_config.hpp"

namespace kavra::ai {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "kavra_lib::reframe::onnx";

std::mutex session_lock;    // one load_session at a time, so placement lines are not mixed
std::mutex placement_lock;  // guards `tally`
std::vector<Placement> tally;
// Warnings already logged since the last session was made. A model whose
// declared output shapes differ from what it computes (the real face finder)
// warns on every run; logging that once is enough.
std::set<std::string> warned;
// Caps the set, so warnings whose text keeps changing can't make it grow without end. Past the
// cap, new warnings go unlogged until clear_tally.
constexpr size_t kMaxWarned = 256;

void clear_tally() {
  std::lock_guard g(placement_lock);
  tally.clear();
  warned.clear();
}

void ORT_API_CALL log_function(void*, OrtLoggingLevel severity, const char*, const char*, const char*,
                               const char* message) {
  ort_log_hook(severity, message ? message : "");
}

// Finds and opens the runtime library and hands its API to the C++ wrapper.
std::expected<void, std::string> open_runtime() {
  std::vector<fs::path> candidates = {paths::resource_dir() / "libonnxruntime.so",
                                      paths::resource_dir() / "libonnxruntime.so.1"};
#ifdef KAVRA_ORT_LIBRARY
  candidates.emplace_back(KAVRA_ORT_LIBRARY);
#endif
  // Ends up with the reason of the last candidate that was found but failed; candidates that
  // aren't there leave it alone.
  std::string why = "the ONNX Runtime library is missing";
  for (auto& path : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) continue;
    // RTLD_NOW makes unresolved functions fail here rather than in the middle of a run, and
    // RTLD_LOCAL keeps the library's symbols out of other libraries' lookups.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* e = dlerror();
      why = e ? e : "the ONNX Runtime library could not be opened";
      continue;
    }
    auto get_base = reinterpret_cast<const OrtApiBase* (*)()>(dlsym(lib, "OrtGetApiBase"));
    const OrtApiBase* base = get_base ? get_base() : nullptr;
    // GetApi answers null when the library is older than the headers this was built with.
    const OrtApi* api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
    if (!api) {
      // The version text belongs to the library, so it is copied into why before dlclose.
      why = std::string("ONNX Runtime ") + (base ? base->GetVersionString() : "of unknown version") +
            " is older than this program needs (API " + std::to_string(ORT_API_VERSION) + ")";
      dlclose(lib);
      continue;
    }
    Ort::InitApi(api);  // the library stays loaded for the rest of the run
    return {};
  }
  return std::unexpected(why);
}

struct Environment {
  std::optional<Ort::Env> env;
  std::string failure;
};

// A failed start is kept as well: later calls get the same sentence and the library isn't looked
// for again.
const Environment& environment() {
  static std::once_flag once;
  static Environment e;
  std::call_once(once, [] {
    auto opened = open_runtime();
    if (!opened) {
      e.failure = "We couldn't start the on-device AI engine (" + opened.error() + ").";
      return;
    }
    try {
      e.env.emplace(ORT_LOGGING_LEVEL_VERBOSE, "kavra-reframe", log_function, nullptr);
    } catch (const Ort::Exception& ex) {
      e.failure = std::string("We couldn't start the on-device AI engine (") + ex.what() + ").";
    }
  });
  return e;
}

// The hook for a graphics-card execution provider on the chosen adapter. This
// build has none, so nothing is prepared and sessions run on the processor.
bool graphics_provider_available() { return false; }
void add_graphics_provider(Ort::SessionOptions&, uint32_t /*device*/) {}

std::string trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

}  // namespace

std::string ai_run_error(std::string_view error) {
  return "The AI pack stopped unexpectedly (" + std::string(error) + ").";
}

// Reads "Node(s) placed on [CPUExecutionProvider]. Number of nodes: 12" as provider
// CPUExecutionProvider with 12 nodes. Messages without that shape give nullopt, as does a count
// followed by other text.
std::optional<Placement> parse_placement_line(std::string_view message) {
  constexpr std::string_view marker = "placed on [";
  size_t at = message.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = message.substr(at + marker.size());
  size_t close = rest.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  Placement p{std::string(rest.substr(0, close)), 0};
  rest = rest.substr(close + 1);
  size_t nodes = rest.find("nodes:");
  if (nodes == std::string_view::npos) return std::nullopt;
  std::string count = trim(rest.substr(nodes + 6));
  std::string_view digits = count;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), p.nodes);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return p;
}

// With DmlExecutionProvider at 120 and CPUExecutionProvider at 5 the text is "graphics card
// (DirectML) for 120 of 125 steps, the rest on the processor". Only the first provider that isn't
// CPU is named; no entries at all read as "processor".
std::string word_placement(const std::vector<Placement>& entries) {
  uint64_t total = 0;
  for (auto& e : entries) total += e.nodes;
  const Placement* gpu = nullptr;
  for (auto& e : entries)
    if (!e.provider.starts_with("CPU")) {
      gpu = &e;
      break;
    }
  if (!gpu) return "processor";
  std::string provider = gpu->provider;
  constexpr std::string_view suffix = "ExecutionProvider";
  while (provider.ends_with(suffix)) provider.resize(provider.size() - suffix.size());
  for (size_t at = provider.find("Dml"); at != std::string::npos; at = provider.find("Dml", at + 8))
    provider.replace(at, 3, "DirectML");
  if (gpu->nodes == total) return "graphics card (" + provider + ")";
  return "graphics card (" + provider + ") for " + std::to_string(gpu->nodes) + " of " + std::to_string(total) +
         " steps, the rest on the processor";
}

void ort_log_hook(OrtLoggingLevel severity, std::string_view message) {
  // Placement lines arrive below warning level, so they are read before the severity check drops
  // them.
  if (auto p = parse_placement_line(message)) {
    std::lock_guard g(placement_lock);
    tally.push_back(std::move(*p));
  }
  if (severity < ORT_LOGGING_LEVEL_WARNING) return;
  {
    std::lock_guard g(placement_lock);
    if (warned.size() >= kMaxWarned || !warned.insert(std::string(message)).second) return;
  }
  log::warn(kTarget, "ONNX Runtime: " + std::string(message));
}

std::expected<Ort::Session, std::string> session_builder(const fs::path& model_path, bool use_graphics_card) {
  perf::PerfConfig config = perf::perf_snapshot();
  std::optional<perf::GpuInfo> adapter = perf::choose_adapter(config);
  // The flag alone isn't enough: an adapter and a provider are needed too. With no provider in
  // this build, graphics stays false and use_graphics_card only changes the log level.
  bool graphics = use_graphics_card && adapter && graphics_provider_available();
  const Environment& env = environment();
  if (!env.env) return std::unexpected(env.failure);
  try {
    Ort::SessionOptions options;
    // Not every runtime build knows the policy; a session works without it.
    if (OrtStatus* s = Ort::GetApi().SessionOptionsSetEpSelectionPolicy(options,
                                                                       OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY))
      Ort::GetApi().ReleaseStatus(s);
    options.SetIntraOpNumThreads(static_cast<int>(perf::job_threads(config, perf::system_processors()).threads));
    // Steps run one after another; the threads set above share the work inside a step.
    options.SetInterOpNumThreads(1);
    // Idle runtime threads sleep instead of spinning: the models here run
    // beside FFmpeg decoders that need those processors between runs.
    options.AddConfigEntry("session.intra_op.allow_spinning", "0");
    if (use_graphics_card) options.SetLogSeverityLevel(ORT_LOGGING_LEVEL_VERBOSE);  // placement lines
    if (graphics) {
      // Providers such as DirectML support neither memory patterns nor parallel execution.
      options.DisableMemPattern();
      options.SetExecutionMode(ORT_SEQUENTIAL);
      add_graphics_provider(options, adapter->index);
    }
    return Ort::Session(*env.env, model_path.c_str(), options);
  } catch (const Ort::Exception& e) {
    return std::unexpected(std::string("We couldn't load an AI pack (") + e.what() + "). Try downloading it again.");
  }
}

std::expected<Ort::Session, std::string> load_session(const fs::path& model_path) {
  std::lock_guard guard(session_lock);
  clear_tally();
  // placement_lock must be free here: creating a session logs through ort_log_hook, which takes
  // it.
  auto session = session_builder(model_path, true);
  if (!session) {
    log::warn(kTarget, "AI pack on the graphics card failed, using the CPU: " + session.error());
    // Lines left from the failed attempt would be counted in the second one's total.
    clear_tally();
    session = session_builder(model_path, false);
    if (!session) return session;
  }
  std::string placement;
  {
    // Other sessions can log while this one is worded, so the tally is read under its lock.
    std::lock_guard g(placement_lock);
    placement = word_placement(tally);
  }
  log::info(kTarget, "AI pack " + model_path.filename().string() + " runs on the " + placement);
  perf::set_ai_engine(placement);
  return session;
}

}  // namespace kavra::ai
