#pragma once
// The first-run AI pack setup: one background run that downloads every missing
// file of the setup catalogue, group by group, and reports on `models://setup`.
//
// The run never gives up on a file it can fetch: it waits out lost connections
// (10 s countdowns) and server failures (5, 15, 30, then 60 s), honours the
// user's pause, and ends in `done` once every file is on disk and verified. A
// file the catalogue gives no digest for can't be checked, so it is never
// fetched nor retried: the run skips it, fetches the rest and ends in
// `incomplete` instead, its note saying why, and the groups still missing a file
// left `waiting`. One run at a time. A file counts as on disk when it has its
// exact size and its digest was seen to match (the downloader remembers that),
// so a damaged file is fetched again.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "setup_models/catalog.hpp"
#include "setup_models/download.hpp"
#include "util/json.hpp"

namespace kavra::setup_models {

struct SetupItemStatus {
  std::string key;
  std::string state;  // waiting (also: left with a file that can't be installed), active, done
  uint64_t doneBytes = 0;
  uint64_t totalBytes = 0;
};

struct ModelsSetupStatus {
  std::vector<SetupItemStatus> items;
  uint64_t doneBytes = 0;
  uint64_t totalBytes = 0;
  double speedBps = 0;
  std::optional<double> etaSec;
  std::string phase;  // checking, downloading, paused, retrying, offline; final: done or incomplete
  std::optional<uint32_t> retryIn;
  std::optional<std::string> note;
};

Json to_json(const ModelsSetupStatus& status);

// What the files on disk show (part files not counted): phase checking or done.
ModelsSetupStatus disk_setup_status(const std::vector<SetupGroup>& groups);

// The run's latest event while a run exists, else the status from disk; fails
// with "We couldn't find the app data folder ({e})."
std::expected<ModelsSetupStatus, std::string> current_setup_status();
// Starts a run unless everything is on disk or a run exists; answers the
// status from before the run did anything.
std::expected<ModelsSetupStatus, std::string> models_setup_start();
// The user's pause; a run picks it up within one chunk or at its next check.
void models_setup_pause(bool paused);

// Where the run's files and clock come from. The defaults: the setup catalogue
// in the models folder, one-second countdown ticks, 500 ms pause checks and at
// most one progress event per 250 ms. Tests point it at a small catalogue.
struct SetupSource {
  std::function<std::expected<std::vector<SetupGroup>, std::string>()> groups;
  std::chrono::milliseconds tick{1000};
  std::chrono::milliseconds pause_wait{500};
  std::chrono::milliseconds event_gap{250};
  DownloadSettings download;
};
void set_setup_source_for_tests(std::optional<SetupSource> source);

}  // namespace kavra::setup_models
