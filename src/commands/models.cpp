// AI pack setup commands: the state of the first-run downloads, starting them
// and pausing them.
#include "ipc/dispatcher.hpp"
#include "setup_models/setup_run.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Reports, starts and pauses the set-up downloads. The status and start commands both pass their
// result through answer, so the page gets the same JSON shape or plain error text from either.
// Pausing answers null, so the page has to ask for the status to see its effect.
CommandResult answer(const std::expected<setup_models::ModelsSetupStatus, std::string>& status) {
  if (!status) return std::unexpected(status.error());
  return setup_models::to_json(*status);
}

CommandResult models_setup_status(const CommandRequest&, const Args&) {
  return answer(setup_models::current_setup_status());
}

CommandResult models_setup_start(const CommandRequest&, const Args&) {
  return answer(setup_models::models_setup_start());
}

CommandResult models_setup_pause(const CommandRequest&, const Args& args) {
  // The flag is passed on as given, so one command carries both true and false.
  setup_models::models_setup_pause(args.boolean("paused"));
  return Json(nullptr);
}

const ipc::CommandRegistration registration{
    {"models_setup_status", models_setup_status},
    {"models_setup_start", models_setup_start},
    {"models_setup_pause", models_setup_pause},
};

}  // namespace
}  // namespace kavra::commands
