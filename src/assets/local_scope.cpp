/*
 * Decides whether a path is allowed by bringing it and each entry to the same canonical form and
 * comparing the two. The built-in folders are worked out anew at each query, while added entries
 * live in one list shared by the process. `scope_lock` guards that list, so adding and asking may
 * happen on different threads.
 */
#include "assets/local_scope.hpp"

#include <mutex>
#include <vector>

#include "app/paths.hpp"

namespace kavra::assets {

namespace fs = std::filesystem;

namespace {
// For a folder /a, Children takes /a/x but not /a/b/x, Below takes both, and neither takes /a
// itself. File takes the exact path.
enum class Reach { File, Children, Below };
struct Entry {
  fs::path path;  // canonical where it exists
  Reach reach;
};

std::mutex scope_lock;
std::vector<Entry> added;

// Resolves links in the part of the path that exists and tidies the rest as text, so a file not
// yet written can be added too. On an error the whole path is only tidied as text.
fs::path canonical_form(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

// True when `inner` lies at or below `outer`, compared component by component.
bool is_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    // Whole components are compared, so /data/app2 is not within /data/app, as a string prefix
    // test would say.
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

bool matches(const fs::path& file, const Entry& e) {
  switch (e.reach) {
    case Reach::File: return file == e.path;
    case Reach::Children: return file.parent_path() == e.path;
    case Reach::Below: return file != e.path && is_within(file, e.path);
  }
  return false;
}

std::expected<fs::path, std::string> entry_path(const fs::path& path) {
  const std::string& s = path.native();
  if (s.find('\0') != std::string::npos) return std::unexpected("the path holds a NUL character");
  if (!path.is_absolute()) return std::unexpected("the path is not absolute: " + s);
  return canonical_form(path);
}

std::expected<void, std::string> add(const fs::path& path, Reach reach) {
  auto p = entry_path(path);
  if (!p) return std::unexpected(p.error());
  std::lock_guard guard(scope_lock);
  added.push_back({*p, reach});
  return {};
}
}  // namespace

std::expected<void, std::string> allow_asset_file(const fs::path& path) { return add(path, Reach::File); }

std::expected<void, std::string> allow_asset_folder(const fs::path& path, bool recursive) {
  return add(path, recursive ? Reach::Below : Reach::Children);
}

bool in_asset_scope(const fs::path& path) {
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return false;
  fs::path file = canonical_form(path);
  std::vector<Entry> fixed;
  if (auto d = paths::app_cache_dir()) fixed.push_back({canonical_form(*d), Reach::Below});
  if (auto d = paths::app_data_dir()) fixed.push_back({canonical_form(*d), Reach::Below});
  fixed.push_back({canonical_form(paths::resource_dir() / "samples"), Reach::Below});
  for (auto& e : fixed)
    if (matches(file, e)) return true;
  std::lock_guard guard(scope_lock);
  for (auto& e : added)
    if (matches(file, e)) return true;
  return false;
}

void reset_asset_scope_for_tests() {
  std::lock_guard guard(scope_lock);
  added.clear();
}

}  // namespace kavra::assets
