#pragma once
// The updater: asks the update endpoint whether a release is offered for this
// installation, downloads it (resuming a download that was cut short),
// verifies its minisign signature against the configured public key and
// replaces the running executable (or the AppImage that runs) atomically.
//
// Endpoint: GET on the configured address with {{target}}, {{arch}} and
// {{current_version}} filled in. 204, or an answer without "version", offers
// nothing. Otherwise a JSON object:
//   {"version": "0.2.0", "notes": "…", "url": "https://…/kavra-podcast",
//    "signature": "<minisign signature file, raw or base64>", "rollback": false}
// A newer version is offered; an older one only when "rollback" is true. The
// signature's trusted comment must carry "version:<the offered version>", and
// for an older version also "rollback:true", so neither a replayed old package
// nor a downgrade the publisher didn't sign can be installed.
//
// Only https addresses are used (plain http only to this machine).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace kavra::updates {

// The updater block of the application's configuration: built into this
// executable, or read from the JSON file named by KAVRA_UPDATER_CONFIG
// ({"endpoint": "…", "pubkey": "…"}) for staging and tests.
Json updater_config();
// The "pubkey" text when it is usable (not empty after trimming white space).
std::optional<std::string> usable_pubkey(const Json& config);

struct Offer {
  std::string version;
  std::optional<std::string> notes;
  Json raw;  // the endpoint's whole answer
  std::string url;
  std::string signature;
};

// -1, 0 or 1, comparing dotted version numbers part by part.
int compare_versions(const std::string& a, const std::string& b);

class Updater {
 public:
  // Fails with the reason the configuration can't be used.
  static std::expected<Updater, std::string> setup(const Json& config, std::string current_version);
  std::expected<std::optional<Offer>, std::string> check() const;
  // Downloads into `work_folder` (a partial file there is resumed), verifies,
  // and replaces `target` in one step. Fails with a short reason.
  std::expected<void, std::string> download_and_install(const Offer& offer, const std::filesystem::path& work_folder,
                                                        const std::filesystem::path& target) const;

 private:
  std::string endpoint_;
  std::string pubkey_;
  std::string current_;
};

// The file to replace: the AppImage that runs, else this executable.
std::filesystem::path installed_executable();

// Restarting: run() remembers how the program was started; after an install
// the command asks for a restart, and once the event loop has ended the
// program starts the new executable with the same arguments.
void remember_launch(int argc, char** argv);
void request_restart(const std::filesystem::path& executable);
// Replaces the process when a restart was asked for; returns otherwise.
void restart_if_requested();

}  // namespace kavra::updates
