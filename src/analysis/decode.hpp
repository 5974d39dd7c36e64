#pragma once
// The frame the sound detectors share: FFmpeg decodes a stretch of a file into
// mono 32-bit float samples, progress goes out as "analysis://progress", and
// `quantile` reads a percentile of a list.
//
//   auto sound = analysis::decode_mono_f32({.path = p, .start = 10, .length = 5,
//                                           .rate = 16000, .scale = 0.95, .task = "silences"});
//   if (!sound) return std::unexpected(sound.error());   // one user sentence
//   // sound->samples[i] is source time 10 + i / 16000; sound->complete: FFmpeg exited with 0
//
// Blocking; no shared state; any thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavra::analysis {

inline constexpr const char* kNoSound = "This clip has no sound we can listen to.";
inline constexpr const char* kNoAudioOutput = "No audio output.";
inline constexpr const char* kDecoderDied = "We couldn't read the sound (FFmpeg stopped unexpectedly).";

struct DecodeRequest {
  std::string path;
  double start = 0;
  std::optional<double> length;  // none: to the end of the file
  uint32_t rate = 16000;
  double scale = 0;              // the share of the progress bar the decode fills
  std::string task;              // empty: no progress events
  // Start and read failures: "<read_words> (<error>)."; empty: the bare error text.
  std::string read_words = "We couldn't read the sound";
  // false: the samples go only to `on_samples`, and the answer's list stays empty.
  bool keep_samples = true;
  // Called on the calling thread with each stretch of new samples as it
  // arrives, so a detector can work while FFmpeg decodes.
  std::function<void(std::span<const float>)> on_samples;
};

struct DecodedSound {
  std::vector<float> samples;
  uint64_t count = 0;  // samples decoded, kept or not
  // FFmpeg exited with status 0. A non-zero exit may have cut the sound short,
  // so callers never cache what such a run gave.
  bool complete = false;
};

// FFmpeg's arguments after the program name.
std::vector<std::string> decode_args(const DecodeRequest& request);

// Samples expected for a length: max(length, 0.01) × rate, truncated.
uint64_t expected_samples(double length, uint32_t rate);
// What is reserved up front: the expected count plus 1024, at most one hour of
// sound (the rest grows as it comes), since callers choose the length.
size_t initial_reserve(std::optional<double> length, uint32_t rate);

// Turns little-endian float bytes into samples; a sample split between two
// chunks is joined, and 1 to 3 bytes left at the end are dropped.
class SampleAssembler {
 public:
  explicit SampleAssembler(std::vector<float>& out) : out_(out) {}
  void feed(std::span<const uint8_t> chunk);

 private:
  std::vector<float>& out_;
  uint8_t held_[4] = {};
  size_t held_count_ = 0;
};

// Sentences: the missing-FFmpeg sentence, "<read_words> (e).", kNoAudioOutput,
// kNoSound, and kDecoderDied when FFmpeg died of a signal.
std::expected<DecodedSound, std::string> decode_mono_f32(const DecodeRequest& request);

// fraction × 100 limited to 0..100 and rounded (halves away from zero).
double progress_percent(double fraction);
// Sends "analysis://progress" {task, percent} to every window.
void emit_analysis_progress(std::string_view task, double fraction);

// The value at index round(min(q, 1) × (n − 1)) (not below 0) of a sorted copy; 0 for an empty list.
float quantile(std::span<const float> values, float q);

}  // namespace kavra::analysis
