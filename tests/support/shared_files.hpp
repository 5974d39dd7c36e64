#pragma once
// Real models and fixtures that sit beside the repository in this build
// environment and are never committed. One setting says where:
// KAVRA_SHARED_DIR, by default the folder "shared" beside the repository.
// Tests that need one skip with a clear message where it is absent.
#include "support/build_paths.hpp"
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kavra::test {

inline std::filesystem::path shared_dir() {
  if (const char* dir = std::getenv("KAVRA_SHARED_DIR"); dir && *dir) return dir;
  return ::kavra::test::source_dir() / ".." / "shared";
}

// The file `models/<name>` of the shared folder, when it is there.
inline std::optional<std::filesystem::path> shared_model(const std::string& name) {
  std::filesystem::path file = shared_dir() / "models" / name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

inline std::string shared_missing(const std::string& name) {
  return "the shared model " + name + " is not in " + shared_dir().string() +
         " (set KAVRA_SHARED_DIR to the folder that holds models/)";
}

}  // namespace kavra::test
