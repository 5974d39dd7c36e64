/*
 * Imports a .cube colour table: the text is checked and parsed, a copy is stored under a name made
 * from its content, and a rough look is estimated from a few table entries. parse_cube_lut runs
 * these steps in that order, so a file that fails to parse creates no folder and no copy.
 * parse_cube_text guarantees a size within limits and a full set of rows, which lut_look_estimate
 * relies on when it indexes the table.
 */
#include "colour/lut.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sys/stat.h>

#include "media/cache_key.hpp"
#include "util/atomic_write.hpp"
#include "util/utf8.hpp"

namespace kavra::colour {

namespace {

using Triple = std::array<double, 3>;

// Exactly three numbers among the words (words that aren't numbers are skipped);
// none when there are more or fewer, or one of them is not finite.
std::optional<Triple> three_numbers(const std::vector<std::string_view>& words, size_t from) {
  Triple out{};
  size_t count = 0;
  for (size_t i = from; i < words.size(); ++i) {
    auto v = parse_decimal(words[i]);
    if (!v) continue;
    if (!std::isfinite(*v) || count == 3) return std::nullopt;
    out[count++] = *v;
  }
  if (count != 3) return std::nullopt;
  return out;
}

// An unsigned decimal integer: an optional "+", then digits only, within 64 bits.
std::optional<uint64_t> parse_size(std::string_view word) {
  if (!word.empty() && word[0] == '+') word.remove_prefix(1);
  if (word.empty() || word.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t n = 0;
  auto r = std::from_chars(word.data(), word.data() + word.size(), n);
  if (r.ec != std::errc() || r.ptr != word.data() + word.size()) return std::nullopt;
  return n;
}

std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

double clamp_q(double v) { return round_hundredths(std::clamp(v, -1.0, 1.0)); }

std::string bad_file(const std::string& reason) { return "This colour file can't be used: " + reason + "."; }

constexpr const char* kCantRead = "We couldn't read that colour file.";

}  // namespace

Json lut_info_to_json(const LutInfo& info) {
  Json j = Json::object();
  j["path"] = info.path;
  j["title"] = info.title;
  j["size"] = info.size;
  j["approx"] = look_params_to_json(info.approx);
  return j;
}

std::expected<CubeTable, std::string> parse_cube_text(std::string_view text) {
  CubeTable table;
  Triple domain_min{0, 0, 0}, domain_max{1, 1, 1};
  // A table never has more rows than the largest size allows, so rows past that
  // are counted but not kept (the count still fails the file at the end).
  constexpr size_t kMaxRows = size_t{kMaxCubeSize} * kMaxCubeSize * kMaxCubeSize;
  size_t row_count = 0;
  size_t pos = 0;
  // The <= lets a last line without a newline through; once pos passes the end of the text, the
  // loop stops.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode_space(line);
    // Blank lines must be gone before words.front() is used below.
    if (line.empty() || line.front() == '#') continue;

    auto words = unicode_words(line);
    std::string_view keyword = words.front();
    if (keyword == "TITLE") {
      // Taken from the line and not from words, so spaces inside the title survive.
      table.title = std::string(strip_quotes(trim_unicode_space(line.substr(5))));
    } else if (keyword == "LUT_3D_SIZE") {
      auto n = words.size() > 1 ? parse_size(words[1]) : std::nullopt;
      if (!n) return std::unexpected("the size is missing");
      table.size = *n;
    } else if (keyword == "LUT_1D_SIZE") {
      return std::unexpected("it is a simple 1D colour file, and Kavra needs a 3D one");
    } else if (keyword == "DOMAIN_MIN" || keyword == "DOMAIN_MAX") {
      auto v = three_numbers(words, 1);
      if (!v) return std::unexpected(std::string(keyword) + " is broken");
      (keyword == "DOMAIN_MIN" ? domain_min : domain_max) = *v;
    } else if (parse_decimal(keyword)) {
      auto v = three_numbers(words, 0);
      if (!v) return std::unexpected("a colour row is broken");
      Triple row;
      for (int c = 0; c < 3; ++c) {
        // Rows are scaled as they are read, with the domain lines seen so far. A domain of 0 to 2
        // turns 1 into 0.5. The small floor prevents division by zero or by a negative span.
        double d = domain_max[c] - domain_min[c];
        row[c] = ((*v)[c] - domain_min[c]) / (d > 0.000001 ? d : 0.000001);
        // A finite domain can still stretch a value past what a double holds.
        if (!std::isfinite(row[c])) return std::unexpected("a colour row is broken");
      }
      if (row_count++ < kMaxRows) table.rows.push_back(row);
    }
  }
  // The range is checked before the size is cubed below, since the cube of a huge size would wrap
  // around 64 bits.
  if (table.size < 2 || table.size > kMaxCubeSize)
    return std::unexpected("its size must be between 2 and " + std::to_string(kMaxCubeSize));
  // A match also means that no row was left out, because the cube can't exceed kMaxRows.
  if (row_count != table.size * table.size * table.size) return std::unexpected("it has the wrong number of colours");
  return table;
}

LookParams lut_look_estimate(const CubeTable& table) {
  const uint64_t n = table.size;
  auto k = [n](double f) { return std::min<uint64_t>(n - 1, static_cast<uint64_t>(std::round(f * (n - 1)))); };
  auto avg = [](const Triple& r) { return (r[0] + r[1] + r[2]) / 3; };
  // Red runs fastest, so a colour sits at r + n * (g + n * b), and equal steps k give k * (n * n +
  // n + 1). For size 33, middle grey is step 16, row 16 * 1123 = 17968.
  auto grey = [&](double f) { return table.rows[k(f) * (n * n + n + 1)]; };
  const Triple mid = grey(0.5), hi = grey(0.75), lo = grey(0.25);
  const Triple sample = table.rows[k(0.7) + n * (k(0.4) + n * k(0.3))];
  // The floor keeps the contrast division below from reaching zero when middle grey maps to black.
  const double m = std::max(2 * avg(mid), 0.05);
  auto [smallest, largest] = std::minmax({sample[0], sample[1], sample[2]});
  // Settings are measured against a table that changes nothing. At size 33 such a table gives 0
  // for brightness, contrast and temperature; saturation comes to -0.06, because the sample falls
  // on the nearest steps and spans 0.375 instead of 0.4.
  return LookParams{
      .brightness = clamp_q(2 * (m - 1)),
      .contrast = clamp_q(2 * (2 * (avg(hi) - avg(lo)) / m - 1)),
      .saturation = clamp_q((largest - smallest) / 0.4 - 1),
      .temperature = clamp_q(4 * (mid[0] - mid[2])),
  };
}

std::string lut_copy_name(std::string_view bytes) {
  // The name depends on the bytes alone, so importing the same content again leads to the same
  // copy. The added 0xFF is part of what is hashed; changing it would give new imports of old
  // files different names.
  std::string stream(bytes);
  stream.push_back('\xFF');
  return media::cache_key_text(media::siphash13(stream)) + ".cube";
}

std::expected<LutInfo, std::string> parse_cube_lut(const std::filesystem::path& path,
                                                   const std::filesystem::path& luts_folder) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected("We couldn't find that colour file.");
  if (static_cast<uint64_t>(st.st_size) > kMaxCubeBytes)
    return std::unexpected("This file is too big to be a .cube colour file.");
  // The limit holds again while reading, for a file that grew since the size check.
  auto text = read_file(path, kMaxCubeBytes);
  if (!text && text.error() == kFileTooLarge)
    return std::unexpected("This file is too big to be a .cube colour file.");
  if (!text || !is_valid_utf8(*text)) return std::unexpected(kCantRead);

  auto table = parse_cube_text(*text);
  if (!table) return std::unexpected(bad_file(table.error()));

  std::error_code ec;
  std::filesystem::create_directories(luts_folder, ec);
  if (ec) return std::unexpected("We couldn't save the colour file (" + ec.message() + ").");
  // The copy holds the original text, not the rescaled rows, so a reader of it must apply the
  // domain lines itself.
  auto copy = luts_folder / lut_copy_name(*text);
  if (auto saved = atomic_write(copy, *text); !saved)
    return std::unexpected("We couldn't save the colour file (" + saved.error() + ").");

  LutInfo info;
  info.path = lossy_utf8(copy.string());
  // An empty title counts as none, and the file's name without its extension takes its place.
  if (table->title && !table->title->empty()) info.title = *table->title;
  else info.title = lossy_utf8(path.filename().stem().string());
  info.size = static_cast<uint32_t>(table->size);
  info.approx = lut_look_estimate(*table);
  return info;
}

}  // namespace kavra::colour
