#pragma once
// An export's own hidden files beside the user's output (the part file FFmpeg
// writes, ".{stem}.kavra-{jobId}.part.mp4", and the sound stems' folder,
// ".{stem}.kavra-stems-XXXXXX") outlive a program that was killed mid-export.
//
// Each running export keeps a note in the cache folder's "exports" folder
// naming its output, locked (flock) for as long as the export runs. A note
// whose lock is free belongs to an export that ended without tidying up: its
// files are removed (only names of exactly those patterns) and then the note.
// The sweep runs at start-up and before each export, so a second instance's
// running export is never touched.
#include <filesystem>
#include <string>

namespace kavra::exporting {

// Held by the export's thread: writes and locks the note; the destructor
// removes it (the export has tidied up after itself by then).
class ExportNote {
 public:
  ExportNote(const std::string& job_id, const std::string& output_path);
  ~ExportNote();
  ExportNote(const ExportNote&) = delete;
  ExportNote& operator=(const ExportNote&) = delete;

 private:
  std::filesystem::path file_;
  int fd_ = -1;
};

// Removes the leftovers of every export whose note is no longer held, with
// the notes kept in `notes` (the cache folder's "exports" when empty).
void sweep_export_leftovers(const std::filesystem::path& notes = {});

// Whether `name` is the part file or the stems folder name an export of
// `output_path` with id `job_id` makes.
bool is_part_file_of(const std::string& name, const std::filesystem::path& output_path, const std::string& job_id);
bool is_stems_folder_of(const std::string& name, const std::filesystem::path& output_path);

}  // namespace kavra::exporting
