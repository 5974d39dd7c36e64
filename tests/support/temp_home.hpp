#pragma once
// Test support: a fresh temporary folder, and the per-user folders pointed into
// it for the lifetime of the object.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kavra::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavra-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets environment variables and restores them afterwards.
class ScopedEnv {
 public:
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The app data, cache and config folders inside a temporary folder.
class TempHome {
 public:
  TempHome() {
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    env_.set("XDG_CACHE_HOME", (dir_ / "cache").string());
    env_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
  }
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path data() const { return dir_ / "data/com.razozadud.kavra.rozovav"; }
  std::filesystem::path cache() const { return dir_ / "cache/com.razozadud.kavra.rozovav"; }
  ScopedEnv& env() { return env_; }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace kavra::test
