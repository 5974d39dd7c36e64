// Picture commands of one frame: a still saved as a PNG, and the scopes.
#include "app/paths.hpp"
#include "colour/scopes.hpp"
#include "colour/still.hpp"
#include "commands/blocking.hpp"
#include "util/utf8.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Answers two questions about one moment of a media file: the frame as a saved picture, and its
// scopes as JSON. The still needs the cache folder, so that is found before the frame is grabbed,
// and the reply is a path and not the picture itself.
CommandResult render_still(const CommandRequest&, const Args& args) {
  std::string path = args.string("path");
  double time = args.number("time");
  auto cache = paths::app_cache_dir();
  if (!cache) return std::unexpected(paths::cache_dir_error(cache.error()) + ".");
  return guarded("Something went wrong while grabbing the frame (", [&]() -> CommandResult {
    auto png = colour::grab_still(path, time, *cache / "stills");
    if (!png) return std::unexpected(png.error());
    return Json(lossy_utf8(png->string()));
  });
}

// Takes the same path and time as the still but needs no folder, as the measurements travel in the
// reply.
CommandResult frame_scopes(const CommandRequest&, const Args& args) {
  std::string path = args.string("path");
  double time = args.number("time");
  return guarded("Something went wrong (", [&]() -> CommandResult {
    auto scopes = colour::compute_scopes(path, time);
    if (!scopes) return std::unexpected(scopes.error());
    return colour::frame_scopes_to_json(*scopes);
  });
}

const ipc::CommandRegistration registration{{"render_still", render_still}, {"frame_scopes", frame_scopes}};

}  // namespace
}  // namespace kavra::commands
