/*
 * Uses a file lock as the sign that an export is alive: ExportNote holds it from construction to
 * destruction, and the kernel drops it when the process dies, however that happens.
 * sweep_export_leftovers tries each note's lock without waiting, and on success reads the output
 * path from the note and hands it to remove_leftovers_of. What gets deleted is decided by name
 * patterns rebuilt from the output and job id, not by paths listed in the note. Failures along the
 * way are swallowed, since tidying must not block an export.
 */
#include "export/leftovers.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "app/paths.hpp"
#include "export/job.hpp"
#include "util/atomic_write.hpp"
#include "util/json.hpp"

namespace kavra::exporting {

namespace fs = std::filesystem;

namespace {
// Five characters long; sweep_export_leftovers counts on that when it cuts the ending off a name.
constexpr const char* kNoteEnding = ".json";
// A note is a few hundred bytes; anything larger is not one of ours.
constexpr uint64_t kMaxNoteBytes = 64 * 1024;

// Empty when there is no cache folder, which callers take as nothing to write or sweep.
fs::path notes_folder() {
  auto cache = paths::app_cache_dir();
  return cache ? *cache / "exports" : fs::path();
}

std::string output_stem(const fs::path& output) { return output.has_filename() ? output.stem().string() : "export"; }

// A job id as make_export_job_id writes it: "exp{digits}-{digits}".
bool is_job_id(std::string_view id) {
  // "exp1700000000000-3" passes; "exp12-3-4" fails because the split is at the first dash and
  // "3-4" is not all digits. An accepted id holds no slash or dot, so it can be put into a file
  // name.
  if (!id.starts_with("exp")) return false;
  id.remove_prefix(3);
  auto dash = id.find('-');
  auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return dash != std::string_view::npos && digits(id.substr(0, dash)) && digits(id.substr(dash + 1));
}

// Removes the stems folder only while it holds nothing but stem files.
void remove_stems_folder(const fs::path& folder) {
  // Looks at every entry before deleting anything, so one foreign file leaves the whole folder as
  // it was. The link test comes first because is_directory follows links. The last remove takes
  // the folder only if it is empty by then.
  std::error_code ec;
  if (fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec)) return;
  std::vector<fs::path> files;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("stem") || !name.ends_with(".wav") || it->is_symlink(ec) || !it->is_regular_file(ec)) return;
    files.push_back(it->path());
  }
  if (ec) return;
  for (auto& f : files) fs::remove(f, ec);
  fs::remove(folder, ec);
}

void remove_leftovers_of(const std::string& job_id, const fs::path& output) {
  const fs::path folder = output.parent_path();
  std::error_code ec;
  const fs::path partial = partial_output_path(output.string(), job_id);
  // symlink_status looks at the entry itself, so a link bearing the part file's name is left
  // alone.
  if (is_part_file_of(partial.filename().string(), output, job_id) && fs::is_regular_file(fs::symlink_status(partial, ec)))
    fs::remove(partial, ec);
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (is_stems_folder_of(it->path().filename().string(), output)) remove_stems_folder(it->path());
}
}  // namespace

bool is_part_file_of(const std::string& name, const fs::path& output_path, const std::string& job_id) {
  return is_job_id(job_id) && name == "." + output_stem(output_path) + ".kavra-" + job_id + ".part.mp4";
}

bool is_stems_folder_of(const std::string& name, const fs::path& output_path) {
  // mkdtemp's six characters after the fixed part.
  const std::string head = "." + output_stem(output_path) + ".kavra-stems-";
  // The exact length matters: for "Trip.mp4" the name must be ".Trip.kavra-stems-" plus six
  // letters or digits, and a longer name that merely starts that way is refused.
  if (name.size() != head.size() + 6 || !name.starts_with(head)) return false;
  return std::all_of(name.begin() + static_cast<long>(head.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Without a cache folder or with a malformed id no note is written and the export goes on without
// one; fd_ stays -1 to mark that.
ExportNote::ExportNote(const std::string& job_id, const std::string& output_path) {
  const fs::path folder = notes_folder();
  if (folder.empty() || !is_job_id(job_id)) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  file_ = folder / (job_id + kNoteEnding);
  fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Clearing both fields here leaves the destructor nothing to remove or close.
  if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    file_.clear();
    return;
  }
  const std::string text = dump_lossy(Json{{"jobId", job_id}, {"outputPath", output_path}});
  (void)!::write(fd_, text.data(), text.size());
}

ExportNote::~ExportNote() {
  if (fd_ < 0) return;
  // The name goes before the descriptor is closed: closing releases the lock, and a sweep could
  // otherwise find the note free.
  std::error_code ec;
  fs::remove(file_, ec);
  ::close(fd_);
}

void sweep_export_leftovers(const fs::path& given) {
  try {
    const fs::path folder = given.empty() ? notes_folder() : given;
    if (folder.empty()) return;
    std::error_code ec;
    // Collected first, so that deleting notes does not change the folder while it is being walked.
    std::vector<fs::path> notes;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.ends_with(kNoteEnding) && is_job_id(name.substr(0, name.size() - 5))) notes.push_back(it->path());
    }
    for (const fs::path& note : notes) {
      // O_NONBLOCK keeps a pipe of that name from stalling the open. flock belongs to each open
      // file, so this descriptor also conflicts with an ExportNote of the same process.
      int fd = ::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      // Held: the export still runs, here or in another instance.
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        continue;
      }
      const std::string job_id = note.stem().string();
      if (auto text = read_file(note, kMaxNoteBytes)) {
        auto value = json_read::parse_strict(*text);
        // The id inside must match the file's name. A missing outputPath reads as null here and
        // fails is_string.
        if (value && value->is_object() && value->value("jobId", "") == job_id && (*value)["outputPath"].is_string())
          remove_leftovers_of(job_id, (*value)["outputPath"].get<std::string>());
      }
      // Removed while the lock is still held, and also when its text was unreadable, so a broken
      // note is not met again at each sweep.
      fs::remove(note, ec);
      ::close(fd);
    }
  } catch (...) {
    // Tidying is best effort: it never stops a start or an export.
  }
}

}  // namespace kavra::exporting
