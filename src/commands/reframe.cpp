// Speaker analysis commands: start, cancel and look up analyses, list and
// download the analysis's AI packs, plan crop paths, measure face shares and
// follow a boxed object.
#include "commands/blocking.hpp"
#include "commands/model_download.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "media/ffmpeg_tool.hpp"
#include "reframe/analyze.hpp"
#include "reframe/follow.hpp"
#include "reframe/packs.hpp"
#include "reframe/planner.hpp"
#include "reframe/presence.hpp"
#include "setup_models/catalog.hpp"
#include "setup_models/download.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;
namespace rf = kavra::reframe;

// Passes speaker analysis requests from the page to the reframe code and turns the results into
// JSON. Arguments are read before any work begins, so a malformed request ends early. An analysis
// is started here and answered with an id, and a stored one can be looked up later by path and
// range. Crop planning refers to an analysis by its id, while face shares and object following
// work straight from the media file and report percentages as events while they run.
CommandResult analyze_reframe(const CommandRequest&, const Args& args) {
  std::string path = args.absolute_path("path", media::kMissingFile);
  double in_point = args.number("inPoint");
  std::optional<double> out_point = args.opt_number("outPoint");
  auto id = rf::start_reframe_analysis(path, in_point, out_point);
  if (!id) return std::unexpected(id.error());
  return *id;
}

// The reply is null whatever the job id was, so it does not tell the caller whether anything was
// still running.
CommandResult cancel_reframe(const CommandRequest&, const Args& args) {
  rf::cancel_reframe_job(args.string("jobId"));
  return nullptr;
}

CommandResult reframe_cached(const CommandRequest&, const Args& args) {
  std::string path = args.absolute_path("path", media::kMissingFile);
  double in_point = args.number("inPoint");
  // The end is required here, whereas starting an analysis accepts a missing one. A caller that
  // started without an end must supply a number for the lookup.
  double out_point = args.number("outPoint");
  auto found = rf::cached_reframe_analysis(path, in_point, out_point);
  if (!found) return std::unexpected(found.error());
  // There are two layers to unwrap: the outer one holds an error, the inner one is empty when
  // nothing is stored for this range. The second case is a normal null reply, not a failure.
  if (!*found) return nullptr;
  return rf::analysis_to_json(**found);
}

CommandResult reframe_models(const CommandRequest&, const Args&) {
  auto folder = rf::reframe_models_dir();
  if (!folder) return std::unexpected(folder.error());
  return setup_models::model_catalogue_reply(
      setup_models::model_catalogue_status(*folder, setup_models::reframe_packs()));
}

CommandResult download_reframe_model(const CommandRequest&, const Args& args) {
  std::string id = args.string("id");
  auto folder = rf::reframe_models_dir();
  if (!folder) return std::unexpected(folder.error());
  return guarded("Something went wrong while downloading (", [&]() -> CommandResult {
    // The pointer refers into the pack list after the loop has ended, so reframe_packs() has to
    // return storage that outlives the loop. It stays null when no id matches, which is refused
    // before any download starts.
    const setup_models::ModelEntry* row = nullptr;
    for (const auto& r : setup_models::reframe_packs())
      if (r.id == id) row = &r;
    if (!row) return std::unexpected("We don't know the AI pack \"" + id + "\".");
    return download_catalogue_model(*row, *folder, "reframe://download");
  });
}

CommandResult plan_crop(const CommandRequest&, const Args& args) {
  std::string analysis_id = args.string("analysisId");
  std::string aspect = args.string("aspect");
  auto mode = args.record<rf::CropMode>("mode", rf::parse_crop_mode);
  // Missing options are not an error: the plan then uses a default-constructed PlanOptions.
  auto options = args.opt_record<rf::PlanOptions>("options", rf::plan_options_from_json).value_or(rf::PlanOptions{});
  auto plan = rf::plan_crop_path(analysis_id, aspect, mode, options);
  if (!plan) return std::unexpected(plan.error());
  return rf::write_crop_plan(*plan);
}

// Reads a list of two-number arrays. For example [[0, 2.5], [4, 6]] gives two spans, [[1]] is
// refused because its item has one element, and [] gives an empty list. The first bad item ends
// the reading with its error, so a partial list is never returned.
std::expected<std::vector<rf::TimeSpan>, std::string> spans_from_json(const Json& value) {
  if (!value.is_array()) return std::unexpected(json_read::invalid_type(value, "a sequence"));
  std::vector<rf::TimeSpan> spans;
  for (const auto& item : value) {
    if (!item.is_array() || item.size() != 2)
      return std::unexpected(json_read::invalid_type(item, "a [start, end] pair"));
    auto a = json_read::as_finite_f64(item[0]);
    if (!a) return std::unexpected(a.error());
    auto b = json_read::as_finite_f64(item[1]);
    if (!b) return std::unexpected(b.error());
    spans.emplace_back(*a, *b);
  }
  return spans;
}

CommandResult face_presence(const CommandRequest&, const Args& args) {
  std::string path = args.absolute_path("path", media::kMissingFile);
  auto spans = args.record<std::vector<rf::TimeSpan>>("spans", spans_from_json);
  auto models = rf::reframe_models_dir();
  if (!models) return std::unexpected(models.error());
  return guarded("Something went wrong while looking for faces (", [&]() -> CommandResult {
    // The shares come back in one reply at the end; the callback only carries the percentage, and
    // the event does not name the file it belongs to.
    auto shares = rf::face_presence(*models, path, spans, [](double percent) {
      events::emit("faces://progress", Json{{"percent", percent}});
    });
    if (!shares) return std::unexpected(shares.error());
    return Json(*shares);
  });
}

CommandResult track_object(const CommandRequest&, const Args& args) {
  std::string path = args.absolute_path("path", media::kMissingFile);
  double from = args.number("from");
  double to = args.number("to");
  uint32_t width = args.u32("width");
  uint32_t height = args.u32("height");
  // The rectangle is read along with a width and height, and all three are passed on unchanged, so
  // this command does no scaling of its own.
  auto rect = args.record<rf::Rect>("rect", rf::follow_rect_from_json);
  return guarded("Something went wrong while following the object (", [&]() -> CommandResult {
    auto boxes = rf::track_object(path, from, to, width, height, rect, [](int percent) {
      events::emit("reframe://track", Json{{"percent", percent}});
    });
    if (!boxes) return std::unexpected(boxes.error());
    // Starting from an explicit array makes an empty result read as [] and not as null.
    Json out = Json::array();
    for (const auto& b : *boxes)
      out.push_back(Json{{"t", b.t}, {"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}, {"score", rf::f32_json(b.score)}});
    return out;
  });
}

const ipc::CommandRegistration registration{
    {"analyze_reframe", analyze_reframe},
    {"cancel_reframe", cancel_reframe},
    {"reframe_cached", reframe_cached},
    {"reframe_models", reframe_models},
    {"download_reframe_model", download_reframe_model},
    {"plan_crop", plan_crop},
    {"face_presence", face_presence},
    {"track_object", track_object},
};

}  // namespace
}  // namespace kavra::commands
