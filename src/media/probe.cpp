/*
 * Describes a media file by running FFprobe on it and reducing the JSON report to a MediaInfo.
 * probe_file does the process work and hands the text to media_info_from_report, which parses it
 * into a private Report and then picks one video and one sound stream to describe. Parsing is
 * strict about JSON types, but numbers that arrive as text may be unreadable: these fall back to
 * another source, to zero or to nothing. The private readers return bare reasons, and the two
 * functions named above wrap them into user sentences.
 */
#include "media/probe.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <sys/stat.h>

#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "util/utf8.hpp"

namespace kavra::media {

namespace {

// A decimal number as the report writes it: optional sign, digits, fraction,
// exponent, or inf/infinity/nan; nothing else, no white space.
std::optional<double> read_decimal(std::string_view s) {
  // std::from_chars also accepts the form "nan(text)", so a parenthesis is refused before it gets
  // there.
  if (s.empty() || s.find('(') != std::string_view::npos) return std::nullopt;
  bool plus = s.front() == '+';
  if (plus) s.remove_prefix(1);
  // std::from_chars takes a minus but no plus, so one plus is cut off by hand. Without the second
  // test "+-5" would then be read as -5.
  if (s.empty() || (plus && s.front() == '-')) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // The whole text must be used up: "12.5s" stops at the "s" and gives nothing. A value beyond the
  // range of a double, such as "1e999", is refused through ec.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The container's size: digits with an optional leading "+", within u64.
std::optional<uint64_t> read_size(std::string_view s) {
  // For an unsigned type std::from_chars accepts no sign at all, so "-5", "+-5" and "++5" all fail
  // below.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// One entry of the report's stream list. An empty optional means the key was missing or null.
// Without a disposition attached_pic stays 0, so such a stream counts as ordinary video.
struct Stream {
  std::optional<std::string> codec_type, codec_name, pix_fmt, r_frame_rate, avg_frame_rate, color_transfer, duration;
  std::optional<uint32_t> width, height;
  uint8_t attached_pic = 0;
};

// Duration and size stay text here, so a value that is no number doesn't fail the parse;
// media_info_from_report decides what to do with it.
struct Report {
  std::vector<Stream> streams;
  bool has_format = false;
  std::optional<std::string> format_duration, format_size;
};

// Readers of the report's shape: keys not listed are ignored; a listed key of
// the wrong JSON type fails the whole report with the reader's reason.
using Fail = std::expected<void, std::string>;

// A missing key and a null both succeed and leave `out` untouched; only a present value of another
// type is an error.
Fail opt_text(const Json& obj, const char* key, std::optional<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return std::unexpected(json_read::invalid_type(*it, "a string"));
  out = it->get<std::string>();
  return {};
}

// Treats missing and null as opt_text does. An error of as_u32 is passed on unchanged and ends up
// in the user's sentence.
Fail opt_u32(const Json& obj, const char* key, std::optional<uint32_t>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  auto v = json_read::as_u32(*it);
  if (!v) return std::unexpected(v.error());
  out = *v;
  return {};
}

// Stops at the first bad key. The order of the checks therefore decides which reason is reported
// when several keys are wrong.
std::expected<Stream, std::string> read_stream(const Json& v) {
  if (!v.is_object()) return std::unexpected(json_read::invalid_type(v, "struct ProbeStream"));
  Stream s;
  for (auto [key, out] : {std::pair{"codec_type", &s.codec_type}, {"codec_name", &s.codec_name},
                          {"pix_fmt", &s.pix_fmt}, {"r_frame_rate", &s.r_frame_rate},
                          {"avg_frame_rate", &s.avg_frame_rate}, {"color_transfer", &s.color_transfer},
                          {"duration", &s.duration}})
    if (auto r = opt_text(v, key, *out); !r) return std::unexpected(r.error());
  if (auto r = opt_u32(v, "width", s.width); !r) return std::unexpected(r.error());
  if (auto r = opt_u32(v, "height", s.height); !r) return std::unexpected(r.error());
  // A missing or null disposition is skipped, but one of another type fails the report, like the
  // other listed keys.
  if (auto d = v.find("disposition"); d != v.end() && !d->is_null()) {
    if (!d->is_object()) return std::unexpected(json_read::invalid_type(*d, "struct ProbeDisposition"));
    if (auto a = d->find("attached_pic"); a != d->end()) {
      auto pic = json_read::as_u8(*a);
      if (!pic) return std::unexpected(pic.error());
      s.attached_pic = *pic;
    }
  }
  return s;
}

// A missing stream list leaves `streams` empty, which media_info_from_report answers with its
// no-stream sentence; a null list is an error, while a null format counts as missing. One bad
// stream fails the whole report, even a stream of a kind that would not be picked.
std::expected<Report, std::string> read_report(std::string_view text) {
  auto parsed = json_read::parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& root = *parsed;
  if (!root.is_object()) return std::unexpected(json_read::invalid_type(root, "struct ProbeOutput"));
  Report report;
  if (auto it = root.find("streams"); it != root.end()) {
    if (!it->is_array()) return std::unexpected(json_read::invalid_type(*it, "a sequence"));
    for (const Json& s : *it) {
      auto stream = read_stream(s);
      if (!stream) return std::unexpected(stream.error());
      report.streams.push_back(std::move(*stream));
    }
  }
  if (auto it = root.find("format"); it != root.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(json_read::invalid_type(*it, "struct ProbeFormat"));
    report.has_format = true;
    if (auto r = opt_text(*it, "duration", report.format_duration); !r) return std::unexpected(r.error());
    if (auto r = opt_text(*it, "size", report.format_size); !r) return std::unexpected(r.error());
  }
  return report;
}

// Follows links, so the length is that of the file itself and not of a link to it.
std::optional<uint64_t> file_length(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

std::optional<double> parse_frame_rate(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto num = read_decimal(trim_space(text.substr(0, slash)));
  auto den = read_decimal(trim_space(text.substr(slash + 1)));
  if (!num || !den) return std::nullopt;
  // "Not above 0" also refuses NaN.
  if (!(*num > 0) || !(*den > 0)) return std::nullopt;
  // Rounds to thousandths: 24000/1001 is 23.97602..., which becomes 23976 after scaling and
  // rounding, then 23.976.
  return std::round(*num / *den * 1000.0) / 1000.0;
}

std::expected<MediaInfo, std::string> media_info_from_report(const std::filesystem::path& path,
                                                             std::string_view report_text, uint64_t fs_size) {
  auto report = read_report(report_text);
  if (!report) return std::unexpected("We couldn't read the file details (" + report.error() + ").");

  const Stream* video = nullptr;
  const Stream* audio = nullptr;
  for (const Stream& s : report->streams) {
    // The first stream of each kind wins. Cover art is listed as a video stream too, with
    // attached_pic set, so a song with a picture comes out as sound only.
    if (!video && s.codec_type == "video" && s.attached_pic == 0) video = &s;
    if (!audio && s.codec_type == "audio") audio = &s;
  }
  if (!video && !audio) return std::unexpected("That file has no video or sound we can use.");

  MediaInfo info;
  info.path = path.string();
  info.fileName = path.filename().string();
  info.sizeBytes = fs_size;
  // The report's size replaces fs_size only when read_size accepts it; otherwise the length passed
  // in stays.
  if (report->format_size)
    if (auto size = read_size(*report->format_size)) info.sizeBytes = *size;

  // The first duration that is present decides, even when it is not a number.
  const std::optional<std::string>* duration = nullptr;
  if (report->format_duration) duration = &report->format_duration;
  else if (video && video->duration) duration = &video->duration;
  else if (audio && audio->duration) duration = &audio->duration;
  // Text such as "N/A" gives 0. "inf" does parse and stays infinite in the record until
  // media_info_to_json writes it as null.
  if (duration) info.durationSec = read_decimal(**duration).value_or(0.0);

  if (video) {
    info.hasVideo = true;
    info.width = video->width;
    info.height = video->height;
    if (video->avg_frame_rate) info.fps = parse_frame_rate(*video->avg_frame_rate);
    // parse_frame_rate refuses an average of "0/0" and leaves fps empty, which gives r_frame_rate
    // its turn.
    if (!info.fps && video->r_frame_rate) info.fps = parse_frame_rate(*video->r_frame_rate);
    info.videoCodec = video->codec_name;
    if (video->pix_fmt) {
      const std::string& f = *video->pix_fmt;
      info.bitDepth = f.find("12") != std::string::npos ? 12 : f.find("10") != std::string::npos ? 10 : 8;
    }
    // Comparing an empty optional with a text is false, so a stream without a transfer leaves hdr
    // empty.
    if (video->color_transfer == "smpte2084") info.hdr = "pq";
    else if (video->color_transfer == "arib-std-b67") info.hdr = "hlg";
  }
  if (audio) {
    info.hasAudio = true;
    info.audioCodec = audio->codec_name;
  }
  return info;
}

// Checks the path first, so FFprobe is not started for a folder or a pipe. Blocks until FFprobe
// ends or its time limit stops it.
std::expected<MediaInfo, std::string> probe_file(const std::filesystem::path& path) {
  if (!names_regular_file(path)) return std::unexpected(kMissingFile);

  SubprocessOptions cmd = ffmpeg_command("ffprobe");
  // "-v error" limits the error output to real errors, from which the failure sentence below takes
  // its reason. The JSON goes to standard output.
  cmd.argv.insert(cmd.argv.end(), {"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                                   media_path_arg(path)});
  cmd.timeout = media_time_limit();  // it reads the headers only
  auto run = run_subprocess(std::move(cmd));
  if (!run) return std::unexpected(start_failure(run.error(), "We couldn't open the file reader"));
  if (!run->ok()) {
    std::string why = ffmpeg_error_line(run->err, "kavra_lib::media");
    // FFprobe can fail without writing an error line; the exit status then serves as the reason.
    if (why.empty()) why = run->status_text();
    return std::unexpected("That file doesn't look like a video or audio file we can open. (" + why + ")");
  }
  // The length is a fallback only, so failing to read it gives 0 and not an error.
  return media_info_from_report(path, run->out, file_length(path).value_or(0));
}

Json media_info_to_json(const MediaInfo& info) {
  // JSON has no way to write infinity or NaN, hence null for both.
  auto number = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
  auto opt_text = [](const std::optional<std::string>& v) { return v ? Json(lossy_utf8(*v)) : Json(nullptr); };
  Json j = Json::object();
  j["path"] = lossy_utf8(info.path);
  j["fileName"] = lossy_utf8(info.fileName);
  j["sizeBytes"] = info.sizeBytes;
  j["durationSec"] = number(info.durationSec);
  j["width"] = info.width ? Json(*info.width) : Json(nullptr);
  j["height"] = info.height ? Json(*info.height) : Json(nullptr);
  j["fps"] = info.fps ? number(*info.fps) : Json(nullptr);
  j["videoCodec"] = opt_text(info.videoCodec);
  j["audioCodec"] = opt_text(info.audioCodec);
  j["hasVideo"] = info.hasVideo;
  j["hasAudio"] = info.hasAudio;
  if (info.bitDepth) j["bitDepth"] = *info.bitDepth;
  if (info.hdr) j["hdr"] = *info.hdr;
  return j;
}

}  // namespace kavra::media
