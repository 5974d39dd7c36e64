#pragma once
// Dubbing: a reel's caption lines spoken in a chosen voice, each timed to its
// place (stretched or squeezed by at most 1.25, cut with a 40 ms fade where it
// would run into the next line), mixed into one 24 kHz WAV track that starts at
// the earliest line. Lines are translated first when the languages differ.
//
//   auto path = run_dub_job(root, cache, segments, "en", "hi", "hf_alpha");
//
// Blocks. Jobs take turns on the voice engine line by line; re-timing and
// mixing run outside its lock, each job with its own scratch file. Sends
// "voice://progress" {dub, to, percent, translating|speaking}.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace kavra::voice {

struct DubSegment {
  double start = 0;
  double end = 0;
  std::string text;
};

inline constexpr double kMaxDubSeconds = 4 * 3600.0;
inline constexpr const char* kNoDubLines = "Write captions first: dubbing follows your caption lines.";
inline constexpr const char* kDubTooLong = "This dub is too long. Dub up to 4 hours at a time.";

// {start, end, text} (other keys ignored) or [start, end, text].
std::expected<DubSegment, std::string> read_dub_segment(const Json& value);
std::expected<std::vector<DubSegment>, std::string> read_dub_segments(const Json& value);

// Stable, by start in IEEE total order.
void sort_segments_by_start(std::vector<DubSegment>& lines);

// A spoken line made to fit: as spoken below factor 0.8, fitted exactly to its
// slot up to 1.25, squeezed by 1.25 above; then, when longer than
// max(slot, room) seconds, cut there after a linear fade over its last 40 ms.
// `scratch` is the re-timing pass's temporary file.
std::expected<std::vector<float>, std::string> fit_dub_line(std::vector<float> samples, double slot, double room,
                                                            const std::filesystem::path& scratch);

// Adds the line into the track from `offset` on, each sum held to -1..1;
// samples past the track's end are dropped.
void mix_into_track(std::span<float> track, std::span<const float> line, uint64_t offset);

std::expected<std::filesystem::path, std::string> run_dub_job(const std::filesystem::path& root,
                                                              const std::filesystem::path& cache,
                                                              std::vector<DubSegment> segments, std::string_view from,
                                                              std::string_view to, std::string_view voice_id);

}  // namespace kavra::voice
