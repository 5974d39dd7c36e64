/*
 * Keeps the on-disk folders that receive graphics frames, and the hold counts that decide which of
 * them a new job may sweep away. graphics_dir has to run before graphics_frame for the same job,
 * because storing a frame does not create the folder. Job ids and frame names become path
 * components, so both pass a character check before the disk is touched. The sweep and
 * GraphicsFolderHold share one map under one mutex.
 */
#include "export/graphics_frames.hpp"

#include <fstream>
#include <map>
#include <mutex>

#include "app/paths.hpp"
#include "util/atomic_write.hpp"

namespace kavra::exporting {

namespace fs = std::filesystem;

namespace {
std::mutex holds_lock;
std::map<fs::path, int> holds;  // folder -> running exports reading it

// With no separators and no "..", an accepted text stays a single path component. The test below
// 128 keeps out bytes that isalnum may accept in some locales.
bool allowed_chars(std::string_view s, size_t max) {
  if (s.empty() || s.size() > max || s.find("..") != std::string_view::npos) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 128) && c != '-' && c != '.' &&
        c != '_')
      return false;
  return true;
}

std::string forward_slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}
}  // namespace

// "." would name the graphics folder itself.
bool valid_graphics_job_id(std::string_view id) { return allowed_chars(id, 40) && id != "."; }

bool valid_frame_name(std::string_view name) {
  return allowed_chars(name, 64) && name.size() >= 4 && name.ends_with(".png");
}

std::expected<fs::path, std::string> graphics_root() {
  auto cache = paths::app_cache_dir();
  if (!cache) return std::unexpected("No cache folder: " + cache.error());
  return *cache / "graphics";
}

std::expected<std::string, std::string> graphics_dir(std::string_view job) {
  if (!valid_graphics_job_id(job)) return std::unexpected("Bad graphics job id.");
  auto root = graphics_root();
  if (!root) return std::unexpected(root.error());
  fs::path folder = *root / std::string(job);
  {
    // Locked for the whole sweep, so no hold can be registered between the check of a folder and
    // its removal. A root that cannot be opened sets `ec` and skips the loop; create_directories
    // below makes it too.
    std::lock_guard guard(holds_lock);
    std::error_code ec;
    for (auto it = fs::directory_iterator(*root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code entry_ec;
      // Only real folders; a link is never followed out of the graphics folder.
      if (!it->is_directory(entry_ec) || it->is_symlink(entry_ec)) continue;
      // Paths are compared as spelled, so a hold must be keyed as root / name, the form the
      // iterator yields.
      if (holds.contains(it->path()) && it->path() != folder) continue;
      fs::remove_all(it->path(), entry_ec);
    }
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("Couldn't make the graphics folder: " + ec.message());
  return forward_slashes(folder.string());
}

std::expected<void, std::string> graphics_frame(std::string_view job, std::string_view name, std::string_view png) {
  if (!valid_graphics_job_id(job) || !valid_frame_name(name)) return std::unexpected("Bad graphics frame name.");
  if (png.size() < 4 || png.substr(0, 4) != std::string_view("\x89PNG", 4))
    return std::unexpected("Graphics frames must be PNG.");
  auto root = graphics_root();
  if (!root) return std::unexpected(root.error());
  fs::path folder = *root / std::string(job);
  std::error_code ec;
  // A late frame for a folder already swept fails here instead of bringing the folder back.
  if (!fs::is_directory(folder, ec)) return std::unexpected("Couldn't save a graphics frame: No such file or directory");
  auto written = atomic_write(folder / std::string(name), png);
  if (!written) return std::unexpected("Couldn't save a graphics frame: " + written.error());
  return {};
}

GraphicsFolderHold::GraphicsFolderHold(fs::path folder) : folder_(std::move(folder)) {
  std::lock_guard guard(holds_lock);
  ++holds[folder_];
}

GraphicsFolderHold::~GraphicsFolderHold() {
  std::lock_guard guard(holds_lock);
  // Two exports on one folder count 2, then 1, and the entry goes at 0, so `contains` in the sweep
  // means "held".
  if (--holds[folder_] <= 0) holds.erase(folder_);
}

}  // namespace kavra::exporting
