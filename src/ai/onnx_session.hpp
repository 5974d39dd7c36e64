#pragma once
// The one place ONNX Runtime sessions are made.
//
//   auto session = kavra::ai::load_session(models / "reframe" / "face.onnx");
//   if (!session) return std::unexpected(session.error());   // a user sentence
//   try { session->Run(...); } catch (const Ort::Exception& e) { return std::unexpected(ai_run_error(e.what())); }
//
// load_session tries the graphics card first and falls back to the processor
// (a warning in the log), notes where the work was placed and publishes it as
// the AI engine text (perf::set_ai_engine). session_builder makes one attempt.
// Sessions size their threads from the performance settings (perf::job_threads).
//
// The runtime library is opened at run time: libonnxruntime.so beside the
// executable, else the one unpacked by scripts/fetch-deps. The environment is
// made once per process; a failure to make it is final and every later request
// answers the same sentence. Sessions belong to their callers; making them is
// thread-safe. This build carries no graphics-card execution provider, so the
// work runs on the processor and the placement text says so.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <onnxruntime_cxx_api.h>

namespace kavra::ai {

std::expected<Ort::Session, std::string> session_builder(const std::filesystem::path& model_path,
                                                         bool use_graphics_card);
std::expected<Ort::Session, std::string> load_session(const std::filesystem::path& model_path);

// "The AI pack stopped unexpectedly ({e})." for a failed run of a session.
std::string ai_run_error(std::string_view error);

// The environment's logging function: tallies node placement lines and logs
// warnings and errors, each distinct text once until the next session is made.
void ort_log_hook(OrtLoggingLevel severity, std::string_view message);

// One placement line ONNX Runtime logs: which provider runs how many nodes.
struct Placement {
  std::string provider;
  uint32_t nodes = 0;
  bool operator==(const Placement&) const = default;
};
// Reads " Node(s) placed on [P]. Number of nodes: N"; none for any other line.
std::optional<Placement> parse_placement_line(std::string_view message);
// "processor", "graphics card (P)" or "graphics card (P) for n of m steps, the rest on the processor".
std::string word_placement(const std::vector<Placement>& tally);

}  // namespace kavra::ai
