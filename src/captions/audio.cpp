#include "captions/audio.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "util/subprocess.hpp"

namespace kavra::captions {

// The running FFmpeg child; its standard output is read straight into the
// caller's buffer, so FFmpeg waits on its pipe while nobody reads and memory
// stays bounded however long the file.
struct SpeechDecoder {
  std::unique_ptr<Subprocess> child;
  ~SpeechDecoder() {
    if (!child) return;
    child->kill();  // an early finish (a cancelled job) stops FFmpeg at once
    child->wait();
  }
};

void SpeechDecoderDeleter::operator()(SpeechDecoder* d) const { delete d; }

std::filesystem::path rnnoise_folder_for(const std::filesystem::path& model_path) {
  if (!model_path.has_parent_path()) return {};
  std::filesystem::path folder = model_path.parent_path().parent_path() / "audio";
  std::error_code ec;
  if (std::filesystem::is_regular_file(folder / "sh.rnnn", ec)) return folder;
  return {};
}

DecodeCommand speech_decode_command(const std::string& media_path, double in_point, double out_point,
                                    const std::filesystem::path& rnnoise_folder) {
  const double d = std::max(out_point - in_point, 0.0);
  DecodeCommand c;
  std::string filter;
  if (!rnnoise_folder.empty()) {
    // Padding then trimming lets the denoiser's delay flush the last words;
    // the model is named by its bare file name, so the folder's path never
    // has to be escaped inside the filter text.
    filter = "apad=pad_dur=1,highpass=f=80,arnndn=m=sh.rnnn,atrim=end=" + media::format_seconds(d);
    c.cwd = rnnoise_folder.string();
  } else {
    filter = "highpass=f=80,afftdn=nr=12:nf=-30";
  }
  c.argv = {"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", media::format_seconds(std::max(in_point, 0.0)),
            "-i", media_path};
  if (in_point < out_point) {
    c.argv.push_back("-t");
    c.argv.push_back(media::format_seconds(d));
  }
  for (const char* a : {"-af"}) c.argv.push_back(a);
  c.argv.push_back(filter);
  for (const char* a : {"-vn", "-sn", "-dn", "-ac", "1", "-ar", "16000", "-f", "f32le", "pipe:1"}) c.argv.push_back(a);
  return c;
}

std::expected<SpeechDecoderPtr, std::string> decode_audio(const std::string& media_path, double in_point,
                                                          double out_point, const std::filesystem::path& model_path,
                                                          std::shared_ptr<std::atomic<bool>> cancel) {
  if (!media::names_regular_file(media_path)) return std::unexpected(media::kMissingFile);
  DecodeCommand command =
      speech_decode_command(media::media_path_arg(media_path), in_point, out_point, rnnoise_folder_for(model_path));
  SubprocessOptions options = media::ffmpeg_command("ffmpeg");
  options.argv.insert(options.argv.end(), command.argv.begin(), command.argv.end());
  options.cwd = command.cwd;
  options.caller_reads_stdout = true;
  options.cancel = std::move(cancel);
  auto child = Subprocess::start(std::move(options));
  if (!child) return std::unexpected(media::start_failure(child.error(), "We couldn't start reading the sound"));
  SpeechDecoderPtr decoder(new SpeechDecoder());
  decoder->child = std::move(*child);
  return decoder;
}

std::expected<std::vector<float>, std::string> read_samples(SpeechDecoder& d, size_t n) {
  std::vector<float> samples(n);
  auto* bytes = reinterpret_cast<char*>(samples.data());
  const size_t want = n * sizeof(float);
  const int fd = d.child->stdout_fd();
  size_t got = 0;
  while (got < want) {
    ssize_t r = ::read(fd, bytes + got, want - got);
    if (r == 0) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("We couldn't read the sound (") + std::strerror(errno) + ").");
    }
    got += static_cast<size_t>(r);
  }
  samples.resize(got / sizeof(float));  // a partial sample at the end is dropped
  return samples;
}

void finish_decoder(SpeechDecoderPtr& decoder) { decoder.reset(); }

std::vector<float> frame_loudness_db(const std::vector<float>& samples, size_t frame) {
  std::vector<float> out;
  if (frame == 0) return out;
  for (size_t i = 0; i < samples.size(); i += frame) {
    size_t end = std::min(i + frame, samples.size());
    double sum = 0;
    for (size_t k = i; k < end; ++k) sum += static_cast<double>(samples[k]) * samples[k];
    out.push_back(static_cast<float>(10.0 * std::log10(sum / static_cast<double>(end - i) + 1e-10)));
  }
  return out;
}

}  // namespace kavra::captions
