/*
 * Locates the reframe folders and the installed model files, and builds the cache key for an
 * analysis. The key is made with a tag that lists the installed packs, so installing or removing
 * one changes the tag.
 */
#include "reframe/packs.hpp"

#include "app/paths.hpp"
#include "media/cache_key.hpp"
#include "setup_models/catalog.hpp"

namespace kavra::reframe {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> reframe_models_dir() {
  auto models = setup_models::models_dir();
  if (!models) return std::unexpected(models.error());
  return *models / "reframe";
}

std::expected<fs::path, std::string> reframe_cache_dir() {
  auto cache = paths::app_cache_dir();
  if (!cache) return std::unexpected(paths::cache_dir_error(cache.error()) + ".");
  return *cache / "reframe";
}

std::optional<fs::path> reframe_pack_path(const fs::path& models, std::string_view id) {
  for (const auto& row : setup_models::reframe_packs()) {
    if (row.id != id) continue;
    fs::path file = models / row.file;
    // With an error code, a file system failure counts as not installed instead of throwing.
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) return file;
    return std::nullopt;
  }
  return std::nullopt;
}

// Ids follow the catalog's order, so the same packs give the same tag: a and b installed give
// "reframe:v2:a,b".
std::string reframe_analysis_tag(const fs::path& models) {
  std::string installed;
  for (const auto& row : setup_models::reframe_packs()) {
    if (!reframe_pack_path(models, row.id)) continue;
    if (!installed.empty()) installed += ",";
    installed += row.id;
  }
  return "reframe:v2:" + installed;
}

std::expected<std::string, std::string> reframe_analysis_key(const fs::path& models, const fs::path& path) {
  return media::media_cache_key_tagged(path, reframe_analysis_tag(models));
}

}  // namespace kavra::reframe
