#pragma once
// The files behind burned-in text: which face the script uses by default, the
// user's chosen caption font, and the job's work folder holding `text.ass` and,
// when the shipped fonts alone won't do, a `fonts` folder for the "ass" filter.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/graph.hpp"
#include "export/request.hpp"

namespace kavra::exporting {

// Where faces are looked for: the shipped fonts folder (present when it holds
// Manrope ExtraBold) and the system faces tried, in order, without it.
struct FontPlaces {
  std::filesystem::path shipped;
  std::vector<std::filesystem::path> system;
  bool shipped_present() const;
  // The resource folder's `fonts` and the common Linux sans faces.
  static FontPlaces installed();
};

struct DefaultFont {
  std::string family;
  std::string file;  // may be empty: the script still names the family
};
DefaultFont resolve_default_font(const ExportRequest& request, const FontPlaces& places);

struct ResolvedUserFont {
  FontInfo info;
  std::filesystem::path file;
};
// The caption style's "user:{file}" font, when it names a readable font of the
// user fonts folder and the shipped fonts are present; otherwise none.
std::optional<ResolvedUserFont> resolve_user_font(const ExportRequest& request, const FontPlaces& places);

struct PreparedCaptions {
  CaptionFiles files;
  std::filesystem::path work_dir;  // made with mkdtemp; the caller removes it
};
// Writes the script into a fresh private folder named "{work_prefix}XXXXXX"
// (in the system temporary folder) and picks its fonts folder. None when there
// is nothing to draw (no folder is made); a failure is the system's text.
std::expected<std::optional<PreparedCaptions>, std::string> prepare_caption_files(const ExportRequest& request,
                                                                                  const std::string& work_prefix,
                                                                                  const FontPlaces& places);

}  // namespace kavra::exporting
