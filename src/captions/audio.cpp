#include "captions/audio.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <charconv>
#include <mutex>
#include <thread>

#include "captions/fetch.hpp"
#include "setup_models/catalog.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/subprocess.hpp"

namespace kavra::captions {

namespace {
constexpr size_t kMaxBuffered = 4 << 20;  // bytes read ahead of the caller

// Seconds with three decimals, whatever the process locale.
std::string secs3(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  return std::string(buf, r.ptr);
}
}  // namespace

// The child's output is drained by one thread into a bounded buffer; when the
// buffer is full the drain waits, so FFmpeg waits on its pipe and memory stays
// bounded however long the file.
struct SpeechDecoder {
  std::unique_ptr<Subprocess> child;
  std::thread drain;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::string> chunks;
  size_t front_offset = 0;
  size_t buffered = 0;
  bool ended = false;
  bool closed = false;

  ~SpeechDecoder() {
    {
      std::lock_guard g(lock);
      closed = true;
    }
    changed.notify_all();
    if (child) child->kill();
    if (drain.joinable()) drain.join();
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
    filter = "apad=pad_dur=1,highpass=f=80,arnndn=m=sh.rnnn,atrim=end=" + secs3(d);
    c.cwd = rnnoise_folder.string();
  } else {
    filter = "highpass=f=80,afftdn=nr=12:nf=-30";
  }
  c.argv = {"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", secs3(std::max(in_point, 0.0)), "-i", media_path};
  if (in_point < out_point) {
    c.argv.push_back("-t");
    c.argv.push_back(secs3(d));
  }
  for (const char* a : {"-af"}) c.argv.push_back(a);
  c.argv.push_back(filter);
  for (const char* a : {"-vn", "-sn", "-dn", "-ac", "1", "-ar", "16000", "-f", "f32le", "pipe:1"}) c.argv.push_back(a);
  return c;
}

std::expected<SpeechDecoderPtr, std::string> decode_audio(const std::string& media_path, double in_point,
                                                          double out_point, const std::filesystem::path& model_path) {
  std::error_code ec;
  if (media_path.empty() || !std::filesystem::exists(media_path, ec) || std::filesystem::is_directory(media_path, ec))
    return std::unexpected(media::kMissingFile);
  // An absolute path can't be taken for an option or a protocol address.
  std::string input = std::filesystem::absolute(media_path, ec).string();
  if (ec) input = media_path;

  DecodeCommand command = speech_decode_command(input, in_point, out_point, rnnoise_folder_for(model_path));
  SpeechDecoderPtr decoder(new SpeechDecoder());
  SpeechDecoder* d = decoder.get();
  SubprocessOptions options;
  options.argv.push_back(media::tool_path("ffmpeg"));
  options.argv.insert(options.argv.end(), command.argv.begin(), command.argv.end());
  options.cwd = command.cwd;
  options.max_stderr_bytes = 64 << 10;
  options.on_stdout = [d](std::string_view bytes) {
    std::unique_lock g(d->lock);
    d->changed.wait(g, [d] { return d->closed || d->buffered < kMaxBuffered; });
    if (d->closed) return;
    d->chunks.emplace_back(bytes);
    d->buffered += bytes.size();
    d->changed.notify_all();
  };
  auto child = Subprocess::start(std::move(options));
  if (!child) {
    if (child.error() == std::strerror(ENOENT)) return std::unexpected(media::kMissingFfmpeg);
    return std::unexpected("We couldn't start reading the sound (" + child.error() + ").");
  }
  d->child = std::move(*child);
  d->drain = std::thread([d] {
    d->child->wait();
    std::lock_guard g(d->lock);
    d->ended = true;
    d->changed.notify_all();
  });
  return decoder;
}

std::expected<std::vector<float>, std::string> read_samples(SpeechDecoder& d, size_t n) {
  const size_t want = n * sizeof(float);
  std::string bytes;
  bytes.reserve(std::min(want, size_t{64} << 20));
  std::unique_lock g(d.lock);
  while (bytes.size() < want) {
    d.changed.wait(g, [&] { return !d.chunks.empty() || d.ended || d.closed; });
    if (d.chunks.empty()) break;
    std::string& front = d.chunks.front();
    size_t take = std::min(want - bytes.size(), front.size() - d.front_offset);
    bytes.append(front, d.front_offset, take);
    d.front_offset += take;
    d.buffered -= take;
    if (d.front_offset == front.size()) {
      d.chunks.pop_front();
      d.front_offset = 0;
    }
    d.changed.notify_all();
  }
  g.unlock();
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

void finish_decoder(SpeechDecoderPtr& decoder) { decoder.reset(); }

void ensure_denoise_model(const std::filesystem::path& whisper_folder) {
  // Two jobs starting together must not write one part file at once: the
  // second waits and then finds the file.
  static std::mutex one_at_a_time;
  std::lock_guard g(one_at_a_time);
  std::filesystem::path audio = whisper_folder.parent_path() / "audio";
  std::error_code ec;
  if (std::filesystem::is_regular_file(audio / "sh.rnnn", ec)) return;
  const setup_models::ModelEntry& file = setup_models::voice_rnnoise();
  // A file whose digest the program doesn't hold can't be checked: it is not
  // fetched, and the FFT denoiser stays in use.
  if (file.sha256.empty()) return;
  std::atomic<bool> never{false};
  int highest = 0;  // only kept: this download sends no events
  auto done = fetch_model_file(file.url, file.sha256, file.size, audio / file.file, never, [&](uint64_t held) {
    if (file.size) highest = std::max(highest, static_cast<int>(held * 100 / file.size));
  });
  (void)done;  // a failure leaves the FFT denoiser in use
}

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
