// Output window commands: open it full screen on a monitor, close it.
#include "ipc/dispatcher.hpp"
#include "output/output_window.hpp"
#include "shell/shell.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Opens the output window at a given position and size, or closes it, using the shell that is
// current at the time of the call. The position is signed because a monitor left of or above the
// main one has negative coordinates. Opening can return an error, while closing answers null.
CommandResult open_output(const CommandRequest&, const Args& args) {
  output::OutputTarget target{args.i32("x"), args.i32("y"), args.u32("w"), args.u32("h")};
  if (auto opened = output::open_output_window(shell::current(), target); !opened) return std::unexpected(opened.error());
  return Json();
}

CommandResult close_output(const CommandRequest&, const Args&) {
  output::close_output_window(shell::current());
  return Json();
}

const ipc::CommandRegistration registration{
    {"open_output", open_output},
    {"close_output", close_output},
};

}  // namespace
}  // namespace kavra::commands
