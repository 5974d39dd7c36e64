// Auto-saved copies (the latest state of each project) and auto-save versions
// (timed snapshots, of which only the newest few remain).
#include <algorithm>
#include <charconv>
#include <chrono>

#include "projects/project_text.hpp"
#include "projects/store.hpp"

namespace kavra::projects {

namespace {
// The id is checked before it becomes part of a file name; saving, opening and deleting the copy
// all get their path here.
Result<fs::path> autosaved_copy_path(std::string_view id) {
  auto dir = projects_dir();
  if (!dir) return dir;
  if (auto ok = check_project_id(id); !ok) return std::unexpected(ok.error());
  return *dir / (std::string(id) + ".json");
}

uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}
}  // namespace

// Serves both as the filter for listing and as the check on names passed in for opening.
// "1700.json" gives 1700, "+5.json" gives 5 and "007.json" gives 7; "-5.json", "5.json.bak" and
// ".json" give none.
std::optional<uint64_t> version_number(std::string_view name) {
  constexpr std::string_view ext = ".json";
  // A bare ".json" is refused here, so `digits` has at least one character when front() reads it.
  if (name.size() <= ext.size() || !name.ends_with(ext)) return std::nullopt;
  std::string_view digits = name.substr(0, name.size() - ext.size());
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;  // past 64 bits
  return value;
}

std::vector<AutosaveVersion> list_version_files(const fs::path& folder) {
  std::vector<AutosaveVersion> out;
  std::error_code ec;
  // A folder that can't be opened, such as that of a project without versions yet, gives an empty
  // list and no error.
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (auto number = version_number(name)) out.push_back({name, *number});
  }
  // Newest first, which autosave_version() depends on: it removes everything past a given
  // position. Names with the same number, such as "5.json" and "+5.json", keep the order the
  // folder gave them.
  std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.saved_at > b.saved_at; });
  return out;
}

Result<void> autosave_project(std::string_view id, std::string_view json) {
  auto file = autosaved_copy_path(id);
  if (!file) return std::unexpected(file.error());
  return write_file_atomic(*file, json);
}

Result<std::string> open_autosaved_project(std::string_view id) {
  auto file = autosaved_copy_path(id);
  if (!file) return std::unexpected(file.error());
  return load_project_file(*file);
}

Result<void> delete_autosaved_project(std::string_view id) {
  auto file = autosaved_copy_path(id);
  if (!file) return std::unexpected(file.error());
  std::error_code ec;
  // A copy that is already gone isn't an error, and its versions are still cleared. If the copy
  // exists but can't be removed, the function returns before touching them.
  if (fs::exists(*file, ec)) {
    fs::remove(*file, ec);
    if (ec) return std::unexpected("We couldn't remove that project (" + detail::reason(ec) + ").");
  }
  auto versions = autosave_versions_dir(id);
  if (!versions) return std::unexpected(versions.error());
  fs::remove_all(*versions, ec);  // a project without versions has no folder
  return {};
}

Result<void> autosave_version(std::string_view id, std::string_view json, uint64_t keep) {
  const uint64_t ms = now_ms();
  auto dir = autosave_versions_dir(id);
  if (!dir) return std::unexpected(dir.error());
  // Written before pruning, so a failed write costs no older version.
  if (auto written = write_file_atomic(*dir / (std::to_string(ms) + ".json"), json); !written) return written;
  auto versions = list_version_files(*dir);
  // At least one version stays even when `keep` is 0. With 12 files and `keep` 10, positions 10
  // and 11 go; with 3 files the limit is 3 and the loop does nothing. Taking the smaller value
  // first also makes the cast to size_t lossless.
  const size_t kept = static_cast<size_t>(std::max<uint64_t>(std::min<uint64_t>(keep, versions.size()), 1));
  for (size_t i = kept; i < versions.size(); ++i) {
    std::error_code ec;
    fs::remove(*dir / versions[i].file, ec);  // a version that won't go is left for the next prune
  }
  return {};
}

Result<std::vector<AutosaveVersion>> list_autosave_versions(std::string_view id) {
  auto dir = autosave_versions_dir(id);
  if (!dir) return std::unexpected(dir.error());
  return list_version_files(*dir);
}

Result<std::string> open_autosave_version(std::string_view id, std::string_view file) {
  // Only a plain number can pass, which keeps separators and ".." out of the path.
  if (!version_number(file)) return std::unexpected("That auto-saved version isn't valid.");
  auto dir = autosave_versions_dir(id);
  if (!dir) return std::unexpected(dir.error());
  auto text = detail::read_text_file(*dir / std::string(file));
  if (!text) return std::unexpected("That auto-saved version is gone.");
  // The text is read directly here, without load_project_file(), so the clips' media must be
  // allowed in this place for the page to load it. Paths of moved media aren't looked up again.
  allow_project_media(*text);
  return text;
}

}  // namespace kavra::projects
