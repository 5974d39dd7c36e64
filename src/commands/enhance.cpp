// The voice clean-up command: one range of a file's sound, cleaned into the cache.
#include "app/paths.hpp"
#include "commands/blocking.hpp"
#include "enhance/options.hpp"
#include "enhance/voice_clean.hpp"
#include "ipc/events.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// No job id: every listener sees every clean-up's progress.
void emit_enhance_progress(double percent, std::string_view stage) {
  // The payload holds its own copy of the stage text, so the caller's view only has to stay valid
  // during this call.
  events::emit("enhance://progress", Json{{"percent", percent}, {"stage", std::string(stage)}});
}

// Arguments come first, then the two folders, then the job, so a folder that can't be found ends
// the command before any clean-up starts.
CommandResult enhance_audio(const CommandRequest&, const Args& args) {
  std::string path = args.path("path");
  double in_point = args.number("inPoint");
  double out_point = args.number("outPoint");
  auto options = args.record<enhance::EnhanceOptions>("options", enhance::read_enhance_options);
  auto data = paths::app_data_dir();
  if (!data) return std::unexpected(paths::data_dir_error(data.error()) + ".");
  auto cache = paths::app_cache_dir();
  // The two folders have separate error texts, so the user can tell which one failed.
  if (!cache) return std::unexpected(paths::cache_dir_error(cache.error()) + ".");
  return guarded("Something went wrong while cleaning up the sound (", [&]() -> CommandResult {
    // Models are looked for below the data folder, while the cache folder is for the results. The
    // job reports progress by calling emit_enhance_progress, so events can reach the page before
    // this command has answered.
    auto done = enhance::enhance_audio_job(path, in_point, out_point, options, *data / "models" / "audio",
                                           *cache / "enhanced", emit_enhance_progress);
    if (!done) return std::unexpected(done.error());
    return enhance::enhance_result_to_json(*done);
  });
}

const ipc::CommandRegistration registration{{"enhance_audio", enhance_audio}};

}  // namespace
}  // namespace kavra::commands
