#pragma once
// Checking and finding media files on disk: which of a project's paths still
// exist, the finished videos of a folder, and moved files found again by name
// and size. Paths come back as the file system's bytes (callers answering
// JSON make them valid UTF-8). File-system work only; no state; any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavra::media {

// Whether `path` names a regular file once links are followed. Only such files
// are media: a named pipe, socket or device given to FFmpeg would keep it
// waiting, and a folder is no file. Every media path passes this check before
// it reaches FFmpeg or FFprobe.
bool names_regular_file(const std::filesystem::path& path);

// True per path that names a regular file (links followed).
std::vector<bool> files_exist(const std::vector<std::string>& paths);

// Paths of the regular files directly in `folder` with a video extension (webm avi m4v
// mkv mov mp4 mts, any ASCII case), last written more than 10 s ago, sorted by
// their bytes. A folder that can't be listed gives the empty list.
std::vector<std::string> list_videos(const std::filesystem::path& folder);

struct WantedMedia {
  std::string name;               // file name to look for, compared lower-cased
  std::optional<uint64_t> size;   // its length in bytes, when known
};

struct FindLimits {
  uint64_t entries = 50'000;  // the walk stops once this many entries were counted
  uint32_t depth = 6;         // folder levels below the chosen one
};

// Walks the tree below `folder` depth-first; for each wanted file, the path of
// the first file whose lower-cased name equals the wanted one (and whose length
// equals its size, when given), or none. Stops when every file has been found
// (checked as each folder's listing ends) or the entry budget runs out.
std::vector<std::optional<std::string>> find_media(const std::filesystem::path& folder,
                                                   const std::vector<WantedMedia>& wanted,
                                                   FindLimits limits = {});

// Unicode lower-casing of UTF-8 text, one code point at a time; bytes that are
// not UTF-8 are kept as they are.
std::string lower_case(std::string_view text);

}  // namespace kavra::media
