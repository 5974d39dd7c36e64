/*
 * Resolves folders from the environment in layers: an XDG variable first, then a fixed place under
 * HOME. Data and cache folders add the application identifier to that base, and logs sit inside
 * the cache folder. The user's own folders come from the desktop's user-dirs.dirs file when it has
 * a usable entry. Only videos_dir creates anything; the others just return a path that may not
 * exist yet.
 */
#include "app/paths.hpp"

#include <cstdlib>
#include <fstream>

#include "util/subprocess.hpp"

namespace kavra::paths {

namespace fs = std::filesystem;

namespace {
std::expected<fs::path, std::string> home() {
  const char* h = std::getenv("HOME");
  // An empty HOME counts as unset, as it would otherwise give relative paths.
  if (!h || !*h) return std::unexpected("HOME is not set");
  return fs::path(h);
}

std::expected<fs::path, std::string> xdg(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  // Relative values are ignored, as the XDG rules ask. An absolute one works even without HOME.
  if (v && *v && fs::path(v).is_absolute()) return fs::path(v);
  auto h = home();
  if (!h) return std::unexpected(h.error());
  return *h / fallback;
}
}  // namespace

std::expected<fs::path, std::string> app_data_dir() {
  auto base = xdg("XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / kIdentifier;
}

std::expected<fs::path, std::string> app_cache_dir() {
  auto base = xdg("XDG_CACHE_HOME", ".cache");
  if (!base) return base;
  return *base / kIdentifier;
}

std::expected<fs::path, std::string> app_log_dir() {
  auto cache = app_cache_dir();
  if (!cache) return cache;
  return *cache / "logs";
}

std::string data_dir_error(const std::string& e) { return "We couldn't find the app data folder (" + e + ")"; }
std::string cache_dir_error(const std::string& e) { return "We couldn't find the app cache folder (" + e + ")"; }

fs::path resource_dir() { return fs::path(executable_dir()); }

std::expected<fs::path, std::string> user_dir(const std::string& kind) {
  auto h = home();
  if (!h) return std::unexpected(h.error());
  auto config = xdg("XDG_CONFIG_HOME", ".config");
  if (config) {
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line, key = "XDG_" + kind + "_DIR=";
    while (std::getline(in, line)) {
      // The key must start the line, so commented-out entries don't match.
      if (line.rfind(key, 0) != 0) continue;
      std::string value = line.substr(key.size());
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      // The file isn't run through a shell, so a leading $HOME (5 characters) is replaced here:
      // "$HOME/Clips" becomes "/home/u/Clips".
      if (value.rfind("$HOME", 0) == 0) value = h->string() + value.substr(5);
      // An empty or relative value is passed over and the search goes on to later lines.
      if (!value.empty() && fs::path(value).is_absolute()) return fs::path(value);
    }
  }
  if (kind == "DOWNLOAD") return *h / "Downloads";
  if (kind == "VIDEOS") return *h / "Videos";
  if (kind == "DESKTOP") return *h / "Desktop";
  if (kind == "DOCUMENTS") return *h / "Documents";
  // A kind without a usual name gets the home folder itself.
  return *h;
}

std::expected<fs::path, std::string> videos_dir() {
  auto dir = user_dir("VIDEOS");
  if (!dir) return dir;
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec || !fs::is_directory(*dir, ec)) return std::unexpected("We couldn't open your Videos folder (" + dir->string() + ").");
  return dir;
}

}  // namespace kavra::paths
