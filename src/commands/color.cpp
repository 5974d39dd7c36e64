// Colour commands: importing a user's .cube colour file and "Auto fix".
#include "app/paths.hpp"
#include "colour/auto_colour.hpp"
#include "colour/lut.hpp"
#include "commands/blocking.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Reads the arguments of two colour commands, hands them to the colour code and turns its answer
// into JSON. Both handlers do the work in a lambda given to guarded, along with the opening words
// of a failure message, and return the colour code's own error text unchanged. The registration at
// the end ties each command name to its handler.
CommandResult import_lut(const CommandRequest&, const Args& args) {
  std::string path = args.string("path");
  auto data = paths::app_data_dir();
  // The data folder is looked up before the guarded work, so a failure here is reported in its own
  // words and no parsing starts.
  if (!data) return std::unexpected(paths::data_dir_error(data.error()) + ".");
  return guarded("Something went wrong while importing the colour file (", [&]() -> CommandResult {
    auto info = colour::parse_cube_lut(path, *data / "luts");
    if (!info) return std::unexpected(info.error());
    return colour::lut_info_to_json(*info);
  });
}

CommandResult auto_color(const CommandRequest&, const Args& args) {
  std::string path = args.string("path");
  double in_point = args.number("inPoint");
  double out_point = args.number("outPoint");
  return guarded("Something went wrong while checking the colours (", [&]() -> CommandResult {
    auto look = colour::auto_color_params(path, in_point, out_point);
    if (!look) return std::unexpected(look.error());
    return colour::look_params_to_json(*look);
  });
}

const ipc::CommandRegistration registration{{"import_lut", import_lut}, {"auto_color", auto_color}};

}  // namespace
}  // namespace kavra::commands
