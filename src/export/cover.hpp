#pragma once
// Covers for posting a reel: the most representative frame of a span, cut to
// the reel's shape, the lower part darkened and the title drawn over it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavra::exporting {

struct CoverRequest {
  std::string path;
  double inPoint = 0;
  double outPoint = 0;
  std::string title;
  uint32_t width = 1080;
  uint32_t height = 1920;
  std::string outputPath;
};

// At most 3 lines of at most 16 characters (a longer word keeps its own line).
std::string wrap_cover_title(const std::string& title);
// A path written inside a quoted filter option.
std::string filter_path_text(const std::string& path);
// The FFmpeg arguments after the program name; `title_file` none: no band, no title.
std::vector<std::string> cover_arguments(const CoverRequest& request, const std::optional<std::string>& font,
                                         const std::optional<std::string>& title_file);
// The shipped cover face, when it is there.
std::optional<std::string> cover_font();
// Makes the picture; answers its path or one sentence.
std::expected<std::string, std::string> make_cover(const CoverRequest& request);

}  // namespace kavra::exporting
