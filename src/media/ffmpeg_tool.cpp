#include "media/ffmpeg_tool.hpp"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "perf/perf_config.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace kavra::media {

std::string tool_path_in(const std::filesystem::path& exe_dir, std::string_view tool) {
  if (exe_dir.empty()) return std::string(tool);
  std::filesystem::path beside = exe_dir / std::string(tool);
  std::error_code ec;
  auto status = std::filesystem::status(beside, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) return beside.string();
  return std::string(tool);
}

std::string tool_path(std::string_view tool) { return tool_path_in(executable_dir(), tool); }

SubprocessOptions ffmpeg_command(std::string_view tool) {
  SubprocessOptions options;
  options.argv.push_back(tool_path(tool));
  return options;
}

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

std::string media_path_arg(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec || absolute.empty()) return "file:" + path.string();
  return absolute.string();
}

std::chrono::milliseconds media_time_limit(double media_seconds, double per_second) {
  constexpr double kBase = 60, kMost = 12 * 3600;
  double extra = media_seconds * per_second;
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
      break;
    } else if (errno != EINTR) {
      return std::unexpected("We couldn't read the video (" + std::string(std::strerror(errno)) + ").");
    }
  }
  return offset;
}

}  // namespace kavra::media
