#pragma once
// The encoder attempts of one export, tried in order until one gives a good
// file: a stream copy of the single source clip when nothing about its picture
// would change, then for "ultra" the best HEVC encoder, then every working
// H.264 encoder in the user's preferred order.
#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/request.hpp"
#include "export/support.hpp"

namespace kavra::exporting {

struct Attempt {
  std::string encoder;  // a copy carries the encoder of the attempt after it
  bool copy = false;
};

// Never empty; fails only with the encoder list's sentence. `stop` ends the
// source probe early (the job was cancelled).
std::expected<std::vector<Attempt>, std::string> build_export_attempts(
    const ExportRequest& request, std::shared_ptr<std::atomic<bool>> stop = nullptr);

// The same from given encoder lists and the probe of the single clip (tests).
std::vector<Attempt> assemble_attempts(const ExportRequest& request, const std::vector<std::string>& hevc,
                                       const std::vector<std::string>& h264, const std::optional<Probe>& copy_source);

// The encoder toolchain's working HEVC hardware encoders (detected once per
// process), ranked by the saved encoder order.
std::vector<std::string> ranked_hevc_encoders();

// The codec an encoder writes: "hevc", "h264" or the name itself (libx265 is HEVC).
std::string codec_family(std::string_view encoder);

// "a/b" with b > 0 as a / b; 0 for anything else (":" is no separator).
double parse_ratio(const std::optional<std::string>& text);

// FFprobe's view of a file's first video stream; none when it can't be read,
// is no regular file, or `stop` was set.
std::optional<Probe> probe_copy_source(const std::string& path, std::shared_ptr<std::atomic<bool>> stop = nullptr);

// Whether the request itself allows copying the clip's picture unchanged (what
// the source must also be is `copy_eligible`'s to check).
bool copy_possible(const ExportRequest& request, const VideoClip& clip);

bool copy_eligible(const ExportRequest& request, const VideoClip& clip, const ProbeStream& stream,
                   const std::optional<ProbeFormat>& format, std::string_view first_encoder);

}  // namespace kavra::exporting
