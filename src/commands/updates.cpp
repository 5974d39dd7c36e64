// Update commands: is a release offered, and install it then restart.
#include "app/paths.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/shell.hpp"
#include "updates/updater.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

// Tells the page whether a release is offered, and installs one on request. Both commands set up
// an updater from the same configuration and the running version, then check for an offer.
// Installing makes its own check and does not reuse an earlier answer, so the offer may differ
// from the one the page showed.
Json status_json(bool configured, const std::optional<updates::Offer>& offer) {
  Json out = Json::object();
  out["configured"] = configured;
  out["version"] = offer ? Json(offer->version) : Json();
  // Null covers two cases: no offer at all, or an offer that came without notes.
  out["notes"] = offer && offer->notes ? Json(*offer->notes) : Json();
  bool rollback = false;
  if (offer && offer->raw.is_object()) {
    auto it = offer->raw.find("rollback");
    // The type is tested before the value is read, as reading a non-boolean as bool would throw.
    // Only a real true counts: 1 or "true" gives false.
    rollback = it != offer->raw.end() && it->is_boolean() && it->get<bool>();
  }
  out["rollback"] = rollback;
  return out;
}

CommandResult check_for_update(const CommandRequest&, const Args&) {
  Json config = updates::updater_config();
  if (!updates::usable_pubkey(config)) return status_json(false, std::nullopt);
  auto updater = updates::Updater::setup(config, paths::kVersion);
  if (!updater) return std::unexpected(updater.error());
  auto offer = updater->check();
  if (!offer) return std::unexpected("We couldn't check for updates (" + offer.error() + ").");
  // The offer may be empty here, which reads as configured with a null version: up to date, not an
  // error.
  return status_json(true, *offer);
}

CommandResult install_update(const CommandRequest&, const Args&) {
  auto updater = updates::Updater::setup(updates::updater_config(), paths::kVersion);
  if (!updater) return std::unexpected(updater.error());
  auto offer = updater->check();
  if (!offer) return std::unexpected("We couldn't check for updates (" + offer.error() + ").");
  // Nothing on offer is a quiet null, and no restart is requested.
  if (!*offer) return Json();
  auto cache = paths::app_cache_dir();
  if (!cache) return std::unexpected("The update didn't install (" + cache.error() + ").");
  std::filesystem::path target = updates::installed_executable();
  if (target.empty()) return std::unexpected(std::string("The update didn't install (this program's file can't be found)."));
  auto installed = updater->download_and_install(**offer, *cache / "updates", target);
  if (!installed) return std::unexpected("The update didn't install (" + installed.error() + ").");
  // The new executable starts once the event loop has ended.
  updates::request_restart(target);
  // The restart is requested before quitting, so it is already recorded when the loop ends.
  if (auto* shell = shell::current()) shell->quit(0);
  return Json();
}

const ipc::CommandRegistration registration{
    {"check_for_update", check_for_update},
    {"install_update", install_update},
};

}  // namespace
}  // namespace kavra::commands
