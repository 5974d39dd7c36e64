// System commands: free disk space, the app data folder, and shutting the
// computer down after an export (and taking that back).
#include "app/computer.hpp"
#include "app/paths.hpp"
#include "ipc/dispatcher.hpp"
#include "util/utf8.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Answers small questions about the computer and asks it to shut down or not to. The two lookups
// treat a failure as "not known" and answer null, whereas the shutdown pair returns an error with
// the reason. A page must therefore test for null in the first case and handle a failed call in
// the second.
CommandResult disk_space(const CommandRequest&, const Args& args) {
  auto figures = app::disk_space(args.path("path"));
  // Null stands for figures that couldn't be read, which keeps them apart from a disk with 0 bytes
  // free.
  if (!figures) return Json(nullptr);
  Json out = Json::object();
  out["freeBytes"] = figures->freeBytes;
  out["totalBytes"] = figures->totalBytes;
  return out;
}

CommandResult schedule_shutdown(const CommandRequest&, const Args&) {
  auto done = app::schedule_shutdown();
  if (!done) return std::unexpected("We couldn't schedule the shutdown (" + done.error() + ").");
  return Json(nullptr);
}

CommandResult cancel_shutdown(const CommandRequest&, const Args&) {
  // On success this answers the same null as scheduling does.
  auto done = app::cancel_shutdown();
  if (!done) return std::unexpected("We couldn't cancel the shutdown (" + done.error() + ").");
  return Json(nullptr);
}

CommandResult app_data_path(const CommandRequest&, const Args&) {
  auto dir = paths::app_data_dir();
  if (!dir) return Json(nullptr);
  return Json(lossy_utf8(dir->string()));
}

const ipc::CommandRegistration registration{
    {"disk_space", disk_space},
    {"schedule_shutdown", schedule_shutdown},
    {"cancel_shutdown", cancel_shutdown},
    {"app_data_path", app_data_path},
};

}  // namespace
}  // namespace kavra::commands
