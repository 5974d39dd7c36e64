#pragma once
// The body of a single-model download command: one catalogue row fetched from
// the mirror, then its upstream address, into a model folder, with a
// "{topic}" event {id, percent} each time the whole percent rises.
#include <atomic>
#include <filesystem>
#include <string>

#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "setup_models/catalog.hpp"
#include "setup_models/download.hpp"

namespace kavra::commands {

inline ipc::CommandResult download_catalogue_model(const setup_models::ModelEntry& row,
                                                   const std::filesystem::path& folder, const std::string& topic) {
  std::atomic<bool> never_paused{false};
  int64_t last = -1;
  auto progress = [&](uint64_t held) {
    int64_t percent = row.size ? static_cast<int64_t>(held * 100 / row.size) : 0;
    if (percent <= last) return;
    last = percent;
    Json payload = Json::object();
    payload["id"] = row.id;
    payload["percent"] = percent;
    events::emit(topic, payload);
  };
  // A second call for the same file waits for the first inside the downloader.
  auto done = setup_models::download_model_file({setup_models::mirror_url(row.url), row.url}, row.sha256, row.size,
                                                folder / row.file, never_paused, progress);
  if (done) return nullptr;
  if (done.error().message.empty())
    return std::unexpected(
        "We couldn't connect to download this. Check your internet connection; if it works in your browser, "
        "allow Kavra in your firewall or antivirus.");
  return std::unexpected(done.error().message);
}

}  // namespace kavra::commands
