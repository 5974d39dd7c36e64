// Analysis commands: shot changes, beats, silences, emphasis and colour
// statistics of a media file.
#include "analysis/beats.hpp"
#include "analysis/colour.hpp"
#include "analysis/decode.hpp"
#include "analysis/emphasis.hpp"
#include "analysis/shots.hpp"
#include "analysis/silence.hpp"
#include "app/paths.hpp"
#include "commands/blocking.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Only the first half of a sentence: guarded appends the reason and the closing bracket and full
// stop, so the open bracket must stay at the end.
constexpr const char* kListening = "Something went wrong while listening (";

// Builds the path of one analysis's own subfolder but does not create it. The name passed in keeps
// shot and beat results apart.
std::expected<std::filesystem::path, std::string> analysis_cache(const char* folder) {
  auto cache = paths::app_cache_dir();
  if (!cache) return std::unexpected(paths::cache_dir_error(cache.error()) + ".");
  return *cache / folder;
}

CommandResult detect_shots(const CommandRequest&, const Args& args) {
  std::string path = args.path("path");
  double duration = args.number("durationSec");
  auto folder = analysis_cache("shots");
  // This return comes before the flag is registered, so a missing cache folder leaves nothing to
  // undo.
  if (!folder) return std::unexpected(folder.error());
  // Registered under the path before the work begins, so that cancel_shots, which knows only the
  // path, can reach this run while it is going.
  auto flag = analysis::register_shot_detection(path);
  CommandResult answer = guarded(kListening, [&]() -> CommandResult {
    auto cuts = analysis::find_shot_changes(path, duration, *folder, flag, "shots");
    if (!cuts) return std::unexpected(cuts.error());
    return Json(*cuts);
  });
  // The answer is held in a variable so that this line runs after success and failure alike;
  // guarded has already turned an exception into an answer. A return added between registering and
  // here would leave the flag behind.
  analysis::unregister_shot_detection(path, flag);
  return answer;
}

// Reads the path with the same args.path call as detect_shots, so both use the same text as the
// key. The reply is null and does not tell whether a detection was running.
CommandResult cancel_shots(const CommandRequest&, const Args& args) {
  analysis::cancel_shot_detection(args.path("path"));
  return Json(nullptr);
}

CommandResult detect_beats(const CommandRequest&, const Args& args) {
  std::string path = args.path("path");
  // Unlike in detect_shots the duration may be left out; it is then passed on as an empty
  // optional, not as zero.
  std::optional<double> duration = args.opt_number("durationSec");
  auto folder = analysis_cache("beats");
  if (!folder) return std::unexpected(folder.error());
  return guarded(kListening, [&]() -> CommandResult {
    auto beats = analysis::find_beats(path, duration, *folder);
    if (!beats) return std::unexpected(beats.error());
    return analysis::beats_to_json(*beats);
  });
}

CommandResult detect_silences(const CommandRequest&, const Args& args) {
  std::string path = args.path("path");
  double in_point = args.number("inPoint");
  double out_point = args.number("outPoint");
  auto options = args.record<analysis::SilenceOptions>("options", analysis::read_silence_options);
  return guarded(kListening, [&]() -> CommandResult {
    // The decoder wants a start and a length, not two points: 12 to 20 becomes start 12 and length
    // 8, which at 16000 samples a second is 128000 samples.
    auto sound = analysis::decode_mono_f32({.path = path, .start = in_point, .length = out_point - in_point,
                                            .rate = 16000, .scale = 0.95, .task = "silences"});
    if (!sound) return std::unexpected(sound.error());
    // The samples count from the in point, not from the start of the file, so in_point goes along
    // with them to place the results.
    auto silences = analysis::find_silences(sound->samples, in_point, options);
    // Sent after the search has finished; a failed decode returns earlier and so never reports
    // completion.
    analysis::emit_analysis_progress("silences", 1);
    // Starting from an explicit array makes a range without silences answer [] and not null.
    Json out = Json::array();
    for (const auto& s : silences) out.push_back(Json{{"start", s.start}, {"end", s.end}});
    return out;
  });
}

CommandResult detect_emphasis(const CommandRequest&, const Args& args) {
  std::string path = args.path("path");
  double in_point = args.number("inPoint");
  double out_point = args.number("outPoint");
  return guarded(kListening, [&]() -> CommandResult {
    auto sound = analysis::decode_mono_f32({.path = path, .start = in_point, .length = out_point - in_point,
                                            .rate = 16000, .scale = 0.9, .task = "emphasis"});
    if (!sound) return std::unexpected(sound.error());
    // Follows the same path as detect_silences: decoded samples plus the in point that anchors
    // them, but with no options from the caller.
    auto moments = analysis::find_emphasis(sound->samples, in_point);
    analysis::emit_analysis_progress("emphasis", 1);
    Json out = Json::array();
    for (const auto& m : moments) out.push_back(Json{{"t", m.t}, {"strength", m.strength}});
    return out;
  });
}

// Passes both points as they are, with no length worked out, and hands over no cache folder. Its
// error wording speaks of colours because nothing is listened to here.
CommandResult color_stats(const CommandRequest&, const Args& args) {
  std::string path = args.path("path");
  double in_point = args.number("inPoint");
  double out_point = args.number("outPoint");
  return guarded("Something went wrong while checking the colours (", [&]() -> CommandResult {
    auto stats = analysis::measure_signal_stats(path, in_point, out_point);
    if (!stats) return std::unexpected(stats.error());
    // The reply's keys are shorter than the field names for three values: satavg, uavg and vavg go
    // out as sat, u and v.
    return Json{{"yavg", stats->yavg}, {"ylow", stats->ylow}, {"yhigh", stats->yhigh},
                {"sat", stats->satavg}, {"u", stats->uavg},   {"v", stats->vavg}};
  });
}

// Ties each command name to its handler during static initialisation. It must stay below the
// handlers, which have no earlier declarations.
const ipc::CommandRegistration registration{
    {"detect_shots", detect_shots},       {"cancel_shots", cancel_shots},       {"detect_beats", detect_beats},
    {"detect_silences", detect_silences}, {"detect_emphasis", detect_emphasis}, {"color_stats", color_stats},
};

}  // namespace
}  // namespace kavra::commands
