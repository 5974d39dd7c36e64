// Project files: saving gives every media source a path relative to the
// project's folder; opening finds moved media again through it.
#include <algorithm>

#include "assets/local_scope.hpp"
#include "projects/project_text.hpp"
#include "projects/store.hpp"
#include "util/atomic_write.hpp"

namespace kavra::projects {

using detail::SortedJson;

namespace {

std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    // Repeated and trailing separators and "." parts name nothing.
    if (part.empty() || part == ".") continue;
    out.push_back(part.string());
  }
  return out;
}

// A path names a file inside some folder unless it is empty or only a root.
bool has_parent(const fs::path& p) { return !p.empty() && p != p.root_path(); }

// Calls `visit` on every source object of multicam angles, then of clips.
template <class Visit>
void for_each_source(SortedJson& project, Visit visit) {
  if (!project.is_object()) return;
  auto each_object = [](SortedJson& holder, const char* key, auto fn) {
    auto it = holder.find(key);
    if (it == holder.end() || !it->is_array()) return;
    for (auto& element : *it)
      if (element.is_object()) fn(element);
  };
  auto source_of = [&](SortedJson& owner) {
    auto it = owner.find("source");
    if (it != owner.end() && it->is_object()) visit(*it);
  };
  each_object(project, "multiClips", [&](SortedJson& group) { each_object(group, "angles", source_of); });
  each_object(project, "tracks", [&](SortedJson& track) { each_object(track, "clips", source_of); });
}

// A path with its folder's links resolved (the parts that exist so far). The
// file name stays: a linked media file moves together with its link.
fs::path real_folder_of(const fs::path& file) {
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(file.parent_path(), ec);
  return ec ? file : folder / file.filename();
}

// `relPath` is taken between real paths: a project saved through a linked
// folder must still find its media once the real folder is renamed.
void relativize_media_path(const fs::path& real_folder, SortedJson& source) {
  auto path = source.find("path");
  std::optional<std::string> rel;
  if (path != source.end() && path->is_string()) {
    fs::path media = path->get<std::string>();
    if (media.is_absolute()) media = real_folder_of(media);
    rel = relative_media_path(real_folder, media);
  }
  if (rel)
    source["relPath"] = *rel;
  else
    source.erase("relPath");
}

std::optional<uint64_t> expected_size(const SortedJson& source) {
  auto it = source.find("sizeBytes");
  if (it == source.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<uint64_t>();
}

// The preview's local-file scheme refuses any path with a ".." part, so a file
// found through "../raw/cam1.mp4" is stored under its folder's real path.
fs::path without_climbs(const fs::path& candidate) {
  std::error_code ec;
  fs::path folder = fs::canonical(candidate.parent_path(), ec);
  return ec ? candidate : folder / candidate.filename();
}

void resolve_media_path(const fs::path& folder, bool& changed, SortedJson& source) {
  auto path = source.find("path");
  auto rel = source.find("relPath");
  if (path == source.end() || !path->is_string() || rel == source.end() || !rel->is_string()) return;
  if (detail::is_file(path->get<std::string>())) return;
  // Joined as written; the ".." parts go only once a file is accepted.
  fs::path candidate = folder / rel->get<std::string>();
  std::error_code ec;
  auto status = fs::status(candidate, ec);
  if (ec || !fs::is_regular_file(status)) return;
  if (auto size = expected_size(source)) {
    auto actual = fs::file_size(candidate, ec);
    if (ec || actual != *size) return;
  }
  *path = without_climbs(candidate).string();
  changed = true;
}

// The part of a project text that says which media the page may load. Any
// element of the wrong shape means the text is not read as a project at all.
std::optional<std::vector<std::string>> clip_source_paths(const SortedJson& project) {
  if (!project.is_object()) return std::nullopt;
  auto tracks = project.find("tracks");
  if (tracks == project.end() || !tracks->is_array()) return std::nullopt;
  std::vector<std::string> paths;
  for (const auto& track : *tracks) {
    if (!track.is_object()) return std::nullopt;
    auto clips = track.find("clips");
    if (clips == track.end() || !clips->is_array()) return std::nullopt;
    for (const auto& clip : *clips) {
      if (!clip.is_object()) return std::nullopt;
      auto source = clip.find("source");
      if (source == clip.end() || source->is_null()) continue;
      if (!source->is_object()) return std::nullopt;
      auto path = source->find("path");
      if (path == source->end() || !path->is_string()) return std::nullopt;
      paths.push_back(path->get<std::string>());
    }
  }
  return paths;
}

}  // namespace

std::optional<std::string> relative_media_path(const fs::path& folder, const fs::path& media) {
  auto from = components(folder);
  auto to = components(media);
  if (from.empty() != to.empty()) return std::nullopt;
  if (!from.empty() && from.front() != to.front()) return std::nullopt;
  size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
  // '\' is an ordinary file-name character here, so it is kept as written.
  std::string out;
  auto add = [&](const std::string& part) {
    if (!out.empty()) out += '/';
    out += part;
  };
  for (size_t i = common; i < from.size(); ++i) add("..");
  for (size_t i = common; i < to.size(); ++i) add(to[i]);
  return out;
}

namespace {
// Links followed before giving up (the system's own limit).
constexpr int kMaxLinkHops = 40;

// The file a project saved at `path` lives in: a project the user keeps
// behind a symbolic link is saved where the link leads (also when that file
// does not exist yet), and the link stays a link.
Result<fs::path> file_behind_links(fs::path path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return std::unexpected("We couldn't save the project (" + detail::reason(ec) + ").");
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::unexpected(std::string("We couldn't save the project (Too many levels of symbolic links)."));
}
}  // namespace

Result<void> save_project_as(const fs::path& given, std::string_view text) {
  auto resolved = file_behind_links(given);
  if (!resolved) return std::unexpected(resolved.error());
  const fs::path& path = *resolved;
  std::optional<std::string> rewritten;
  if (has_parent(path)) {
    if (auto project = detail::parse_json_text(text)) {
      fs::path folder = path.parent_path();
      if (folder.is_absolute()) {
        std::error_code ec;
        if (auto real = fs::weakly_canonical(folder, ec); !ec) folder = real;
      }
      for_each_source(*project, [&](SortedJson& source) { relativize_media_path(folder, source); });
      rewritten = detail::dump_sorted(*project);
    }
  }
  return write_file_atomic(path, rewritten ? std::string_view(*rewritten) : text);
}

Result<std::string> load_project_file(const fs::path& path) {
  auto text = detail::read_text_file(path);
  if (!text && text.error() == kFileTooLarge) return std::unexpected("That project file is too big to open.");
  if (!text) return std::unexpected("We couldn't open that project. It may have been moved or deleted.");
  // A project is JSON text: a control character other than white space means
  // some other file (a file of NUL bytes would come back six times its size).
  if (std::any_of(text->begin(), text->end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F;
      }))
    return std::unexpected("That file isn't a Kavra project.");
  std::string result = std::move(*text);
  if (has_parent(path)) {
    if (auto project = detail::parse_json_text(result); project && project->is_object()) {
      bool changed = false;
      const fs::path folder = path.parent_path();
      for_each_source(*project, [&](SortedJson& source) { resolve_media_path(folder, changed, source); });
      if (changed)
        if (auto dumped = detail::dump_sorted(*project)) result = std::move(*dumped);
    }
  }
  allow_project_media(result);
  return result;
}

void allow_project_media(std::string_view text) {
  auto project = detail::parse_json_text(text);
  if (!project) return;
  auto paths = clip_source_paths(*project);
  if (!paths) return;
  for (const auto& p : *paths)
    if (detail::is_file(p)) (void)assets::allow_asset_file(p);
}

}  // namespace kavra::projects
