/*
 * Supplies the shared parts of FFmpeg and FFprobe runs: locating the program, common arguments and
 * time limits, reading a pipe, and wording failures. A caller starts from ffmpeg_command, appends
 * arguments, and passes a start error to start_failure, which separates a missing program from
 * other causes. After a run, ffmpeg_error_line cleans the whole stderr text first, then picks one
 * line from the end and shortens it.
 */
#include "media/ffmpeg_tool.hpp"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "log/log.hpp"
#include "perf/perf_config.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace kavra::media {

std::string tool_path_in(const std::filesystem::path& exe_dir, std::string_view tool) {
  if (exe_dir.empty()) return std::string(tool);
  std::filesystem::path beside = exe_dir / std::string(tool);
  std::error_code ec;
  auto status = std::filesystem::status(beside, ec);
  // A failed lookup falls through to the bare name instead of throwing, so an unreadable folder
  // still leaves the PATH lookup to try.
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) return beside.string();
  return std::string(tool);
}

std::string tool_path(std::string_view tool) { return tool_path_in(executable_dir(), tool); }

SubprocessOptions ffmpeg_command(std::string_view tool) {
  SubprocessOptions options;
  options.argv.push_back(tool_path(tool));
  return options;
}

// The start error arrives as text without a code, so this compares with strerror's exact wording;
// a prefix added to that text would stop it from matching.
bool is_program_missing(const std::string& start_error) { return start_error == std::strerror(ENOENT); }

std::string start_failure(const std::string& start_error, std::string_view own_words) {
  if (is_program_missing(start_error)) return kMissingFfmpeg;
  return std::string(own_words) + " (" + start_error + ").";
}

std::string ffmpeg_error_text(const std::string& start_error) {
  return start_failure(start_error, "We couldn't read the video");
}

std::vector<std::string> hwaccel_args() {
  if (perf::perf_snapshot().gpu == perf::GpuMode::Off) return {};
  if (std::getenv("KAVRA_NO_GPU") != nullptr) return {};
  return {"-hwaccel", "auto"};
}

namespace {
// Lines FFmpeg writes while trying decode devices that this computer lacks.
bool is_device_probe_line(std::string_view line) {
  line = trim_space(line);
  return line.starts_with("[AVHWDeviceContext @") || line.starts_with("Device creation failed:");
}
}  // namespace

std::string clean_ffmpeg_errors(std::string_view stderr_text) {
  std::string kept;
  size_t start = 0;
  // With <=, a text ending in a newline gets one more pass with an empty line, and an empty text
  // gets one pass too. For "a\n", start goes 0, 2, 3 and kept becomes "a\n", which the final trim
  // reduces to "a".
  while (start <= stderr_text.size()) {
    size_t end = stderr_text.find('\n', start);
    if (end == std::string_view::npos) end = stderr_text.size();
    std::string_view line = stderr_text.substr(start, end - start);
    if (!is_device_probe_line(line)) {
      if (!kept.empty()) kept += '\n';
      kept.append(line);
    }
    start = end + 1;
  }
  return lossy_utf8(trim_space(kept));
}

namespace {
// Closing lines that only say that something earlier went wrong.
bool says_nothing(std::string_view line) {
  // Compared as prefixes, so lines with details after the phrase match as well, such as "Error
  // while filtering: Invalid argument".
  for (std::string_view empty :
       {"Conversion failed!", "Exiting normally", "Invalid argument", "Error while filtering",
        "Error while processing the decoded data", "Failed to inject frame into filter network",
        "Error reinitializing filters", "Error initializing complex filters", "Error initializing filters"})
    if (line.starts_with(empty)) return true;
  return line.empty();
}

// "[mov,mp4,m4a @ 0x55d0c0a2c740] moov atom not found" -> "moov atom not found".
std::string_view without_source_prefix(std::string_view line) {
  // Loops because prefixes can be stacked: "[a @ 0x1] [b @ 0x2] bad" becomes "bad". The address
  // must stand before the first closing bracket, so a line such as "[out] bad" keeps its label.
  while (line.starts_with('[')) {
    size_t close = line.find(']');
    size_t at = line.find(" @ 0x");
    if (close == std::string_view::npos || at == std::string_view::npos || at > close) break;
    line = trim_space(line.substr(close + 1));
  }
  return line;
}

std::string shorten_numbers(std::string_view line) {
  constexpr size_t kMaxDigits = 15, kKeptDigits = 6;
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    size_t j = i;
    while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
    if (j == i) {
      out += line[i++];
      continue;
    }
    // A run of 15 digits stays whole; 1234567890123456 has 16 and becomes "123456…".
    if (j - i > kMaxDigits) out.append(line.substr(i, kKeptDigits)).append("\u2026");
    else out.append(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// At most `limit` characters (not bytes): the start and the end of a longer line.
std::string shorten_middle(const std::string& line, size_t limit) {
  std::vector<size_t> starts;  // byte offset of every character
  // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so every offset is the start of a
  // character and the cuts below can't split one.
  for (size_t i = 0; i < line.size(); ++i)
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= limit) return line;
  // The ellipsis takes one character of the limit: 160 gives a head of 106 and a tail of 53. The
  // limit must be at least 4, since a tail of 0 would index past the end of starts.
  const size_t head = limit * 2 / 3, tail = limit - head - 1;
  return line.substr(0, starts[head]) + "\u2026" + line.substr(starts[starts.size() - tail]);
}
}  // namespace

std::string ffmpeg_error_line(std::string_view stderr_text, std::string_view log_target) {
  constexpr size_t kMaxChars = 160;
  const std::string all = clean_ffmpeg_errors(stderr_text);
  // Both views point into all, which must outlive them. If no line says anything, chosen stays
  // empty and so does the result.
  std::string_view rest = all, chosen;
  while (!rest.empty()) {
    size_t nl = rest.rfind('\n');
    std::string_view line = trim_space(nl == std::string_view::npos ? rest : rest.substr(nl + 1));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(0, nl);
    if (!says_nothing(line)) {
      chosen = line;
      break;
    }
  }
  // The prefix and long numbers go first, so the character limit is spent on what remains.
  std::string shown = shorten_middle(shorten_numbers(without_source_prefix(chosen)), kMaxChars);
  if (shown != all && !all.empty()) log::warn(log_target, "FFmpeg said: " + all);
  return shown;
}

std::string media_path_arg(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // Without an absolute path, the "file:" prefix still keeps a leading dash or a colon in the name
  // from being taken as an option or a protocol.
  if (ec || absolute.empty()) return "file:" + path.string();
  return absolute.string();
}

std::chrono::milliseconds media_time_limit(double media_seconds, double per_second) {
  constexpr double kBase = 60, kMost = 12 * 3600;
  double extra = media_seconds * per_second;
  // An unknown length (NaN, infinite or negative) adds nothing and leaves the base minute; this
  // also keeps NaN away from the integer cast. For 90 s at 2 per second the limit is 60 + 180 =
  // 240 s, and twelve hours is the ceiling.
  if (!std::isfinite(extra) || extra < 0) extra = 0;
  return std::chrono::milliseconds(static_cast<int64_t>(std::min(kBase + extra, kMost) * 1000));
}

std::string format_seconds(double seconds) { return format_fixed(seconds, 3); }

std::expected<size_t, std::string> read_full(int fd, std::span<uint8_t> buffer) {
  size_t offset = 0;
  while (offset < buffer.size()) {
    ssize_t got = ::read(fd, buffer.data() + offset, buffer.size() - offset);
    if (got > 0) {
      offset += static_cast<size_t>(got);
    } else if (got == 0 || errno == EPIPE) {
      // The end of the stream isn't an error: the bytes gathered so far are returned, and a count
      // below the buffer size tells the caller. EPIPE is treated the same way.
      break;
    } else if (errno != EINTR) {
      return std::unexpected("We couldn't read the video (" + std::string(std::strerror(errno)) + ").");
    }
  }
  return offset;
}

}  // namespace kavra::media
