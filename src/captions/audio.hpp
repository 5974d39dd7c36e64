#pragma once
// Speech audio: 16 kHz mono 32-bit float samples of one time range of any
// media file, read from an FFmpeg child in pieces of the caller's choosing.
// The voice is cleaned on the way: a high-pass filter, then RNNoise when its
// model file sh.rnnn is installed, else FFmpeg's FFT denoiser.
//
// Contract: decode_audio starts the child; one thread reads it with
// read_samples as often as it likes; finish_decoder stops the child at once
// (a cancelled job) and is called exactly once, read to the end or not.
// FFmpeg's exit status is never examined: a file without sound or a range past
// its end simply gives no samples.
#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kavra::captions {

struct SpeechDecoder;
struct SpeechDecoderDeleter {
  void operator()(SpeechDecoder* d) const;
};
using SpeechDecoderPtr = std::unique_ptr<SpeechDecoder, SpeechDecoderDeleter>;

struct DecodeCommand {
  std::vector<std::string> argv;  // without the program
  std::string cwd;                // empty: the program's own
};

// The FFmpeg arguments for a range; `rnnoise_folder` is the `audio` folder
// holding sh.rnnn, or empty for the FFT denoiser.
DecodeCommand speech_decode_command(const std::string& media_path, double in_point, double out_point,
                                    const std::filesystem::path& rnnoise_folder);
// The `audio` folder beside the model's folder when sh.rnnn is a file there, else empty.
std::filesystem::path rnnoise_folder_for(const std::filesystem::path& model_path);

// Fails with the missing-file sentence unless the media is a regular file.
// Setting `cancel` kills FFmpeg, also while a read_samples waits on it.
std::expected<SpeechDecoderPtr, std::string> decode_audio(const std::string& media_path, double in_point,
                                                          double out_point, const std::filesystem::path& model_path,
                                                          std::shared_ptr<std::atomic<bool>> cancel = nullptr);
// Up to n samples; fewer only at the end; none means the end.
std::expected<std::vector<float>, std::string> read_samples(SpeechDecoder& decoder, size_t n);
// Stops the child and releases its handles (also done when the pointer is dropped).
void finish_decoder(SpeechDecoderPtr& decoder);

// 10·log10(mean square + 1e-10) per frame of n samples; the last frame may be shorter.
std::vector<float> frame_loudness_db(const std::vector<float>& samples, size_t frame);

}  // namespace kavra::captions
