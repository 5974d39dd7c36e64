/*
 * Checks and searches for media files directly through the file system. One part tests paths and
 * lists the videos of a single folder; the other walks a folder tree for files that match wanted
 * names and, where given, sizes. The walk compares names in lower case, prepared once for the
 * wanted list and once for each candidate entry, and is bounded by depth and by the number of
 * entries read.
 */
#include "media/media_files.hpp"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include "util/utf8.hpp"  // is_valid_utf8

namespace kavra::media {

namespace {

std::string join(const std::filesystem::path& folder, const char* name) { return (folder / name).string(); }

bool is_video_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  // A dot at position 0 marks a hidden file, so ".mp4" has no extension here.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  for (const char* known : {"webm", "avi", "m4v", "mkv", "mov", "mp4", "mts"})
    if (ext == known) return true;
  return false;
}

locale_t utf8_locale() {
  // Created once and kept for the life of the process, independent of the global locale. If
  // "C.UTF-8" isn't installed, the "C" fallback may leave letters beyond ASCII in their original
  // case.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

}  // namespace

bool names_regular_file(const std::filesystem::path& path) {
  // stat follows links, so a link to a regular file counts and a broken link doesn't.
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
      ++i;
      continue;
    }
    // The lead byte gives the sequence length, and 0 means it can't start one. Such bytes, and cut
    // or invalid sequences, are copied unchanged one at a time, so a file name that isn't UTF-8
    // can still be compared.
    size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > text.size() || !is_valid_utf8(text.substr(i, n))) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte, then adds six per following byte: C3 89 gives 3,
    // then (3 << 6) | 9 = 0xC9, which lower-cases to 0xE9.
    uint32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (cp == 0x130) {
      // Capital I with dot above lower-cases to two code points: i and a combining dot.
      out.append("i\xCC\x87");
    } else {
      append_utf8(out, static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), utf8_locale())));
    }
    i += n;
  }
  return out;
}

std::vector<bool> files_exist(const std::vector<std::string>& paths) {
  std::vector<bool> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(names_regular_file(p));
  return out;
}

std::vector<std::string> list_videos(const std::filesystem::path& folder) {
  // A file changed within the last ten seconds is left out, so a recording still being written
  // doesn't appear until it has been quiet that long.
  const auto cutoff = std::chrono::system_clock::now() - std::chrono::seconds(10);
  const auto cutoff_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(cutoff.time_since_epoch()).count();
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !is_video_extension(name)) continue;
    std::string path = join(folder, e->d_name);
    if (!names_regular_file(path)) continue;
    // The entry's own time, as a listing reports it (a link's, not its target's).
    struct stat own;
    if (::lstat(path.c_str(), &own) != 0) continue;
    // 128 bits hold any 64-bit second count in nanoseconds; 64 bits would overflow for far-off
    // timestamps.
    __int128 written = static_cast<__int128>(own.st_mtim.tv_sec) * 1'000'000'000 + own.st_mtim.tv_nsec;
    if (written < cutoff_ns) out.push_back(std::move(path));
  }
  ::closedir(dir);
  std::ranges::sort(out);  // std::string compares by bytes (unsigned char order)
  return out;
}

std::vector<std::optional<std::string>> find_media(const std::filesystem::path& folder,
                                                   const std::vector<WantedMedia>& wanted, FindLimits limits) {
  std::vector<std::optional<std::string>> found(wanted.size());
  std::vector<std::string> wanted_names;
  for (const auto& w : wanted) wanted_names.push_back(lower_case(w.name));
  size_t missing = wanted.size();

  // An explicit stack replaces recursion; the folder pushed last is searched first. The start
  // folder has depth 0, so a depth limit of 0 searches it alone.
  std::vector<std::pair<std::filesystem::path, uint32_t>> stack{{folder, 0}};
  uint64_t budget = limits.entries;
  while (!stack.empty()) {
    auto [dir_path, depth] = std::move(stack.back());
    stack.pop_back();
    DIR* dir = ::opendir(dir_path.c_str());
    if (!dir) continue;
    bool out_of_budget = false;
    while (dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      // The budget is shared by the whole walk, and the entry that brings it to 0 isn't examined:
      // a limit of 5 looks at 4. Testing for 0 first keeps the unsigned count from wrapping.
      if (budget == 0 || --budget == 0) {
        out_of_budget = true;
        break;
      }
      std::string path = join(dir_path, e->d_name);
      struct stat st;
      bool known = ::stat(path.c_str(), &st) == 0;
      if (known && S_ISDIR(st.st_mode)) {
        // Linked folders are entered too, since stat follows links; the depth limit is what ends a
        // link cycle.
        if (depth < limits.depth) stack.emplace_back(path, depth + 1);
        continue;
      }
      if (missing == 0) continue;
      std::string lowered = lower_case(name);
      // No break after a match: one file can answer several wanted entries of the same name. The
      // first match for an entry stays.
      for (size_t i = 0; i < wanted.size(); ++i) {
        if (found[i] || wanted_names[i] != lowered) continue;
        // A wanted size needs a readable entry of exactly that size; without one, the name alone
        // is enough, even for a broken link.
        if (wanted[i].size && (!known || static_cast<uint64_t>(st.st_size) != *wanted[i].size)) continue;
        found[i] = path;
        --missing;
      }
    }
    ::closedir(dir);
    if (out_of_budget || missing == 0) break;
  }
  return found;
}

}  // namespace kavra::media
