#pragma once
// The per-user folders, named by the application identifier (XDG on Linux):
//   data:  $XDG_DATA_HOME/com.razozadud.kavra.rozovav   (default ~/.local/share/…)
//   cache: $XDG_CACHE_HOME/com.razozadud.kavra.rozovav  (default ~/.cache/…)
//   logs:  <cache>/logs
// They are resolved on every call (cheap), so tests can point them elsewhere.
#include <expected>
#include <filesystem>
#include <string>

namespace kavra::paths {

inline constexpr const char* kIdentifier = "com.razozadud.kavra.rozovav";
inline constexpr const char* kProductName = "Kavra Rozovav";
inline constexpr const char* kVersion = "0.1.0";

// Fail with the system's reason (no home folder).
std::expected<std::filesystem::path, std::string> app_data_dir();
std::expected<std::filesystem::path, std::string> app_cache_dir();
std::expected<std::filesystem::path, std::string> app_log_dir();

// The sentences commands answer when a folder can't be resolved:
// "We couldn't find the app data folder ({e})" and the cache twin.
std::string data_dir_error(const std::string& e);
std::string cache_dir_error(const std::string& e);

// The folder of the executable, where samples, licences and fonts are shipped.
std::filesystem::path resource_dir();

// A user folder from ~/.config/user-dirs.dirs ("DOWNLOAD", "VIDEOS", "DESKTOP"),
// falling back to the usual name under the home folder.
std::expected<std::filesystem::path, std::string> user_dir(const std::string& kind);

// The user's Videos folder, created when missing: where exports and save
// dialogs start.
std::expected<std::filesystem::path, std::string> videos_dir();

}  // namespace kavra::paths
