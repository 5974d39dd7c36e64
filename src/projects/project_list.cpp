// The recent-projects list: one summary per auto-saved copy, so the home
// screen need not load every project.
#include <algorithm>
#include <compare>

#include "assets/local_scope.hpp"
#include "projects/project_text.hpp"
#include "projects/store.hpp"

namespace kavra::projects {

using detail::SortedJson;

namespace {

struct Summary {
  // The sort key, held beside the JSON so that sorting needn't look it up for each comparison.
  double updated_at = 0;
  Json value;
};

// Reads leniently: a field that is missing or of the wrong type keeps its default, so even a JSON
// text that isn't an object gives an "Untitled" entry with an empty id.
Json summarize(const SortedJson& project) {
  std::string id, name = "Untitled";
  double updated_at = 0, duration = 0;
  uint64_t clip_count = 0;
  Json cover = nullptr;
  if (project.is_object()) {
    if (auto it = project.find("id"); it != project.end() && it->is_string()) id = it->get<std::string>();
    if (auto it = project.find("name"); it != project.end() && it->is_string()) name = it->get<std::string>();
    if (auto it = project.find("updatedAt"); it != project.end() && it->is_number()) updated_at = it->get<double>();
    auto tracks = project.find("tracks");
    bool cover_searched = false;
    if (tracks != project.end() && tracks->is_array()) {
      for (const auto& track : *tracks) {
        if (!track.is_object()) continue;
        auto clips = track.find("clips");
        bool has_clips = clips != track.end() && clips->is_array();
        if (has_clips) {
          // Counts every element of the array, including ones that aren't objects, which the loops
          // over clips skip.
          clip_count += clips->size();
          for (const auto& clip : *clips) {
            if (!clip.is_object()) continue;
            auto end = clip.find("end");
            // The length is the latest clip end on any track, whatever its kind: ends of 4.5, 12
            // and 9 give 12. Without clips it stays 0.
            if (end != clip.end() && end->is_number()) duration = std::max(duration, end->get<double>());
          }
        }
        // Only the first video track gives the cover.
        auto kind = track.find("kind");
        if (cover_searched || kind == track.end() || *kind != "video") continue;
        // Set before the clips are looked at, so a first video track that is empty gives a null
        // cover and later video tracks aren't tried.
        cover_searched = true;
        if (!has_clips) continue;
        for (const auto& clip : *clips) {
          if (!clip.is_object()) continue;
          auto source = clip.find("source");
          if (source != clip.end() && source->is_object()) {
            cover = Json(*source);
            break;
          }
        }
      }
    }
  }
  return Json{{"id", id},
              {"name", name},
              {"updatedAt", updated_at},
              {"durationSec", duration},
              {"clipCount", clip_count},
              {"coverSource", cover}};
}

// Lets the page load the cover picture's source, provided the file exists now; a summary without a
// usable path is passed over.
void allow_cover(const Json& summary) {
  const Json& cover = summary["coverSource"];
  if (!cover.is_object()) return;
  auto path = cover.find("path");
  if (path == cover.end() || !path->is_string()) return;
  std::string p = path->get<std::string>();
  if (detail::is_file(p)) (void)assets::allow_asset_file(p);
}

}  // namespace

Result<Json> list_projects() {
  auto dir = projects_dir();
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  // Only a folder that can't be opened fails the list; a single file that can't be read is skipped
  // below.
  if (ec) return std::unexpected(detail::reason(ec));
  std::vector<Summary> summaries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& file = it->path();
    if (file.extension() != ".json") continue;
    auto text = detail::read_text_file(file);
    if (!text) continue;
    auto project = detail::parse_json_text(*text);
    if (!project) continue;  // a broken or foreign file is left out, never fails the list
    Json summary = summarize(*project);
    // Taken before `summary` is moved from. summarize() always writes a number here, so get()
    // finds the type it expects.
    double updated_at = summary["updatedAt"].get<double>();
    summaries.push_back({updated_at, std::move(summary)});
  }
  // Newest first, with equal times left in folder order. strong_order ranks every pair of doubles,
  // so the comparison stays a valid sort order for whatever value a file holds.
  std::stable_sort(summaries.begin(), summaries.end(), [](const Summary& a, const Summary& b) {
    return std::strong_order(a.updated_at, b.updated_at) == std::strong_ordering::greater;
  });
  Json out = Json::array();
  for (auto& s : summaries) {
    // Must come before the move, which empties `s.value`.
    allow_cover(s.value);
    out.push_back(std::move(s.value));
  }
  return out;
}

}  // namespace kavra::projects
