// Speaker analysis commands: start, cancel and look up analyses, and list and
// download the analysis's AI packs.
#include "commands/blocking.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "media/ffmpeg_tool.hpp"
#include "reframe/analyze.hpp"
#include "reframe/packs.hpp"
#include "setup_models/catalog.hpp"
#include "setup_models/download.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;
namespace rf = kavra::reframe;

CommandResult analyze_reframe(const CommandRequest&, const Args& args) {
  std::string path = args.absolute_path("path", media::kMissingFile);
  double in_point = args.number("inPoint");
  std::optional<double> out_point = args.opt_number("outPoint");
  auto id = rf::start_reframe_analysis(path, in_point, out_point);
  if (!id) return std::unexpected(id.error());
  return *id;
}

CommandResult cancel_reframe(const CommandRequest&, const Args& args) {
  rf::cancel_reframe_job(args.string("jobId"));
  return nullptr;
}

CommandResult reframe_cached(const CommandRequest&, const Args& args) {
  std::string path = args.absolute_path("path", media::kMissingFile);
  double in_point = args.number("inPoint");
  double out_point = args.number("outPoint");
  auto found = rf::cached_reframe_analysis(path, in_point, out_point);
  if (!found) return std::unexpected(found.error());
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
    const setup_models::ModelEntry* row = nullptr;
    for (const auto& r : setup_models::reframe_packs())
      if (r.id == id) row = &r;
    if (!row) return std::unexpected("We don't know the AI pack \"" + id + "\".");
    std::atomic<bool> never_paused{false};
    int64_t last = -1;
    auto progress = [&](uint64_t held) {
      int64_t percent = row->size ? static_cast<int64_t>(held * 100 / row->size) : 0;
      if (percent <= last) return;
      last = percent;
      Json payload = Json::object();
      payload["id"] = row->id;
      payload["percent"] = percent;
      events::emit("reframe://download", payload);
    };
    // A second call for the same pack waits for the first inside the downloader.
    auto done = setup_models::download_model_file({setup_models::mirror_url(row->url), row->url}, row->sha256,
                                                  row->size, *folder / row->file, never_paused, progress);
    if (done) return nullptr;
    if (done.error().message.empty())
      return std::unexpected(
          "We couldn't connect to download this. Check your internet connection; if it works in your browser, "
          "allow Kavra in your firewall or antivirus.");
    return std::unexpected(done.error().message);
  });
}

const ipc::CommandRegistration registration{
    {"analyze_reframe", analyze_reframe},
    {"cancel_reframe", cancel_reframe},
    {"reframe_cached", reframe_cached},
    {"reframe_models", reframe_models},
    {"download_reframe_model", download_reframe_model},
};

}  // namespace
}  // namespace kavra::commands
