#include "analysis/colour.hpp"

#include <algorithm>
#include <array>

#include "analysis/log_lines.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace kavra::analysis {

namespace {
double span_of(double in_point, double out_point) { return std::max(out_point - in_point, 0.1); }
}  // namespace

double signal_stats_rate(double in_point, double out_point) {
  return std::min(2.0, std::max(0.05, 30 / span_of(in_point, out_point)));
}

void SignalStatsReader::line(std::string_view line) {
  static constexpr std::array<std::string_view, 6> kKeys{"YAVG", "YLOW", "YHIGH", "SATAVG", "UAVG", "VAVG"};
  static constexpr std::string_view kMarker = "lavfi.signalstats.";
  size_t at = line.find(kMarker);
  if (at == std::string_view::npos) return;
  std::string_view rest = line.substr(at + kMarker.size());
  rest = rest.substr(0, rest.find(kMarker));
  size_t eq = rest.find('=');
  if (eq == std::string_view::npos) return;
  auto key = std::find(kKeys.begin(), kKeys.end(), rest.substr(0, eq));
  if (key == kKeys.end()) return;
  auto value = parse_decimal(trim_unicode_space(rest.substr(eq + 1)));
  if (!value) return;
  size_t i = static_cast<size_t>(key - kKeys.begin());
  sum_[i] += *value;
  ++count_[i];
}

std::expected<SignalStats, std::string> SignalStatsReader::result() const {
  std::array<double, 6> mean{};
  for (size_t i = 0; i < mean.size(); ++i) {
    if (count_[i] == 0) return std::unexpected(kNoColourStats);
    mean[i] = sum_[i] / static_cast<double>(count_[i]);
  }
  return SignalStats{mean[0], mean[1], mean[2], mean[3], mean[4], mean[5]};
}

std::expected<SignalStats, std::string> signal_stats_from_log(std::string_view log) {
  SignalStatsReader reader;
  LogLineSplitter lines;
  auto on_line = [&](const std::string& line) { reader.line(line); };
  lines.feed(log, on_line);
  lines.finish(on_line);
  return reader.result();
}

namespace {

// One FFmpeg run over [in_point, in_point + span).
std::expected<SignalStats, std::string> measure_span(const std::filesystem::path& path, double in_point, double span) {
  SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(),
                  {"-hide_banner", "-nostats", "-ss", media::format_seconds(std::max(in_point, 0.0)), "-t",
                   media::format_seconds(span), "-i", media::media_path_arg(path), "-an", "-vf",
                   "fps=" + format_fixed(signal_stats_rate(in_point, in_point + span), 3) +
                       ",scale=256:-2,signalstats,metadata=print",
                   "-f", "null", "-"});
  cmd.timeout = media::media_time_limit(span);
  // The values are summed as FFmpeg prints them: a long range prints more than
  // any buffer of its whole log should hold.
  SignalStatsReader reader;
  LogLineSplitter lines;
  auto on_line = [&](const std::string& line) { reader.line(line); };
  cmd.on_stderr = [&](std::string_view chunk) { lines.feed(chunk, on_line); };
  auto run = run_subprocess(std::move(cmd));
  if (!run) return std::unexpected(media::ffmpeg_error_text(run.error()));
  lines.finish(on_line);
  // The exit status says nothing the values read don't.
  return reader.result();
}

}  // namespace

std::expected<SignalStats, std::string> measure_signal_stats(const std::filesystem::path& path, double in_point,
                                                             double out_point) {
  if (!media::names_regular_file(path)) return std::unexpected(kNoColourStats);
  double span = span_of(in_point, out_point);
  auto stats = measure_span(path, in_point, span);
  // FFmpeg's frame-rate filter gives no frame for a span under about a
  // quarter of a second (the 0.1 s of reversed points, say): a short span
  // that measured nothing is widened until a frame comes, up to a second.
  while (!stats && stats.error() == kNoColourStats && span < 1) {
    span *= 2;
    stats = measure_span(path, in_point, span);
  }
  return stats;
}

}  // namespace kavra::analysis
