#pragma once
// The project store: every project text that reaches the user's disk.
//
//   <app data>/projects/<id>.json              the auto-saved copy of each project
//   <app data>/Auto-Save/<id>/<unix ms>.json   its numbered auto-save versions
//   anywhere the user chose, normally *.kavra  project files (media paths relinked)
//   <backup folder>/Kavra backup <day>/        daily copies of the auto-saved projects
//   <XDG data>/com.razozadud.kavra/projects    reels handed to the sibling editor
//
// Contract: every operation is plain synchronous file work meant to run on the
// main thread one call at a time, so nothing here takes a lock. Failures are the
// one sentence the calling command answers. Every text the store replaces goes
// through write_file_atomic: a crash leaves the previous file or the new one,
// never a torn mix.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace kavra::projects {

namespace fs = std::filesystem;

template <class T>
using Result = std::expected<T, std::string>;

// ---- folders, ids and writes ---------------------------------------------------

// <app data>/projects, created with its parents when missing.
Result<fs::path> projects_dir();

// Ids name files and folders: 1 to 63 ASCII letters, digits, '-' or '_'.
bool is_valid_project_id(std::string_view id);
Result<void> check_project_id(std::string_view id);  // "That project id isn't valid."

// <app data>/Auto-Save/<id> (not created). The data-folder failure comes first.
Result<fs::path> autosave_versions_dir(std::string_view id);

// Creates the target's folder chain, then replaces the target atomically
// through a temporary file of its own beside it (see util/atomic_write.hpp).
Result<void> write_file_atomic(const fs::path& target, std::string_view text);

// ---- project files ---------------------------------------------------------------

// `media` relative to `folder`, joined with '/', or none when the two share no
// root (one relative, the other absolute).
std::optional<std::string> relative_media_path(const fs::path& folder, const fs::path& media);

// Writes `text` to `path`. A project's JSON first gets `relPath` on every clip
// and multicam angle source and is re-written compactly with sorted keys; any
// other text is written byte for byte.
Result<void> save_project_as(const fs::path& path, std::string_view text);

// No real project comes near this; a bigger file is refused before any of it is
// read ("That project file is too big to open."), so a huge or sparse file
// can't exhaust memory.
inline constexpr uint64_t kMaxProjectBytes = 50'000'000;

// Reads a project text; sources whose file is gone are found again through
// `relPath` (confirmed by `sizeBytes`), and the media become loadable by the
// page. The text comes back byte for byte unless a path was repaired.
Result<std::string> load_project_file(const fs::path& path);

// Lets the page load every clip source of a project text; a text that does not
// fit the project shape grants nothing.
void allow_project_media(std::string_view text);

// ---- auto-save ---------------------------------------------------------------------

struct AutosaveVersion {
  std::string file;
  uint64_t saved_at = 0;  // Unix ms, from the file name
};

// A version file is "<unsigned 64-bit decimal>.json" (one leading '+' allowed).
std::optional<uint64_t> version_number(std::string_view file_name);
// The versions in a folder, newest first; an unreadable folder has none.
std::vector<AutosaveVersion> list_version_files(const fs::path& folder);

Result<void> autosave_project(std::string_view id, std::string_view json);
Result<std::string> open_autosaved_project(std::string_view id);
Result<void> delete_autosaved_project(std::string_view id);
// Writes a new version and keeps the newest max(keep, 1).
Result<void> autosave_version(std::string_view id, std::string_view json, uint64_t keep);
Result<std::vector<AutosaveVersion>> list_autosave_versions(std::string_view id);
Result<std::string> open_autosave_version(std::string_view id, std::string_view file);

// ---- backups and the project list ----------------------------------------------------

inline constexpr size_t kBackupDaysKept = 14;

// Copies every auto-saved project into "<dest>/Kavra backup <day>" and keeps the
// newest 14 backup folders; answers how many files were copied.
Result<uint64_t> backup_projects(const fs::path& dest, std::string_view day);

// One summary per auto-saved project, newest `updatedAt` first:
// {id, name, updatedAt, durationSec, clipCount, coverSource}.
Result<Json> list_projects();

// ---- hand-over and XML reading ----------------------------------------------------------

// Writes a reel into the sibling editor's projects folder; answers its path.
Result<fs::path> send_to_kavra(std::string_view id, std::string_view json);

inline constexpr uint64_t kMaxXmlBytes = 20'000'000;
Result<std::string> read_xml_file(const fs::path& path);

}  // namespace kavra::projects
