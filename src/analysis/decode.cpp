#include "analysis/decode.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <limits>
#include <optional>

#include <sys/mman.h>
#include <unistd.h>

#include "ipc/events.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "media/probe.hpp"
#include "util/json.hpp"

namespace kavra::analysis {

namespace {
constexpr size_t kReadSize = 65536;

double clamped_length(double length) { return std::max(length, 0.01); }

std::string read_failure(const DecodeRequest& request, const std::string& error) {
  if (request.read_words.empty()) return error;
  return request.read_words + " (" + error + ").";
}

// Only a regular file is read: a named pipe or a device would keep FFmpeg
// waiting. A missing file is FFmpeg's to report (as missing sound).
std::optional<std::string> refuse_odd_file(const DecodeRequest& request) {
  std::error_code ec;
  if (std::filesystem::exists(request.path, ec) && !media::names_regular_file(request.path))
    return read_failure(request, "Not a regular file");
  return std::nullopt;
}

// The caller's length, when it gives one, bounds the run from its start.
double caller_span(const DecodeRequest& request) {
  return request.length ? std::min(clamped_length(*request.length), 86400.0 * 365) : 86400.0 * 365;
}

// No run may wait for ever: its time limit follows from the sound it can
// really decode, the file's probed length from the start on, which a caller's
// length only shortens. The probe is a second program start, as long as a
// short decode, so it runs beside FFmpeg instead of before it: the decoder
// starts under the caller's limit, and the probed one is applied (through the
// run's cancel flag) once the probe answers. Its thread ends before the run is
// reaped.
class ProbedDeadline {
 public:
  ProbedDeadline(const DecodeRequest& request, std::chrono::steady_clock::time_point started)
      : cancel_(std::make_shared<std::atomic<bool>>(false)) {
    std::optional<double> span;
    if (request.length) span = caller_span(request);
    thread_ = std::thread([this, path = request.path, start = request.start, span, started] {
      try {
        watch(path, start, span, started);
      } catch (...) {
        // The limit the run started with still holds.
      }
    });
  }
  ~ProbedDeadline() {
    {
      std::lock_guard guard(lock_);
      done_ = true;
    }
    woken_.notify_all();
    thread_.join();
  }
  ProbedDeadline(const ProbedDeadline&) = delete;
  ProbedDeadline& operator=(const ProbedDeadline&) = delete;
  const std::shared_ptr<std::atomic<bool>>& cancel() const { return cancel_; }

 private:
  void watch(const std::string& path, double start, std::optional<double> span,
             std::chrono::steady_clock::time_point started) {
    if (auto info = media::probe_file(path); info && info->durationSec > 0) {
      const double left = std::max(info->durationSec - std::max(start, 0.0), 0.01);
      span = span ? std::min(*span, left) : left;
    }
    const auto deadline = started + media::media_time_limit(span.value_or(0));
    std::unique_lock guard(lock_);
    if (!woken_.wait_until(guard, deadline, [&] { return done_; })) cancel_->store(true);
  }

  std::shared_ptr<std::atomic<bool>> cancel_;
  std::mutex lock_;
  std::condition_variable woken_;
  bool done_ = false;
  std::thread thread_;
};
// Asks for huge pages under a large sample buffer: filled 4 KB page by 4 KB
// page, ten minutes of sound (38 MB) cost some 9,000 page faults, a fifth of
// the decode's own time on a virtual machine. Only a hint; nothing changes
// where the system doesn't take it.
void prefer_huge_pages(std::vector<float>& samples) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(samples.data());
  const uintptr_t end = begin + samples.capacity() * sizeof(float);
  const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1), last = end & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
}  // namespace

std::vector<std::string> decode_args(const DecodeRequest& request) {
  std::vector<std::string> args{"-hide_banner", "-loglevel", "error"};
  if (request.start > 0) args.insert(args.end(), {"-ss", media::format_seconds(request.start)});
  if (request.length) args.insert(args.end(), {"-t", media::format_seconds(clamped_length(*request.length))});
  args.insert(args.end(), {"-i", media::media_path_arg(request.path), "-vn", "-ac", "1", "-ar",
                           std::to_string(request.rate), "-f", "f32le", "pipe:1"});
  return args;
}

uint64_t expected_samples(double length, uint32_t rate) {
  double e = clamped_length(length) * rate;
  // A length no file can have still names a count, not undefined behaviour.
  if (!(e < 1e18)) return static_cast<uint64_t>(1e18);
  return static_cast<uint64_t>(e);
}

size_t initial_reserve(std::optional<double> length, uint32_t rate) {
  if (!length) return 1024;
  const uint64_t hour = uint64_t{3600} * rate;
  return static_cast<size_t>(std::min(expected_samples(*length, rate) + 1024, hour));
}

void SampleAssembler::feed(std::span<const uint8_t> chunk) {
  size_t i = 0;
  auto take = [&](const uint8_t* bytes) {
    uint32_t bits = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    out_.push_back(value);
  };
  while (held_count_ > 0 && i < chunk.size()) {
    held_[held_count_++] = chunk[i++];
    if (held_count_ == 4) {
      take(held_);
      held_count_ = 0;
    }
  }
  for (; i + 4 <= chunk.size(); i += 4) take(chunk.data() + i);
  for (; i < chunk.size(); ++i) held_[held_count_++] = chunk[i];
}

std::expected<DecodedSound, std::string> decode_mono_f32(const DecodeRequest& request) {
  SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
  auto args = decode_args(request);
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.caller_reads_stdout = true;
  if (auto refused = refuse_odd_file(request)) return std::unexpected(*refused);
  cmd.timeout = media::media_time_limit(caller_span(request));
  ProbedDeadline deadline(request, std::chrono::steady_clock::now());
  cmd.cancel = deadline.cancel();
  auto child = Subprocess::start(std::move(cmd));
  if (!child) {
    if (media::is_program_missing(child.error())) return std::unexpected(media::kMissingFfmpeg);
    return std::unexpected(read_failure(request, child.error()));
  }
  Subprocess& proc = **child;
  const int fd = proc.stdout_fd();
  if (fd < 0) {
    proc.wait();
    return std::unexpected(kNoAudioOutput);
  }

  DecodedSound sound;
  sound.samples.reserve(request.keep_samples ? initial_reserve(request.length, request.rate) : kReadSize / 4 + 1);
  prefer_huge_pages(sound.samples);
  SampleAssembler assembler(sound.samples);
  const uint64_t expected = request.length ? expected_samples(*request.length, request.rate) : 0;
  uint64_t reported = 0;
  std::vector<uint8_t> buffer(kReadSize);
  std::string read_error;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read_error = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    const size_t before = sound.samples.size();
    assembler.feed(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
    sound.count += sound.samples.size() - before;
    if (request.on_samples)
      request.on_samples(std::span<const float>(sound.samples.data() + before, sound.samples.size() - before));
    if (!request.keep_samples) sound.samples.clear();
    if (request.length && !request.task.empty() && sound.count - reported > request.rate) {
      double share = std::min(static_cast<double>(sound.count) / static_cast<double>(expected), 1.0);
      emit_analysis_progress(request.task, share * request.scale);
      reported = sound.count;
    }
  }
  SubprocessResult result = proc.wait();
  if (!read_error.empty()) return std::unexpected(read_failure(request, read_error));
  // A decoder that died (a crash, or killed at its time limit) may have given
  // only part of the sound: that must not pass for a short file.
  if (result.term_signal != 0 || result.timed_out || result.cancelled) return std::unexpected(kDecoderDied);
  if (sound.count == 0) return std::unexpected(kNoSound);
  sound.complete = result.exit_code == 0;
  return sound;
}

double progress_percent(double fraction) {
  double p = fraction * 100;
  if (!(p > 0)) return 0;
  return std::round(std::min(p, 100.0));
}

void emit_analysis_progress(std::string_view task, double fraction) {
  try {
    Json payload = Json::object();
    payload["task"] = std::string(task);
    payload["percent"] = progress_percent(fraction);
    events::emit("analysis://progress", payload);
  } catch (...) {
    // Progress is a courtesy; a failure to send never stops the analysis.
  }
}

float quantile(std::span<const float> values, float q) {
  if (values.empty()) return 0;
  std::vector<float> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  float index = std::round(std::min(q, 1.0f) * static_cast<float>(sorted.size() - 1));
  if (!(index > 0)) index = 0;
  return sorted[static_cast<size_t>(index)];
}

}  // namespace kavra::analysis
