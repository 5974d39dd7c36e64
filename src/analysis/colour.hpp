#pragma once
// Colour statistics of a clip range: about thirty frames sampled with FFmpeg's
// signalstats filter, six of its per-frame values averaged. Blocking; no
// state; any thread.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavra::analysis {

// Means over the sampled frames, on FFmpeg's 8-bit scale (chroma neutral at 128).
struct SignalStats {
  double yavg = 0, ylow = 0, yhigh = 0, satavg = 0, uavg = 0, vavg = 0;
};

inline constexpr const char* kNoColourStats = "We couldn't look at the colours in this clip.";

// Sentences: the missing-FFmpeg sentence (or FFmpeg's start failure), and
// kNoColourStats when any of the six values was never printed. A span under a
// second that measured nothing (FFmpeg samples no frame from under a quarter
// of a second) is doubled until a frame comes or it reaches a second.
std::expected<SignalStats, std::string> measure_signal_stats(const std::filesystem::path& path, double in_point,
                                                             double out_point);

// The frame rate the range is sampled at: about 30 frames, at most 2 a second,
// at least one every 20 s.
double signal_stats_rate(double in_point, double out_point);

// Sums FFmpeg's "metadata=print" lines one at a time, as FFmpeg writes them.
class SignalStatsReader {
 public:
  void line(std::string_view text);
  // The averages; kNoColourStats when a value was never printed.
  std::expected<SignalStats, std::string> result() const;

 private:
  double sum_[6] = {};
  size_t count_[6] = {};
};

// The averages from a whole log; kNoColourStats when a value is missing.
std::expected<SignalStats, std::string> signal_stats_from_log(std::string_view log);

}  // namespace kavra::analysis
