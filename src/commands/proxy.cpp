// The proxy command: a light copy of a heavy source for smooth playback, with
// its progress sent to every window.
#include "app/paths.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "media/proxy.hpp"
#include "util/utf8.hpp"

namespace kavra::commands {
namespace {

ipc::CommandResult make_proxy(const ipc::CommandRequest&, const ipc::Args& args) {
  std::string path = args.string("path");
  double duration = args.number("durationSec");
  std::optional<std::string> hdr = args.opt_string("hdr");
  auto cache = paths::app_cache_dir();
  if (!cache) return std::unexpected(paths::cache_dir_error(cache.error()) + ".");
  std::expected<std::filesystem::path, std::string> made;
  try {
    made = media::make_proxy(*cache / "proxies", path, duration, hdr, [&](int percent) {
      events::emit("proxy://progress", Json{{"path", path}, {"percent", percent}});
    });
  } catch (const std::exception& e) {
    return std::unexpected("Something went wrong while making a preview copy (" + std::string(e.what()) + ").");
  }
  if (!made) return std::unexpected(made.error());
  return Json(lossy_utf8(made->string()));
}

const ipc::CommandRegistration registration{{"make_proxy", make_proxy}};

}  // namespace
}  // namespace kavra::commands
