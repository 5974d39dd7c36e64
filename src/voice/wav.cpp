/*
 * Turns float samples into a WAV image in memory, writes it to disk, and runs it through FFmpeg to
 * change its tempo. Each public function builds on the one before: the tempo pass writes its input
 * with the file writer, which gets its bytes from the in-memory builder. The processed samples
 * come back over a pipe as raw floats, so no second file is needed.
 */
#include "voice/wav.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "media/ffmpeg_tool.hpp"
#include "util/atomic_write.hpp"
#include "util/subprocess.hpp"
#include "util/utf8.hpp"
#include "voice/kokoro.hpp"

namespace kavra::voice {

namespace fs = std::filesystem;

namespace {

// Least significant byte first whatever the host's order, as WAV requires: 36 becomes 24 00 00 00
// in hexadecimal.
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// Not-a-number is caught first, because clamping would let it through and converting it to an
// integer is undefined. 0.5 gives 16383.5 and so 16383; -1 gives -32767, so -32768 is never
// written.
int16_t to_pcm16(float sample) {
  if (std::isnan(sample)) return 0;
  double v = std::clamp(static_cast<double>(sample), -1.0, 1.0) * 32767.0;
  return static_cast<int16_t>(std::trunc(std::clamp(v, -32768.0, 32767.0)));
}

}  // namespace

std::expected<std::string, std::string> wav_24k_bytes(std::span<const float> samples) {
  const uint64_t data_size = static_cast<uint64_t>(samples.size()) * 2;
  // Computed in 64 bits so the sum can't wrap. The bound is the signed maximum, 2147483647, which
  // lets through at most 1073741805 samples.
  if (data_size + 36 > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    return std::unexpected(std::string("We couldn't save the voice (it is too long)."));
  std::string out;
  out.reserve(44 + data_size);
  out += "RIFF";
  // The RIFF size leaves out its own eight leading bytes, hence 36 rather than 44.
  put_u32(out, static_cast<uint32_t>(data_size + 36));
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);  // integer PCM
  put_u16(out, 1);  // mono
  put_u32(out, kSampleRate);
  put_u32(out, kSampleRate * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, static_cast<uint32_t>(data_size));
  for (float s : samples) put_u16(out, static_cast<uint16_t>(to_pcm16(s)));
  return out;
}

std::expected<void, std::string> write_wav_24k(const fs::path& path, std::span<const float> samples) {
  auto bytes = wav_24k_bytes(samples);
  if (!bytes) return std::unexpected(bytes.error());
  // Stays clear when the path is a bare file name and no folder has to be made.
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("We couldn't save the voice (" + ec.message() + ").");
  if (auto written = atomic_write(path, *bytes); !written)
    return std::unexpected("We couldn't save the voice (" + written.error() + ").");
  return {};
}

std::expected<std::vector<float>, std::string> fit_line_to_slot(std::span<const float> samples, double factor,
                                                                const fs::path& temporary) {
  if (auto written = write_wav_24k(temporary, samples); !written) return std::unexpected(written.error());
  char tempo[64];
  std::snprintf(tempo, sizeof tempo, "atempo=%.4f", factor);
  auto cmd = media::ffmpeg_command("ffmpeg");
  cmd.argv.insert(cmd.argv.end(), {"-v", "error", "-i", media::media_path_arg(temporary), "-filter:a", tempo, "-f",
                                   "f32le", "-ac", "1", "-ar", "24000", "pipe:1"});
  // The limit follows from the length before the tempo change: 48000 samples count as two seconds.
  cmd.timeout = media::media_time_limit(static_cast<double>(samples.size()) / kSampleRate);
  auto run = run_subprocess(std::move(cmd));
  std::error_code ec;
  // Deleted before the outcome is looked at, so that failed runs clean up too.
  fs::remove(temporary, ec);  // a leftover temporary is harmless
  if (!run) {
    if (media::is_program_missing(run.error())) return std::unexpected(std::string(media::kMissingFfmpeg));
    return std::unexpected("We couldn't fit a line into its time (" + run.error() + ").");
  }
  if (!run->ok())
    return std::unexpected("We couldn't fit a line into its time (" + std::string(trim_space(lossy_utf8(run->err))) +
                           ").");
  // The division drops an incomplete sample at the end, and copying avoids reading floats from a
  // possibly unaligned buffer.
  std::vector<float> out(run->out.size() / sizeof(float));
  std::memcpy(out.data(), run->out.data(), out.size() * sizeof(float));
  return out;
}

}  // namespace kavra::voice
