// Store folders, project ids and the one write routine every project text uses.
#include "projects/store.hpp"

#include "app/paths.hpp"
#include "projects/project_text.hpp"
#include "util/atomic_write.hpp"

namespace kavra::projects {

namespace {
Result<fs::path> data_dir() {
  auto dir = paths::app_data_dir();
  if (!dir) return std::unexpected(paths::data_dir_error(dir.error()) + ".");
  return dir;
}
}  // namespace

Result<fs::path> projects_dir() {
  auto data = data_dir();
  if (!data) return data;
  fs::path dir = *data / "projects";
  std::error_code ec;
  // A folder that already exists is not an error, so this can run on each call.
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("We couldn't create the projects folder (" + detail::reason(ec) + ").");
  return dir;
}

// Ids become path parts, so the allowed set leaves out '.', '/' and the backslash: "my-clip_2"
// passes, "../x" and "a.b" fail.
bool is_valid_project_id(std::string_view id) {
  if (id.empty() || id.size() > 63) return false;
  for (char c : id) {
    // Plain byte ranges keep the test free of the locale; a byte of a multi-byte UTF-8 character
    // matches none of them.
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<void> check_project_id(std::string_view id) {
  if (!is_valid_project_id(id)) return std::unexpected("That project id isn't valid.");
  return {};
}

Result<fs::path> autosave_versions_dir(std::string_view id) {
  auto data = data_dir();
  if (!data) return data;
  if (auto ok = check_project_id(id); !ok) return std::unexpected(ok.error());
  // Joined after the id check, since the id becomes the folder name as it stands.
  return *data / "Auto-Save" / std::string(id);
}

Result<void> write_file_atomic(const fs::path& target, std::string_view text) {
  // A bare file name has no parent, and create_directories would be given an empty path.
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected("We couldn't create that folder (" + detail::reason(ec) + ").");
  }
  if (auto written = atomic_write(target, text); !written)
    return std::unexpected("We couldn't save the project (" + written.error() + ").");
  return {};
}

}  // namespace kavra::projects
