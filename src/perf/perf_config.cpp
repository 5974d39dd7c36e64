/*
 * Keeps one process-wide record of performance settings in memory and mirrors it to
 * performance.json. Start-up loading remembers the file's path and fills the record; readers take
 * a copy under a shared lock. Both ways of saving pass through one helper that writes the file
 * first and publishes to memory only after that succeeds. One mutex orders whole saves, while two
 * briefly held locks guard the record and the path, so readers don't wait for the disk. Until a
 * path is known, saves change memory only.
 */
#include "perf/perf_config.hpp"

#include <mutex>
#include <shared_mutex>

#include "util/atomic_write.hpp"

namespace kavra::perf {

namespace jr = json_read;
namespace fs = std::filesystem;

namespace {
std::shared_mutex settings_lock;  // PERF_SETTINGS
// Empty until the first load or save; perf_snapshot() then hands out the defaults.
std::optional<PerfConfig> settings;
std::shared_mutex path_lock;  // PERF_SETTINGS_PATH; never held together with settings_lock
std::optional<fs::path> settings_path;
std::mutex save_lock;  // one save at a time, read-modify-write included
}  // namespace

const char* to_text(GpuMode m) { return m == GpuMode::Off ? "off" : "auto"; }
const char* to_text(PerfLevel l) {
  switch (l) {
    case PerfLevel::Quiet: return "quiet";
    case PerfLevel::Fast: return "fast";
    default: return "balanced";
  }
}

// Fields are filled into a local record, so an error part-way leaves nothing half applied:
// {"gpu":"off","level":"loud"} fails at `level` and the "off" already read is dropped with it.
std::expected<PerfConfig, std::string> perf_config_from_json(const Json& v) {
  if (!v.is_object()) return std::unexpected(jr::invalid_type(v, "struct PerfConfig"));
  PerfConfig c;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    const Json& value = it.value();
    if (key == "gpu") {
      auto s = jr::as_string(value);
      if (!s) return std::unexpected(s.error());
      if (*s == "auto") c.gpu = GpuMode::Auto;
      else if (*s == "off") c.gpu = GpuMode::Off;
      else return std::unexpected(jr::unknown_variant(*s, {"auto", "off"}));
    } else if (key == "gpuIndex") {
      // Null means the same as a missing key, no pinned adapter, whereas 0 is a real choice: the
      // adapter at position 0.
      if (value.is_null()) c.gpuIndex.reset();
      else if (auto n = jr::as_u32(value)) c.gpuIndex = *n;
      else return std::unexpected(n.error());
    } else if (key == "level") {
      auto s = jr::as_string(value);
      if (!s) return std::unexpected(s.error());
      if (*s == "quiet") c.level = PerfLevel::Quiet;
      else if (*s == "balanced") c.level = PerfLevel::Balanced;
      else if (*s == "fast") c.level = PerfLevel::Fast;
      else return std::unexpected(jr::unknown_variant(*s, {"quiet", "balanced", "fast"}));
    } else if (key == "memoryMb") {
      if (value.is_null()) c.memoryMb.reset();
      else if (auto n = jr::as_u64(value)) c.memoryMb = *n;
      else return std::unexpected(n.error());
    } else if (key == "reserveThreads") {
      auto n = jr::as_u32(value);
      if (!n) return std::unexpected(n.error());
      c.reserveThreads = *n;
    } else if (key == "pauseOnBattery") {
      if (value.is_null()) c.pauseOnBattery.reset();
      else if (auto b = jr::as_bool(value)) c.pauseOnBattery = *b;
      else return std::unexpected(b.error());
    } else if (key == "encoderOrder") {
      auto list = jr::as_string_list(value);
      if (!list) return std::unexpected(list.error());
      c.encoderOrder = std::move(*list);
    }
  }
  return c;
}

std::expected<PerfConfig, std::string> parse_perf_config(std::string_view bytes) {
  auto value = jr::parse_strict(bytes);
  if (!value) return std::unexpected(value.error());
  return perf_config_from_json(*value);
}

// Unset optionals are written as null, not left out, and perf_config_from_json() turns null back
// into unset, so a saved record reads back equal.
Json perf_config_to_json(const PerfConfig& c) {
  Json j = Json::object();
  j["gpu"] = to_text(c.gpu);
  j["gpuIndex"] = c.gpuIndex ? Json(*c.gpuIndex) : Json(nullptr);
  j["level"] = to_text(c.level);
  j["memoryMb"] = c.memoryMb ? Json(*c.memoryMb) : Json(nullptr);
  j["reserveThreads"] = c.reserveThreads;
  j["pauseOnBattery"] = c.pauseOnBattery ? Json(*c.pauseOnBattery) : Json(nullptr);
  j["encoderOrder"] = c.encoderOrder;
  return j;
}

std::string serialize_perf_config(const PerfConfig& c) {
  // dump(2) writes an empty list as "[]" and one entry per line otherwise,
  // which is the file's layout.
  return perf_config_to_json(c).dump(2);
}

void load_perf_config(const std::optional<fs::path>& data_dir) {
  if (!data_dir) return;
  fs::path path = *data_dir / "performance.json";
  PerfConfig config;
  // A missing, unreadable or invalid file leaves `config` at its defaults. The path is remembered
  // all the same, so the next save creates or replaces the file.
  if (auto bytes = read_file(path)) {
    if (auto parsed = parse_perf_config(*bytes)) config = *parsed;
  }
  {
    // The inner scope releases path_lock before settings_lock is taken, which keeps the rule that
    // the two are never held together.
    std::unique_lock guard(path_lock);
    settings_path = path;
  }
  std::unique_lock guard(settings_lock);
  settings = config;
}

PerfConfig perf_snapshot() {
  std::shared_lock guard(settings_lock);
  return settings ? *settings : PerfConfig{};
}

namespace {
// The caller must hold save_lock. Otherwise two saves could write the file in one order and
// publish to memory in the other, leaving the two different.
std::expected<void, std::string> save_locked(const PerfConfig& config) {
  std::optional<fs::path> path;
  {
    std::shared_lock guard(path_lock);
    // Copied out so that path_lock isn't held during the disk write below.
    path = settings_path;
  }
  if (path) {
    std::error_code ec;
    // The result isn't checked here: if the folder can't be made, the write that follows fails and
    // supplies the reason.
    fs::create_directories(path->parent_path(), ec);
    auto written = atomic_write(*path, serialize_perf_config(config));
    // Leaving here keeps the old settings in memory, so a failed save changes nothing for running
    // readers.
    if (!written) return std::unexpected("We couldn't save the performance settings (" + written.error() + ").");
  }
  std::unique_lock guard(settings_lock);
  settings = config;
  return {};
}
}  // namespace

std::expected<void, std::string> save_perf_config(const PerfConfig& config) {
  std::lock_guard guard(save_lock);
  return save_locked(config);
}

std::expected<PerfConfig, std::string> update_perf_config(const std::function<void(PerfConfig&)>& change) {
  std::lock_guard guard(save_lock);
  PerfConfig config = perf_snapshot();
  // `change` works on a copy with only save_lock held. It may call perf_snapshot(), but not
  // save_perf_config() or update_perf_config(), because save_lock isn't recursive. If it throws,
  // nothing is saved.
  change(config);
  auto saved = save_locked(config);
  if (!saved) return std::unexpected(saved.error());
  return config;
}

void reset_perf_config_for_tests() {
  // Waits for a running save, which could otherwise put its settings back after the reset.
  std::lock_guard guard(save_lock);
  {
    std::unique_lock g(path_lock);
    settings_path.reset();
  }
  std::unique_lock g(settings_lock);
  settings.reset();
}

}  // namespace kavra::perf
