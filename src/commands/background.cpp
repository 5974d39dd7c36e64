// Background removal and replacement commands: start and stop a render, list
// and download the person finder.
#include "background/job.hpp"
#include "commands/blocking.hpp"
#include "commands/model_download.hpp"
#include "ipc/dispatcher.hpp"
#include "media/ffmpeg_tool.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;
namespace bg = kavra::background;

// Answers with the job's id, not with a finished render; the caller keeps that id to name the job
// in cancel_background.
CommandResult render_background(const CommandRequest&, const Args& args) {
  std::string path = args.absolute_path("path", media::kMissingFile);
  double in_point = args.number("inPoint");
  // A missing out point stays an empty optional, so the job can tell it from a real 0. The mode is
  // required, while the options may be left out in the same way.
  std::optional<double> out_point = args.opt_number("outPoint");
  auto mode = args.record<bg::BackgroundMode>("mode", bg::mode_from_json);
  auto options = args.opt_record<bg::Options>("options", bg::options_from_json);
  auto id = bg::start_background_job(path, in_point, out_point, mode, options);
  if (!id) return std::unexpected(id.error());
  return *id;
}

CommandResult cancel_background(const CommandRequest&, const Args& args) {
  bg::cancel_background_job(args.string("jobId"));
  return nullptr;
}

CommandResult background_models(const CommandRequest&, const Args&) {
  auto folder = bg::background_models_dir();
  if (!folder) return std::unexpected(folder.error());
  // The catalogue helpers work on a list, so the single person finder row is wrapped in one.
  return setup_models::model_catalogue_reply(setup_models::model_catalogue_status(*folder, {bg::person_finder_row()}));
}

CommandResult download_background_model(const CommandRequest&, const Args& args) {
  std::string id = args.string("id");
  auto folder = bg::background_models_dir();
  if (!folder) return std::unexpected(folder.error());
  return guarded("Something went wrong while downloading (", [&]() -> CommandResult {
    // The row comes from the same function that background_models lists, so an id shown there is
    // accepted here. It is fetched inside guarded, so an exception from it also gets the download
    // wording.
    const setup_models::ModelEntry row = bg::person_finder_row();
    // Checked before any download starts, but after the folder: if both are wrong, the caller
    // hears about the folder.
    if (id != row.id) return std::unexpected("We don't know the AI pack \"" + id + "\".");
    return download_catalogue_model(row, *folder, "background://download");
  });
}

const ipc::CommandRegistration registration{
    {"render_background", render_background},
    {"cancel_background", cancel_background},
    {"background_models", background_models},
    {"download_background_model", download_background_model},
};

}  // namespace
}  // namespace kavra::commands
