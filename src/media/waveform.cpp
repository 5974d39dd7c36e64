/*
 * Turns the sound of a media file into peak bytes and stores them for the next request. A cached
 * result is returned at once; otherwise the duration sets a window size, an FFmpeg child writes
 * raw samples to a pipe, and each block read goes through a PeakReducer that appends to the
 * result's own vector. The reducer is finished only after the pipe ends, since it carries an open
 * window and perhaps half a sample between blocks. The child's timeout then decides whether the
 * result may be cached.
 */
#include "media/waveform.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include "app/paths.hpp"
#include "media/cache_key.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "util/atomic_write.hpp"
#include "util/subprocess.hpp"

namespace kavra::media {
namespace {

constexpr size_t kChunk = 65536;
// The duration comes from the page: however large, it may only size the
// reserve up to this many peaks (a day at 4 per second fits easily).
constexpr double kMaxReservedPeaks = 1 << 20;

// Shifting puts the lowest byte first whatever the machine's byte order, so read_double gets the
// same value back bit for bit.
std::string double_bytes(double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}

double read_double(const std::string& bytes) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t(static_cast<uint8_t>(bytes[i])) << (8 * i);
  return std::bit_cast<double>(bits);
}

std::optional<Waveform> read_cache(const std::filesystem::path& file) {
  auto bytes = read_file(file);
  if (!bytes || bytes->size() <= 8) return std::nullopt;
  Waveform w;
  w.peaks_per_sec = read_double(*bytes);
  w.peaks.assign(bytes->begin() + 8, bytes->end());
  return w;
}

void write_cache(const std::filesystem::path& folder, const std::filesystem::path& file, const Waveform& w) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return;
  std::string bytes = double_bytes(w.peaks_per_sec);
  bytes.append(w.peaks.begin(), w.peaks.end());
  (void)atomic_write(file, bytes);
}

}  // namespace

// Up to 4000 s the rate stays at 50, and from 50,000 s on at 4. In between, the window is rounded
// to whole samples and the real rate is worked out again from it: 7210 s wants 27.74 peaks per
// second, or 288.4 samples, gets 288, and so reports 27.78. Placing peaks by the wanted rate would
// drift over a long file.
WaveformRate waveform_rate(double duration_sec) {
  double d = std::isfinite(duration_sec) ? std::max(duration_sec, 1.0) : 1.0;
  WaveformRate r;
  r.pps = std::min(50.0, std::max(4.0, 200000.0 / d));
  r.samples_per_peak = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(kWaveformSampleRate / r.pps)));
  r.peaks_per_sec = double(kWaveformSampleRate) / r.samples_per_peak;
  return r;
}

// The root lifts quiet sounds: a quarter of full scale, 8192, gives 127 rather than 63.
uint8_t peak_byte(uint32_t magnitude) {
  double v = std::sqrt(double(magnitude) / 32768.0) * 255.0;
  return static_cast<uint8_t>(std::floor(std::min(255.0, v)));
}

void PeakReducer::sample(int16_t s) {
  // Widened before negation, since -32768 has no positive counterpart in 16 bits; it becomes
  // 32768.
  uint32_t m = s < 0 ? uint32_t(-int32_t(s)) : uint32_t(s);
  loudest_ = std::max(loudest_, m);
  if (++in_window_ == per_peak_) {
    out_.push_back(peak_byte(loudest_));
    in_window_ = 0;
    loudest_ = 0;
  }
}

void PeakReducer::feed(std::span<const uint8_t> chunk) {
  size_t i = 0;
  // The previous chunk ended on a low byte, so this chunk's first byte completes that sample. An
  // empty chunk leaves the held byte waiting.
  if (has_low_byte_ && !chunk.empty()) {
    sample(static_cast<int16_t>(uint16_t(low_byte_) | uint16_t(chunk[0]) << 8));
    has_low_byte_ = false;
    i = 1;
  }
  for (; i + 1 < chunk.size(); i += 2) sample(static_cast<int16_t>(uint16_t(chunk[i]) | uint16_t(chunk[i + 1]) << 8));
  if (i < chunk.size()) {
    low_byte_ = chunk[i];
    has_low_byte_ = true;
  }
}

void PeakReducer::finish() {
  if (in_window_ > 0) out_.push_back(peak_byte(loudest_));
  in_window_ = 0;
  loudest_ = 0;
}

std::expected<std::filesystem::path, std::string> waveform_cache_dir() {
  auto cache = paths::app_cache_dir();
  if (!cache) return std::unexpected(paths::cache_dir_error(cache.error()) + ".");
  return *cache / "waveforms";
}

std::expected<Waveform, std::string> waveform_peaks(const std::filesystem::path& folder,
                                                    const std::filesystem::path& path, double duration_sec) {
  auto key = media_cache_key(path);
  if (!key || !names_regular_file(path)) return std::unexpected(kMissingFile);
  auto cache_file = folder / (*key + ".bin");
  if (auto cached = read_cache(cache_file)) return std::move(*cached);

  WaveformRate rate = waveform_rate(duration_sec);
  double d = std::isfinite(duration_sec) ? std::max(duration_sec, 1.0) : 1.0;
  Waveform w;
  w.peaks_per_sec = rate.peaks_per_sec;
  w.peaks.reserve(static_cast<size_t>(std::min(d * rate.pps, kMaxReservedPeaks)) + 16);

  SubprocessOptions cmd = ffmpeg_command("ffmpeg");
  // The format must match the reducer: one channel of signed 16-bit little-endian samples at
  // kWaveformSampleRate.
  cmd.argv.insert(cmd.argv.end(), {"-hide_banner", "-loglevel", "error", "-i", media_path_arg(path), "-vn", "-ac",
                                   "1", "-ar", "8000", "-f", "s16le", "pipe:1"});
  cmd.caller_reads_stdout = true;
  // 8 kHz mono decodes far faster than real time; a run that still hits the
  // limit answers what it read but is not cached.
  cmd.timeout = media_time_limit(d, 1);
  auto child = Subprocess::start(std::move(cmd));
  if (!child) return std::unexpected(start_failure(child.error(), "We couldn't read the sound"));
  int fd = (*child)->stdout_fd();
  if (fd < 0) {
    (*child)->kill();
    (*child)->wait();
    return std::unexpected("No audio output.");
  }

  // Keeps a reference to w.peaks, so w has to stay in place until the reducer is finished.
  PeakReducer reducer(rate.samples_per_peak, w.peaks);
  std::vector<uint8_t> buffer(kChunk);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Copied first, because kill and wait may overwrite errno.
      std::string e = std::strerror(errno);
      (*child)->kill();
      (*child)->wait();
      return std::unexpected("We couldn't read the sound (" + e + ").");
    }
    if (n == 0) break;
    reducer.feed(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
  }
  reducer.finish();
  // A decode that stops early still yields the peaks read so far.
  bool timed_out = (*child)->wait().timed_out;

  if (w.peaks.empty()) return std::unexpected("This file has no sound we can draw.");
  if (!timed_out) write_cache(folder, cache_file, w);
  return w;
}

}  // namespace kavra::media
