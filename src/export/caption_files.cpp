/*
 * Picks the fonts for burned-in text and lays out the folder that FFmpeg's "ass" filter reads.
 * prepare_caption_files drives the rest: it resolves the default face and the user's font, has the
 * script written in memory, and touches the disk only when there is something to draw. Whether the
 * shipped fonts are present steers each step, since it decides the default family, whether a user
 * font is allowed and which fonts folder is used. Once the work folder exists, a failure removes
 * it before returning, while success hands it to the caller.
 */
#include "export/caption_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/paths.hpp"
#include "export/ass.hpp"
#include "export/user_fonts.hpp"
#include "util/atomic_write.hpp"
#include "util/utf8.hpp"

namespace kavra::exporting {

namespace fs = std::filesystem;

bool FontPlaces::shipped_present() const {
  std::error_code ec;
  // An empty folder path is refused first, because joining it with the file name would look in the
  // current directory.
  return !shipped.empty() && fs::exists(shipped / "Manrope-ExtraBold.ttf", ec);
}

FontPlaces FontPlaces::installed() {
  return {paths::resource_dir() / "fonts",
          {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
           "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
           "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"}};
}

DefaultFont resolve_default_font(const ExportRequest& request, const FontPlaces& places) {
  if (places.shipped_present()) return {"Manrope", (places.shipped / "Manrope-Bold.ttf").string()};
  std::vector<fs::path> candidates;
  // The request's own font is tried before the system faces; the first regular file wins.
  if (request.fontPath) candidates.emplace_back(*request.fontPath);
  candidates.insert(candidates.end(), places.system.begin(), places.system.end());
  std::string file;
  for (auto& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(c, ec)) {
      file = c.string();
      break;
    }
  }
  // The family is derived from the file's path, folders included, in lower case:
  // ".../liberation/LiberationSans-Bold.ttf" gives "Liberation Sans". With no match, or no file at
  // all, "DejaVu Sans" stays.
  std::string lower = file;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string family = "DejaVu Sans";
  if (lower.find("segoe") != std::string::npos) family = "Segoe UI";
  else if (lower.find("arial") != std::string::npos) family = "Arial";
  else if (lower.find("helvetica") != std::string::npos) family = "Helvetica";
  else if (lower.find("liberation") != std::string::npos) family = "Liberation Sans";
  return {family, file};
}

std::optional<ResolvedUserFont> resolve_user_font(const ExportRequest& request, const FontPlaces& places) {
  if (!request.captionStyle || !request.captionStyle->font) return std::nullopt;
  const std::string& id = *request.captionStyle->font;
  if (!id.starts_with("user:")) return std::nullopt;
  // prepare_caption_files dereferences the user font in its shipped-fonts branch and has no user
  // font branch without them, so both must hold together.
  if (!places.shipped_present()) return std::nullopt;
  // The id is only ever compared with the ids of the fonts the user added, so
  // whatever it holds can't name a file outside their folder.
  auto fonts = list_user_fonts();
  if (!fonts) return std::nullopt;
  auto found = std::find_if(fonts->begin(), fonts->end(), [&](const UserFont& f) { return f.id == id; });
  if (found == fonts->end()) return std::nullopt;
  return ResolvedUserFont{{found->family, found->factor, found->devanagari}, found->path};
}

std::expected<std::optional<PreparedCaptions>, std::string> prepare_caption_files(const ExportRequest& request,
                                                                                  const std::string& work_prefix,
                                                                                  const FontPlaces& places) {
  const DefaultFont base = resolve_default_font(request, places);
  const auto user = resolve_user_font(request, places);
  auto script = write_caption_script(request, base.family,
                                     user ? std::optional<FontInfo>(user->info) : std::optional<FontInfo>());
  if (!script) return std::nullopt;

  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(ec.message());
  // mkdtemp replaces the six X in place, so it needs this writable buffer, which afterwards holds
  // the real folder name.
  std::string pattern = (tmp / (work_prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::string(std::strerror(errno)));
  PreparedCaptions out;
  out.work_dir = pattern;
  // Any failure after mkdtemp has to return through here, since the caller gets no path to remove.
  // Cleanup errors are dropped so that the first reason is reported.
  auto fail = [&](const std::string& why) -> std::expected<std::optional<PreparedCaptions>, std::string> {
    std::error_code ignored;
    fs::remove_all(out.work_dir, ignored);
    return std::unexpected(why);
  };

  const fs::path script_path = out.work_dir / "text.ass";
  if (auto written = atomic_write(script_path, *script); !written) return fail(written.error());

  fs::path fonts = out.work_dir / "fonts";
  // The filter takes one fonts folder. The shipped one is used where it lies, but a user font
  // needs a merged copy of both.
  if (places.shipped_present() && !user) {
    fonts = places.shipped;
  } else {
    // False without an error code means the folder was already there, hence the second text.
    if (!fs::create_directory(fonts, ec)) return fail(ec ? ec.message() : "the fonts folder already exists");
    if (places.shipped_present()) {
      // A failed open or step leaves its error in ec and ends the loop, so ec is checked again
      // afterwards. Each entry must be a regular file, as copy_file reports an error for a
      // subfolder.
      for (auto it = fs::directory_iterator(places.shipped, ec); !ec && it != fs::directory_iterator();
           it.increment(ec)) {
        fs::copy_file(it->path(), fonts / it->path().filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) return fail(ec.message());
      }
      if (ec) return fail(ec.message());
      // A user font is certain here: shipped fonts without one took the first branch. Copied last,
      // it replaces a shipped file of the same name.
      fs::copy_file(user->file, fonts / user->file.filename(), fs::copy_options::overwrite_existing, ec);
      if (ec) return fail(ec.message());
    } else if (!base.file.empty()) {
      const fs::path file(base.file);
      if (file.has_filename()) fs::copy_file(file, fonts / file.filename(), fs::copy_options::overwrite_existing, ec);
    }
  }
  out.files = {lossy_utf8(script_path.string()), lossy_utf8(fonts.string())};
  return out;
}

}  // namespace kavra::exporting
