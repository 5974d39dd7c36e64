#include "export/cover.hpp"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

#include "app/paths.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "util/atomic_write.hpp"
#include "util/json.hpp"
#include "util/subprocess.hpp"

namespace kavra::exporting {

namespace fs = std::filesystem;

namespace {
size_t chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A private folder for the title file, removed with everything in it.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kavra-cover-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};
}  // namespace

std::string wrap_cover_title(const std::string& title) {
  std::istringstream words(title);
  std::vector<std::string> lines;
  std::string word;
  while (words >> word) {
    if (!lines.empty() && chars(lines.back()) + 1 + chars(word) <= 16) lines.back() += " " + word;
    else lines.push_back(word);
  }
  if (lines.size() > 3) lines.resize(3);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::string filter_path_text(const std::string& path) {
  // Inside a quoted option only the quote itself and ":" need care; a "\" is
  // an ordinary file-name character here and is escaped, not rewritten.
  std::string out;
  for (char c : path) {
    if (c == ':') out += "\\:";
    else if (c == '\\') out += "\\\\";
    else if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out;
}

std::vector<std::string> cover_arguments(const CoverRequest& r, const std::optional<std::string>& font,
                                         const std::optional<std::string>& title_file) {
  double dur = std::max(r.outPoint - r.inPoint, 0.5);
  double samples = std::floor(2 * dur);
  long n = samples < 2 ? 2 : static_cast<long>(std::min(samples, 300.0));
  std::string w = std::to_string(r.width), h = std::to_string(r.height);
  std::string filter = "fps=2,thumbnail=n=" + std::to_string(n) + ",scale=" + w + ":" + h +
                       ":force_original_aspect_ratio=increase,crop=" + w + ":" + h + ",setsar=1";
  if (font && title_file) {
    double f = std::round(std::min(r.width, r.height) * 0.095);
    double l = std::round(f * 0.15);
    filter += ",drawbox=y=ih*0.62:w=iw:h=ih*0.38:color=black@0.45:t=fill,drawtext=fontfile='" + filter_path_text(*font) +
              "':textfile='" + filter_path_text(*title_file) + "':expansion=none:fontsize=" + format_number(f, 0) +
              ":fontcolor=white:line_spacing=" + format_number(l, 0) +
              ":x=(w-text_w)/2:y=h*0.7:shadowcolor=black@0.6:shadowx=0:shadowy=3";
  }
  std::string input = fs::path(r.path).is_absolute() ? r.path : fs::absolute(r.path).string();
  std::string output = fs::path(r.outputPath).is_absolute() ? r.outputPath : fs::absolute(r.outputPath).string();
  return {"-hide_banner", "-loglevel", "error", "-y", "-ss", format_fixed(r.inPoint, 3), "-t", format_fixed(dur, 3),
          "-i", "file:" + input, "-vf", filter, "-frames:v", "1", "-q:v", "2",
          // One picture under exactly the given name: "%d" in it is no image-sequence pattern.
          "-update", "1", "file:" + output};
}

std::optional<std::string> cover_font() {
  fs::path font = paths::resource_dir() / "fonts" / "Poppins-ExtraBold.ttf";
  std::error_code ec;
  if (fs::is_regular_file(font, ec)) return font.string();
  return std::nullopt;
}

std::expected<std::string, std::string> make_cover(const CoverRequest& r) {
  // A named pipe or device at either end would keep FFmpeg waiting: the source
  // must be a regular file, and so must an output that is already there. A
  // missing source is FFmpeg's to report.
  std::error_code ec;
  if (r.path.empty() || r.outputPath.empty()) return std::unexpected(std::string("We couldn't make the cover. (No file was named)"));
  for (const std::string* p : {&r.path, &r.outputPath})
    if (fs::exists(*p, ec) && !media::names_regular_file(*p))
      return std::unexpected("We couldn't make the cover. (" + *p + ": Not a regular file)");
  TempFolder temp;
  std::optional<std::string> title_file;
  std::string text = wrap_cover_title(r.title);
  if (!text.empty() && !temp.path.empty()) {
    fs::path file = temp.path / ("kavra-cover-" + std::to_string(getpid()) + ".txt");
    if (atomic_write(file, text)) title_file = file.string();
  }
  SubprocessOptions options;
  options.argv = {media::tool_path("ffmpeg")};
  for (auto& a : cover_arguments(r, cover_font(), title_file)) options.argv.push_back(a);
  // It decodes the span once; a run past that allowance is stopped.
  options.timeout = media::media_time_limit(std::max(r.outPoint - r.inPoint, 0.5));
  auto run = run_subprocess(std::move(options));
  if (!run) return std::unexpected("We couldn't make the cover (" + run.error() + ").");
  if (run->ok() && fs::is_regular_file(r.outputPath, ec)) return r.outputPath;
  std::string why = (run->timed_out || run->cancelled)
                        ? run->status_text()
                        : media::ffmpeg_error_line(run->err, "kavra_lib::commands::export");
  return std::unexpected("We couldn't make the cover. (" + why + ")");
}

}  // namespace kavra::exporting
