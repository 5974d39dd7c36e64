// Multicam commands: loudness curves of the angles, camera switches and how
// far each recording is shifted against the first.
#include "analysis/align.hpp"
#include "analysis/multicam.hpp"
#include "commands/blocking.hpp"
#include "media/waveform.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Caller numbers decide the work and the memory, so a range has a ceiling.
bool too_long(double start, double end) { return end - start > analysis::kLongestMulticamRange; }

// Works in two steps: angle_step_energy gets the raw energy of the angles over the range, then
// angle_levels turns that into the levels sent to the page.
CommandResult multicam_levels(const CommandRequest&, const Args& args) {
  auto angles = args.record<std::vector<analysis::AngleIn>>("angles", analysis::read_angles);
  double start = args.number("start");
  double end = args.number("end");
  // Checked before the cache folder is asked for and before any sound is read, so an overlong
  // range costs no work.
  if (too_long(start, end)) return std::unexpected(analysis::kRangeTooLong);
  auto folder = media::waveform_cache_dir();
  if (!folder) return std::unexpected(folder.error());
  return guarded("Something went wrong while listening to the mics (", [&]() -> CommandResult {
    auto raw = analysis::angle_step_energy(*folder, angles, start, end);
    if (!raw) return std::unexpected(raw.error());
    return Json(analysis::angle_levels(*raw));
  });
}

// Follows the same order as multicam_levels, with the range check ahead of the folder, but also
// accepts face samples to help the choice.
CommandResult multicam_switches(const CommandRequest&, const Args& args) {
  auto angles = args.record<std::vector<analysis::AngleIn>>("angles", analysis::read_angles);
  double start = args.number("start");
  double end = args.number("end");
  auto faces = args.opt_record<std::vector<std::vector<analysis::FaceSample>>>("faces", analysis::read_faces);
  if (too_long(start, end)) return std::unexpected(analysis::kRangeTooLong);
  auto folder = media::waveform_cache_dir();
  if (!folder) return std::unexpected(folder.error());
  return guarded("Something went wrong while choosing cameras (", [&]() -> CommandResult {
    // The faces are optional; when they are left out, value_type names the list type inside the
    // optional and an empty list of it is passed instead.
    auto switches = analysis::choose_switches(*folder, angles, start, end, faces.value_or(decltype(faces)::value_type{}));
    if (!switches) return std::unexpected(switches.error());
    Json out = Json::array();
    // A switch at 2.5 to angle 1 becomes an object with t 2.5 and angle 1.
    for (const auto& s : *switches) out.push_back(Json{{"t", s.t}, {"angle", s.angle}});
    return out;
  });
}

CommandResult multicam_align(const CommandRequest&, const Args& args) {
  auto angles = args.record<std::vector<analysis::AngleIn>>("angles", analysis::read_angles);
  // Lining up needs a second recording to compare with the first, and four is the upper limit: 1
  // or 5 angles are refused, 2 and 4 pass. There is no range to check here, as the command takes
  // no start or end.
  if (angles.size() < 2 || angles.size() > 4) return std::unexpected(analysis::kPickAngles);
  auto folder = media::waveform_cache_dir();
  if (!folder) return std::unexpected(folder.error());
  return guarded("Something went wrong while lining up the cameras (", [&]() -> CommandResult {
    auto offsets = analysis::align_angles(*folder, angles);
    if (!offsets) return std::unexpected(offsets.error());
    Json out = Json::array();
    // Entries keep the order of the offsets from align_angles, and each carries its confidence so
    // the page can judge the shift.
    for (const auto& o : *offsets) out.push_back(Json{{"offset", o.offset}, {"confidence", o.confidence}});
    return out;
  });
}

const ipc::CommandRegistration registration{
    {"multicam_levels", multicam_levels},
    {"multicam_switches", multicam_switches},
    {"multicam_align", multicam_align},
};

}  // namespace
}  // namespace kavra::commands
