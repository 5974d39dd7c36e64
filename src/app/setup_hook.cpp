/*
 * Sets the crash folder and version before installing the handlers, and skips a step whose folder
 * can't be resolved.
 */
#include "app/setup_hook.hpp"

#include "app/paths.hpp"
#include "crash/crash.hpp"
#include "perf/perf_config.hpp"

namespace kavra::app {

void setup_hook() {
  if (auto logs = paths::app_log_dir()) crash::set_crash_folder(*logs / "crashes");
  crash::set_app_version(paths::kVersion);
  crash::install_crash_handlers();
  auto data = paths::app_data_dir();
  if (!data) return;
  perf::load_perf_config(*data);
}

}  // namespace kavra::app
