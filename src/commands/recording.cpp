// Screen recording commands: start and stop a recording, the stop shortcut,
// and what can be recorded.
#include <thread>

#include "commands/blocking.hpp"
#include "ipc/dispatcher.hpp"
#include "recording/devices.hpp"
#include "recording/monitor.hpp"
#include "recording/session.hpp"
#include "shell/shell.hpp"
#include "util/thread_pool.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Starts and stops a recording and tells the page what can be recorded. Starting reads its options
// first and then answers with the outcome of the start itself, while stopping only hands the
// finish to the background and answers at once. The shortcut is a constant and the device list is
// gathered anew on each call.
CommandResult start_recording(const CommandRequest&, const Args& args) {
  auto options = args.record<recording::RecordOptions>("options", recording::record_options_from_json);
  return guarded("Something went wrong while starting the recording (", [&]() -> CommandResult {
    if (auto started = recording::start_recording(shell::current(), options); !started)
      return std::unexpected(started.error());
    return Json();
  });
}

// The null reply means the stop was handed over, not that a file exists. The shell is looked up
// inside the job, so it is the one current when the job runs.
CommandResult stop_recording(const CommandRequest&, const Args&) {
  // The outcome arrives as recording://done or recording://error.
  run_in_background([] { recording::finish_recording(shell::current()); });
  return Json();
}

CommandResult recording_shortcut(const CommandRequest&, const Args&) { return Json(recording::kStopShortcut); }

CommandResult recording_devices(const CommandRequest&, const Args&) {
  return guarded("Something went wrong while listing what can be recorded (", [&]() -> CommandResult {
    return recording::devices_to_json(recording::list_capture_devices(recording::primary_monitor_rect(shell::current())));
  });
}

// A namespace-scope object, so its construction at start-up ties the names to their handlers.
const ipc::CommandRegistration registration{
    {"start_recording", start_recording},
    {"stop_recording", stop_recording},
    {"recording_shortcut", recording_shortcut},
    {"recording_devices", recording_devices},
};

}  // namespace
}  // namespace kavra::commands
