#pragma once
// Filmstrips: up to 48 small JPEG pictures at even times through a video,
// kept in "filmstrips/<tagged media cache key>/NN.jpg" in the app cache folder.
// Pictures already on disk are never made again, so a repeated request answers
// at once and an interrupted one resumes with the missing pictures only.
//
//   auto cache = paths::app_cache_dir();
//   auto pictures = media::make_filmstrip(*cache / "filmstrips", path, 36.5, 12, 96);
//
// At most 4 FFmpeg runs at a time per request. Any thread; no lock (two
// requests for one strip may race: each picture is renamed into place whole).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kavra::media {

struct FilmstripPlan {
  uint32_t height = 96;       // clamped to 32..720
  std::vector<double> times;  // picture i shows the source at times[i]
  std::string tag;            // "strip:<n>:<height>:<duration, three decimals>"
};

// Each picture sits in the middle of its 1/n slice, none in the last 0.05 s;
// a duration of 0 or less gives one picture at 0.
FilmstripPlan plan_filmstrip(double duration_sec, uint32_t count, uint32_t height);

// The pictures that exist after the run, in index order (possibly fewer than
// asked). Fails with the missing-file sentence, "We couldn't create the preview
// cache (e).", or, when no picture exists, the lowest-index picture's error
// (else "We couldn't make preview pictures.").
std::expected<std::vector<std::filesystem::path>, std::string> make_filmstrip(const std::filesystem::path& folder,
                                                                              const std::filesystem::path& path,
                                                                              double duration_sec, uint32_t count,
                                                                              uint32_t height);

}  // namespace kavra::media
