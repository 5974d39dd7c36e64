// Daily backups: a dated copy of every auto-saved project in a folder the user
// picked, keeping the newest fourteen days.
#include <algorithm>

#include "projects/project_text.hpp"
#include "projects/store.hpp"
#include "util/atomic_write.hpp"

namespace kavra::projects {

namespace {
constexpr std::string_view kBackupPrefix = "Kavra backup ";

bool is_valid_day(std::string_view day) {
  return !day.empty() && std::all_of(day.begin(), day.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

// Copies through a temporary file, so a symbolic link or a special file sitting
// at either end is never written through or read from.
bool copy_project(const fs::path& from, const fs::path& to) {
  auto bytes = read_file(from, kMaxProjectBytes);
  return bytes && atomic_write(to, *bytes).has_value();
}

void prune_backups(const fs::path& dest) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dest, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    std::error_code status_ec;
    if (name.starts_with(kBackupPrefix) && fs::is_directory(it->path(), status_ec)) names.push_back(name);
  }
  if (names.size() <= kBackupDaysKept) return;
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i + kBackupDaysKept < names.size(); ++i) {
    // remove_all never follows a link: a linked folder loses the link, and its
    // target and everything in it stay where they are.
    std::error_code remove_ec;
    fs::remove_all(dest / names[i], remove_ec);
  }
}
}  // namespace

Result<uint64_t> backup_projects(const fs::path& dest, std::string_view day) {
  std::error_code ec;
  if (!fs::is_directory(dest, ec))
    return std::unexpected("We couldn't find your backup folder. Pick it again in Settings.");
  auto projects = projects_dir();
  if (!projects) return std::unexpected(projects.error());
  if (!is_valid_day(day)) return std::unexpected("That backup date isn't valid.");
  const fs::path target = dest / (std::string(kBackupPrefix) + std::string(day));
  fs::create_directories(target, ec);
  if (ec) return std::unexpected("We couldn't use the backup folder (" + detail::reason(ec) + ").");

  uint64_t copied = 0;
  fs::directory_iterator it(*projects, ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& file = it->path();
      if (file.extension() == ".json" && copy_project(file, target / file.filename())) ++copied;
    }
  }
  prune_backups(dest);
  return copied;
}

}  // namespace kavra::projects
