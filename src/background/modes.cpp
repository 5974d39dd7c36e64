/*
 * Translates a background job's mode, options and colours between JSON, text and typed values, and
 * holds what the jobs share. options_from_json checks the fields into an Options, and cache_tag
 * writes them back through options_text in a fixed order, so equal settings give equal tags. The
 * job counter and the stop registry are function-local statics, made on first use and shared by
 * the process. Progress works on a state the caller owns, which is changed without a lock.
 */
#include "background/modes.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>

#include "ipc/events.hpp"
#include "media/ffmpeg_tool.hpp"

namespace kavra::background {
namespace {

// Read in both directions, by parse_mode and mode_json. The word list in mode_from_json's error is
// written out separately and has to be kept in step.
constexpr std::array<std::pair<BackgroundMode, std::string_view>, 4> kModes{{
    {BackgroundMode::Blur, "blur"},
    {BackgroundMode::Remove, "remove"},
    {BackgroundMode::Replace, "replace"},
    {BackgroundMode::Studio, "studio"},
}};

// The shortest decimal text that reads back as the same double.
std::string shortest(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  // The shortest form of a double takes at most 24 characters, so the buffer can't run out.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Escaping the quote and the backslash keeps a text from ending its own field early, so two
// different sets of options can't be written as the same text.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::optional<BackgroundMode> parse_mode(std::string_view text) {
  for (auto [mode, word] : kModes)
    if (word == text) return mode;
  return std::nullopt;
}

std::expected<BackgroundMode, std::string> mode_from_json(const Json& value) {
  if (!value.is_string()) return std::unexpected(json_read::invalid_type(value, "a background mode"));
  auto mode = parse_mode(value.get<std::string>());
  if (!mode) return std::unexpected(json_read::unknown_variant(value.get<std::string>(), {"blur", "remove", "replace", "studio"}));
  return *mode;
}

std::string mode_json(BackgroundMode mode) {
  for (auto [m, word] : kModes)
    if (m == mode) return std::string(word);
  return "blur";
}

std::string mode_tag_text(BackgroundMode mode) {
  std::string word = mode_json(mode);
  // Plain ASCII arithmetic, which holds because mode_json returns a non-empty lowercase word: 'b'
  // becomes 'B'.
  word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

std::expected<Options, std::string> options_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(json_read::invalid_type(value, "a record of background options"));
  Options o;
  // A missing key and an explicit null both count as not set. The first field that fails ends the
  // reading, and its key is put before the reason.
  auto field = [&](const char* key) -> const Json* {
    auto it = value.find(key);
    return it == value.end() || it->is_null() ? nullptr : &*it;
  };
  if (auto* v = field("strength")) {
    auto n = json_read::as_finite_f64(*v);
    if (!n) return std::unexpected("strength: " + n.error());
    o.strength = *n;
  }
  if (auto* v = field("color")) {
    auto t = json_read::as_string(*v);
    if (!t) return std::unexpected("color: " + t.error());
    o.color = *t;
  }
  if (auto* v = field("gradient")) {
    auto list = json_read::as_string_list(*v);
    if (!list) return std::unexpected("gradient: " + list.error());
    o.gradient = *list;
  }
  if (auto* v = field("imagePath")) {
    auto t = json_read::as_string(*v);
    if (!t) return std::unexpected("imagePath: " + t.error());
    // The path later goes to C calls, which would stop at the zero byte and open a different file.
    if (t->find('\0') != std::string::npos) return std::unexpected("imagePath: " + json_read::invalid_value(*v, "a file path"));
    o.imagePath = *t;
  }
  return o;
}

// A bare - means not set, while the text "-" is written with its quotes, so the two stay distinct.
// A strength of 0.5 alone gives strength=0.5,color=-,gradient=-,image_path=-.
std::string options_text(const Options& o) {
  std::string out = "strength=" + (o.strength ? shortest(*o.strength) : std::string("-"));
  out += ",color=" + (o.color ? quoted(*o.color) : std::string("-"));
  out += ",gradient=";
  if (o.gradient) {
    out += "[";
    for (size_t i = 0; i < o.gradient->size(); ++i) out += (i ? "," : "") + quoted((*o.gradient)[i]);
    out += "]";
  } else {
    out += "-";
  }
  out += ",image_path=" + (o.imagePath ? quoted(*o.imagePath) : std::string("-"));
  return out;
}

// Any change to this text changes the tags of renders already made. Times keep three decimals, so
// points that round to the same millisecond share a tag.
std::string cache_tag(double in_point, std::optional<double> out_point, BackgroundMode mode, const Options& options,
                      const std::optional<PictureFacts>& picture) {
  std::string tag = "bg:v1:" + format_fixed(in_point, 3) + ":" +
                    format_fixed(out_point.value_or(-1.0), 3) + ":" + mode_tag_text(mode) + ":" +
                    options_text(options);
  if (picture) tag += ":pic=" + std::to_string(picture->size) + "/" + std::to_string(picture->modified_ms);
  return tag;
}

std::optional<PictureFacts> picture_facts(const std::string& path) {
  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds are joined into milliseconds: 5 s and 250,000,000 ns give 5250.
  return PictureFacts{static_cast<uint64_t>(st.st_size),
                      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000};
}

// " ##1a2B3c " gives {26, 43, 60}. Short forms such as "#fff" are refused.
std::optional<Rgb> parse_hex_color(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  Rgb rgb{};
  for (int i = 0; i < 3; ++i) {
    auto part = text.substr(i * 2, 2);
    unsigned value = 0;
    auto r = std::from_chars(part.data(), part.data() + 2, value, 16);
    // from_chars stops at the first character that isn't a hex digit, so "1g" reads as 1 without
    // an error; only the end pointer shows that a digit is missing.
    if (r.ec != std::errc() || r.ptr != part.data() + 2) return std::nullopt;
    rgb[i] = static_cast<uint8_t>(value);
  }
  return rgb;
}

std::string next_background_job_id() {
  static std::atomic<uint64_t> counter{0};
  return "bg-" + std::to_string(++counter);
}

CancelRegistry& background_jobs() {
  static CancelRegistry registry;
  return registry;
}

void emit_background_progress(ProgressState& state, double percent, const std::string& stage) {
  // Casting NaN or infinity to an integer is undefined, so these are dropped first.
  if (!std::isfinite(percent)) return;
  auto whole = static_cast<int64_t>(std::floor(percent));
  if (whole <= state.last) return;
  // Set before sending, so a note that fails isn't tried again. 12.7 sends 12, 12.9 sends nothing
  // and 13 sends the next one; starting from -1 lets 0 through.
  state.last = whole;
  Json payload = Json::object();
  payload["jobId"] = state.job_id;
  payload["percent"] = whole;
  payload["stage"] = stage;
  try {
    events::emit("background://progress", payload);
  } catch (...) {
    // A progress note that cannot be sent is dropped; the render goes on.
  }
}

std::string ffmpeg_spawn_error(const std::string& start_error) {
  return media::start_failure(start_error, "We couldn't start FFmpeg");
}

}  // namespace kavra::background
