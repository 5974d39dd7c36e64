#pragma once
// MediaInfo: the one description of a media file, made by running FFprobe.
//
//   auto info = media::probe_file("/videos/talk.mp4");   // blocking
//   if (!info) show(info.error());                       // one user sentence
//   Json j = media::media_info_to_json(*info);
//
// No state: probes may run on any thread, several at once.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace kavra::media {

struct MediaInfo {
  std::string path;      // as the caller gave it
  std::string fileName;  // its last component; "" when it has none
  uint64_t sizeBytes = 0;
  double durationSec = 0;
  std::optional<uint32_t> width, height;
  std::optional<double> fps;
  std::optional<std::string> videoCodec, audioCodec;
  bool hasVideo = false, hasAudio = false;
  std::optional<uint8_t> bitDepth;  // 8, 10 or 12; none without a video pixel format
  std::optional<std::string> hdr;   // "pq" or "hlg"; none for standard range
};

// The answer of probe_media: keys in the record's order; bitDepth and hdr are
// left out (not null) when unknown; non-finite numbers become null; every
// text is valid UTF-8 (a name that is not becomes U+FFFD where it isn't).
Json media_info_to_json(const MediaInfo& info);

// Runs FFprobe on `path` and reduces its report. Sentences:
//   not a regular file  "We couldn't find that file. It may have been moved or deleted."
//   FFprobe missing     the missing-FFmpeg sentence
//   other start failure "We couldn't open the file reader (e)."
//   FFprobe failed      "That file doesn't look like a video or audio file we can open. (stderr)"
//   report unreadable   "We couldn't read the file details (reason)."
//   no usable stream    "That file has no video or sound we can use."
std::expected<MediaInfo, std::string> probe_file(const std::filesystem::path& path);

// The reduction alone, from FFprobe's JSON text (`fs_size`: the file's length,
// used when the report gives no usable size).
std::expected<MediaInfo, std::string> media_info_from_report(const std::filesystem::path& path,
                                                             std::string_view report, uint64_t fs_size);

// "30000/1001" -> 29.97 (three decimals); nothing without a "/", for a part
// that is not a number, or for a part at or below 0 ("0/0").
std::optional<double> parse_frame_rate(std::string_view text);

}  // namespace kavra::media
