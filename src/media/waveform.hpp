#pragma once
// Waveform peaks: one byte per slice of a file's sound (its loudest sample,
// square-root scaled to 0..255), decoded by FFmpeg at 8 kHz mono and kept in
// the cache as "<media cache key>.bin" (8-byte little-endian peaks-per-second,
// then the peaks). A cache file of 8 bytes or less counts as absent.
//
//   auto dir = media::waveform_cache_dir();
//   auto wave = media::waveform_peaks(*dir, path, probed_duration);
//   // wave->peaks[i] covers [i, i + 1) / wave->peaks_per_sec seconds
//
// No lock: two requests for one file both decode and both replace the cache
// file atomically with identical bytes. Any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kavra::media {

inline constexpr uint32_t kWaveformSampleRate = 8000;

struct WaveformRate {
  double pps = 50;                 // the wanted peaks per second
  uint32_t samples_per_peak = 160;
  double peaks_per_sec = 50;       // what the peaks really describe: 8000 / samples_per_peak
};

// The rate for a probed duration: about 200,000 peaks per file, 4..50 per
// second. A duration that is not finite or below 1 s counts as 1 s.
WaveformRate waveform_rate(double duration_sec);

// The peak byte for the loudest magnitude m (0..32768) of a window.
uint8_t peak_byte(uint32_t magnitude);

// Reduces a stream of s16le samples to peaks. Chunks may split a sample
// anywhere; the halves are joined and the sample counted once.
class PeakReducer {
 public:
  PeakReducer(uint32_t samples_per_peak, std::vector<uint8_t>& out) : per_peak_(samples_per_peak), out_(out) {}
  void feed(std::span<const uint8_t> chunk);
  // Closes a partly filled window (at least one sample) as one more peak.
  void finish();

 private:
  void sample(int16_t s);
  uint32_t per_peak_;
  std::vector<uint8_t>& out_;
  uint32_t in_window_ = 0;
  uint32_t loudest_ = 0;
  bool has_low_byte_ = false;
  uint8_t low_byte_ = 0;
};

struct Waveform {
  std::vector<uint8_t> peaks;
  double peaks_per_sec = 50;
};

// The "waveforms" folder of the app cache folder (not created here), or
// "We couldn't find the app cache folder (e)."
std::expected<std::filesystem::path, std::string> waveform_cache_dir();

// The peaks of `path`, from the cache file when there is one, else decoded and
// then cached (cache failures never fail the call). Sentences: the missing-file
// and missing-FFmpeg sentences, "We couldn't read the sound (e).",
// "No audio output.", "This file has no sound we can draw."
std::expected<Waveform, std::string> waveform_peaks(const std::filesystem::path& folder,
                                                    const std::filesystem::path& path, double duration_sec);

}  // namespace kavra::media
