#pragma once
// The speaker analysis record and its cache.
//
// A ReframeAnalysis describes one time range of one media file: speakers,
// face tracks of timed boxes, speech segments and the AI packs that made it.
// Times are seconds of the source file; boxes are fractions of the source
// picture (origin top left). It is saved as compact JSON in the reframe cache
// folder as "<analysisId>.json", beside a picture folder of the same name.
//
// Files are replaced whole through atomic_write, so a reader never meets half a
// file; two jobs of one range each write a whole file and the later one wins.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace kavra::reframe {

struct Speaker {
  uint32_t id = 0;
  std::string label;
  std::optional<std::string> thumbnailPath;
  double talkTimeSec = 0;
  std::optional<std::vector<float>> embedding;
  bool operator==(const Speaker&) const = default;
};

struct TrackBox {
  double t = 0, x = 0, y = 0, w = 0, h = 0;
  float score = 0;
  bool operator==(const TrackBox&) const = default;
};

struct FaceTrack {
  uint32_t id = 0;
  uint32_t speakerId = 0;
  std::vector<TrackBox> boxes;
  bool operator==(const FaceTrack&) const = default;
};

struct SpeechSegment {
  double start = 0, end = 0;
  std::optional<uint32_t> speakerId;
  bool operator==(const SpeechSegment&) const = default;
};

struct ReframeAnalysis {
  std::string analysisId;
  std::string sourcePath;
  uint32_t sourceWidth = 0, sourceHeight = 0;
  double inPoint = 0, outPoint = 0;
  double sampleFps = 8.0;
  std::vector<Speaker> speakers;
  std::vector<FaceTrack> faceTracks;
  std::vector<SpeechSegment> speechSegments;
  std::vector<std::string> models;
  bool operator==(const ReframeAnalysis&) const = default;
};

// An f32 as JSON in its shortest decimal form that reads back as the same f32.
Json f32_json(float value);

Json analysis_to_json(const ReframeAnalysis& analysis);
// Strict reading: every key required (with the optional ones of Speaker and
// SpeechSegment), "missing field `k`", "duplicate field `k`", integers u32.
std::expected<ReframeAnalysis, std::string> analysis_from_json(const Json& value);
std::expected<ReframeAnalysis, std::string> parse_analysis(std::string_view text);

// Seconds to whole milliseconds: nearest, halves away from zero, saturating
// to i64; not a number gives 0.
int64_t whole_millis(double seconds);
// "<key>_<in ms>_<out ms or end>", from the request before any clamping.
std::string make_analysis_id(std::string_view key, double in_point, std::optional<double> out_point);
// Nearest tenth of a second, halves away from zero.
double round_tenths(double seconds);

// The analysis file of an id in the cache folder.
std::filesystem::path analysis_file(const std::filesystem::path& cache, std::string_view analysis_id);
// Creates the cache folder and replaces the file; "We couldn't save the speaker results ({e})."
std::expected<void, std::string> save_analysis(const std::filesystem::path& cache, const std::filesystem::path& file,
                                               const ReframeAnalysis& analysis);
// The largest analysis file read: a long episode's is a few megabytes.
inline constexpr uint64_t kMaxAnalysisBytes = 256ull << 20;
// Any failure (missing, unreadable, larger than kMaxAnalysisBytes, not an analysis) gives none.
std::optional<ReframeAnalysis> read_analysis_file(const std::filesystem::path& file);
// The first stored analysis of this key (in listing order) whose range covers
// [in, out] within a millisecond; none when there is none or the folder can't be listed.
std::optional<ReframeAnalysis> find_cached_analysis(const std::filesystem::path& cache, std::string_view key,
                                                    double in_point, double out_point);
// A copy cut down to [in, out]: boxes and segments outside it go, talk times
// are summed again; speakers keep their ids, labels and pictures.
ReframeAnalysis trim_analysis(const ReframeAnalysis& covering, std::string analysis_id, double in_point,
                              double out_point);

}  // namespace kavra::reframe
