// The built-in sounds command: renders the missing ones, answers all fourteen.
#include <filesystem>

#include "account/sounds.hpp"
#include "app/paths.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::commands {
namespace {

// Makes sure the sounds folder exists, has the library built in it and answers one JSON entry per
// sound. The folder must come first, as the builder is handed its path.
ipc::CommandResult sound_library(const ipc::CommandRequest&, const ipc::Args&) {
  auto data = paths::app_data_dir();
  if (!data) return std::unexpected("We couldn't find the app data folder (" + data.error() + ").");
  auto folder = *data / "sounds";
  std::error_code ec;
  // With the error code overload a failure lands in ec instead of being thrown, and a folder that
  // already exists is not an error.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("We couldn't create the sounds folder (" + ec.message() + ").");
  try {
    auto built = account::build_sound_library(folder);
    if (!built) return std::unexpected(built.error());
    Json out = Json::array();
    for (const auto& entry : *built) out.push_back(account::to_json(entry));
    return out;
  } catch (...) {
    return std::unexpected("We couldn't get the sound library ready. Try again.");
  }
}

const ipc::CommandRegistration registration{{"sound_library", sound_library}};

}  // namespace
}  // namespace kavra::commands
