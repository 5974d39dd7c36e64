#pragma once
// Where FFmpeg and FFprobe are: beside the executable when shipped there,
// otherwise looked up on PATH when started.
#include <string>
#include <string_view>

namespace kavra::media {

inline constexpr const char* kMissingFfmpeg =
    "Kavra needs FFmpeg to read videos, and we couldn't find it. Reinstalling Kavra usually fixes this.";
inline constexpr const char* kMissingFile = "We couldn't find that file. It may have been moved or deleted.";

// "ffmpeg" or "ffprobe": the path beside the executable when that is a file, else the bare name.
std::string tool_path(std::string_view tool);

}  // namespace kavra::media
