// Performance commands: the settings with their effective values, and the
// hardware facts the settings panel and the support report show.
#include "ipc/dispatcher.hpp"
#include "perf/effective.hpp"
#include "perf/hardware.hpp"
#include "perf/perf_config.hpp"

namespace kavra::commands {
namespace {

using ipc::Args;
using ipc::CommandRequest;
using ipc::CommandResult;

CommandResult perf_config(const CommandRequest&, const Args&) {
  return perf::effective_perf(perf::perf_snapshot());
}

CommandResult set_perf_config(const CommandRequest&, const Args& args) {
  auto config = args.record<perf::PerfConfig>("config", perf::perf_config_from_json);
  if (auto saved = perf::save_perf_config(config); !saved) return std::unexpected(saved.error());
  return perf::effective_perf(config);
}

// Runs on a worker thread (async), so the first, slow enumeration never holds
// up the window.
CommandResult hardware_info(const CommandRequest&, const Args&) {
  return perf::to_json(perf::hardware_snapshot());
}

const ipc::CommandRegistration registration{
    {"perf_config", perf_config},
    {"set_perf_config", set_perf_config},
    {"hardware_info", hardware_info},
};

}  // namespace
}  // namespace kavra::commands
