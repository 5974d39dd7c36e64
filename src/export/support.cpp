/*
 * Formats numbers, colours and text for FFmpeg command lines, reads back its progress lines and
 * probe JSON, and works out which HEVC encoders can be used. Most helpers depend only on their
 * arguments. The encoder results are the exception: they are kept for the whole process behind one
 * mutex, so the first completed detection answers later calls until a reset. select_hevc_encoders
 * makes the choice without storing anything, and detect_hevc_encoders adds the cache around it.
 */
#include "export/support.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <sstream>

#include "export/decode.hpp"

namespace kavra::exporting {

namespace {

// Returns a view into the caller's characters, not a copy, so it must not outlive them. Text of
// only white space gives an empty view.
std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string fmt_secs(double x) {
  // A negative or NaN time becomes 0, so callers may pass a computed seek or duration without
  // checking it.
  if (std::isnan(x) || x < 0) x = 0;
  return format_number(x, 3);
}

std::string fmt_num(double x) { return format_number(x, 5); }

std::string fmt_num4(double x) {
  std::string s = format_number(x, 4);
  // Unlike the other two, a negative value that rounds to zero keeps its sign.
  if (s == "0" && std::isfinite(x) && std::signbit(x)) return "-0";
  return s;
}

bool is_hex_digits(std::string_view text) {
  // Empty text passes, so callers that need digits must check the length themselves. The unsigned
  // parameter matters: isxdigit is undefined for negative char values.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::optional<std::string> six_hex_digits(std::string_view colour) {
  colour = trim(colour);
  while (!colour.empty() && colour.front() == '#') colour.remove_prefix(1);
  // Only the first six characters after the hashes are checked and kept, so "#ff8800cc" gives
  // "ff8800". Letter case is preserved.
  if (colour.size() < 6 || !is_hex_digits(colour.substr(0, 6))) return std::nullopt;
  return std::string(colour.substr(0, 6));
}

// Escapes twice because FFmpeg unescapes twice: the first pass protects the value within a
// filter's options, the second protects that result within the filter graph. The order matters,
// since the second pass must double the backslashes of the first. For example, a:b becomes a\:b
// and then a\\:b.
std::string filter_escape(std::string_view text) {
  std::string first;
  for (char c : text) {
    if (c == '\\' || c == '\'' || c == ':') first += '\\';
    first += c;
  }
  std::string second;
  for (char c : first) {
    if (c == '\\' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';') second += '\\';
    second += c;
  }
  return second;
}

std::optional<double> parse_progress_time(std::string_view line) {
  line = trim(line);
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view key = line.substr(0, eq);
  // FFmpeg reports both keys in microseconds, despite the ms in the second name, so one divisor
  // serves both: 2500000 gives 2.5 seconds.
  if (key != "out_time_us" && key != "out_time_ms") return std::nullopt;
  std::string_view value = trim(line.substr(eq + 1));
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  if (i == value.size()) return std::nullopt;
  // Accumulate as a negative number so the full signed 64-bit range fits.
  int64_t acc = 0;
  for (; i < value.size(); ++i) {
    char c = value[i];
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. Division rounds toward zero,
    // which makes the limit exact for each digit.
    if (acc < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
    acc = acc * 10 - digit;
  }
  // The smallest 64-bit value has no positive counterpart, so negating it would overflow.
  if (!negative && acc == std::numeric_limits<int64_t>::min()) return std::nullopt;
  int64_t v = negative ? acc : -acc;
  // Zero and negative times count as no progress yet rather than as an unreadable line.
  if (v < 1) return 0.0;
  return static_cast<double>(v) / 1'000'000.0;
}

std::string save_failed_error(const std::string& temp_path, const std::string& error) {
  std::error_code ec;
  // The error_code overload doesn't throw on a failed delete, so the save error still reaches the
  // user.
  std::filesystem::remove(temp_path, ec);
  return "We made the video but couldn't save it there. Is the file open in another app? (" + error + ")";
}

// Folds encoder names into codec names so the two can be compared: hevc_nvenc becomes hevc and
// h264_qsv becomes h264. Names that match neither rule are returned unchanged.
std::string normalize_codec_name(std::string_view name) {
  if (name.size() >= 4 && name.substr(0, 4) == "hevc") return "hevc";
  if (name.find("h264") != std::string_view::npos || name == "libx264") return "h264";
  return std::string(name);
}

// A non-object, a missing key and a value of another type all give nullopt; numbers are never
// converted to text.
std::optional<std::string> json_string_field(const Json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(std::string(key));
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::expected<Probe, std::string> probe_from_json(const Json& value) {
  using namespace decode;
  auto any_value = [](const Json& j) -> Result<Json> { return j; };
  auto object_value = [](const Json& j) -> Result<Json> {
    if (!j.is_object()) return std::unexpected(json_read::invalid_type(j, "a map"));
    return j;
  };
  // Each field is optional because streams differ: an audio stream, for instance, has no width or
  // height.
  static const Fields<ProbeStream> stream_fields = {
      opt("codec_name", &ProbeStream::codec_name, nullable(text)),
      opt("pix_fmt", &ProbeStream::pix_fmt, nullable(text)),
      opt("width", &ProbeStream::width, nullable(u32)),
      opt("height", &ProbeStream::height, nullable(u32)),
      opt("r_frame_rate", &ProbeStream::r_frame_rate, nullable(text)),
      opt("avg_frame_rate", &ProbeStream::avg_frame_rate, nullable(text)),
      opt("sample_aspect_ratio", &ProbeStream::sample_aspect_ratio, nullable(text)),
      opt("side_data_list", &ProbeStream::side_data_list, list_of<Json>(any_value)),
      opt("tags", &ProbeStream::tags, nullable(object_value)),
  };
  static const Fields<ProbeFormat> format_fields = {
      opt("duration", &ProbeFormat::duration, nullable(text)),
  };
  // These readers capture nothing and use only static tables, so the copies kept in the static
  // probe_fields stay valid after this call returns.
  auto read_stream = [](const Json& j) { return record<ProbeStream>(j, "struct Stream", stream_fields); };
  auto read_format = [](const Json& j) { return record<ProbeFormat>(j, "struct Format", format_fields); };
  static const Fields<Probe> probe_fields = {
      opt("streams", &Probe::streams, list_of<ProbeStream>(read_stream)),
      opt("format", &Probe::format, nullable(read_format)),
  };
  return record<Probe>(value, "struct Probe", probe_fields);
}

std::vector<std::string> select_hevc_encoders(const std::optional<std::string>& encoder_listing,
                                              const std::function<bool(const std::string&)>& smoke_test) {
  std::vector<std::string> working;
  if (!encoder_listing) return working;
  std::vector<std::string> words;
  std::istringstream in(*encoder_listing);
  // Splitting on white space lets candidates match whole words only, never part of a longer name.
  for (std::string w; in >> w;) words.push_back(w);
  const char* disable = std::getenv("KAVRA_DISABLE_NVENC");
  bool nvenc_off = disable && std::string_view(disable) == "1";
  // The result follows the order of this list, not that of the listing, so moving an entry changes
  // which encoder comes first.
  for (const char* candidate : {"hevc_videotoolbox", "hevc_nvenc", "hevc_qsv", "hevc_amf", "hevc_mf"}) {
    if (nvenc_off && std::string_view(candidate) == "hevc_nvenc") continue;
    bool listed = false;
    for (auto& w : words) listed = listed || w == candidate;
    // The smoke test runs only for listed encoders, as being listed doesn't prove that the machine
    // can run one.
    if (listed && smoke_test(candidate)) working.emplace_back(candidate);
  }
  return working;
}

namespace {
// Held while a detection runs, so concurrent first callers wait for that one run.
std::mutex hevc_detection_lock;
// Unset means not yet detected; an empty list means detection ran and found none, and it isn't
// repeated.
std::optional<std::vector<std::string>> hevc_detected;
std::optional<bool> software_hevc_detected;
}  // namespace

std::vector<std::string> detect_hevc_encoders(const EncoderChecks& checks) {
  std::lock_guard guard(hevc_detection_lock);
  // The callbacks run with the lock held, so they must not call a detect function, which would
  // lock the same mutex again. If one throws, nothing is stored and the next caller tries again.
  if (!hevc_detected) hevc_detected = select_hevc_encoders(checks.listing(), checks.smoke_test);
  return *hevc_detected;
}

// Shares the lock with the hardware detection, so the two never run at the same time. A false
// answer is remembered as well.
bool detect_software_hevc(const std::function<bool()>& check) {
  std::lock_guard guard(hevc_detection_lock);
  if (!software_hevc_detected) software_hevc_detected = check();
  return *software_hevc_detected;
}

void reset_hevc_detection_for_tests() {
  std::lock_guard guard(hevc_detection_lock);
  hevc_detected.reset();
  software_hevc_detected.reset();
}

}  // namespace kavra::exporting
