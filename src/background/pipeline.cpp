/*
 * Renders a clip with its background changed by passing raw frames through a chain: one FFmpeg
 * process decodes, the loop in background_pipeline finds the person and composites, and a second
 * FFmpeg process encodes what it reads from a pipe. Raw video has no frame headers, so size, pixel
 * format and rate are settled first and used alike on both sides. The encoder writes a part file,
 * which takes the final name only after a good end. Early returns lean on guard objects that stop
 * the processes, close the pipe and delete the part file, so their order of declaration matters.
 */
#include "background/pipeline.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "ai/onnx_session.hpp"
#include "background/masks.hpp"
#include "media/encoders.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/media_files.hpp"
#include "media/probe.hpp"
#include "media/readers.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace kavra::background {
namespace fs = std::filesystem;
namespace {

constexpr const char* kWorking = "Separating you from the background…";

// Even sides suit encoders that store colour at half resolution. 853 gives 426.5, rounded to 427
// and doubled to 854; a side that would vanish becomes 2.
uint32_t even_side(double side) { return std::max<uint32_t>(2, 2 * static_cast<uint32_t>(std::round(side * 0.5))); }

// Picks the last line with something on it, trimmed, and gives an empty text if there is none.
// FFmpeg's closing error line often sits before a trailing newline, so blank lines are passed
// over.
std::string last_line(std::string_view text) {
  std::string last;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    auto first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos) last = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    at = end + 1;
  }
  return last;
}

// Deletes the part file on every way out but the final rename.
struct PartFile {
  fs::path path;
  bool keep = false;
  ~PartFile() {
    std::error_code ec;
    if (!keep) fs::remove(path, ec);
  }
};

// The pipe the encoder reads its frames from; the job writes the other end.
struct FramePipe {
  int read = -1, write = -1;
  FramePipe() {
    int fds[2];
    // O_CLOEXEC keeps child processes from inheriting these ends by accident; a stray copy of the
    // write end would keep the encoder from seeing the end of its input. If the call fails both
    // stay -1, which the pipeline checks.
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0], write = fds[1];
      ::fcntl(write, F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups per frame; the system may give less
    }
  }
  // Closing this end is how the encoder learns that no more frames come. The -1 makes a second
  // call harmless, so the destructor can follow an explicit close.
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  ~FramePipe() {
    close_write();
    close_read();
  }
};

// The encoder and the thread that waits for it (and so drains its error output).
struct Encoder {
  std::unique_ptr<Subprocess> child;
  std::jthread waiter;
  SubprocessResult result;
  bool waited = false;

  // Blocks until the encoder has ended, so the write end must be closed or the child killed
  // beforehand; otherwise both sides wait for each other. `result` may only be read after this
  // join, because the waiter thread fills it.
  SubprocessResult& finish() {
    if (waiter.joinable()) waiter.join();
    waited = true;
    return result;
  }
  // Covers early returns. The pipe is still open at that point, so the encoder would go on waiting
  // for frames: it is killed first and joined after. The join also keeps the waiter from writing
  // to `result` once it is gone.
  ~Encoder() {
    if (child && !waited) {
      child->kill();
      if (waiter.joinable()) waiter.join();
    }
  }
};

// Gives 1 for a quarter turn and 0 for anything else, a clip without a rotation entry included;
// none means ffprobe couldn't be run.
std::optional<int> quarter_turn_probe(const fs::path& source) {
  SubprocessOptions cmd = media::ffmpeg_command("ffprobe");
  cmd.argv.insert(cmd.argv.end(), {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream_side_data=rotation",
                                   "-of", "csv=p=0", media::media_path_arg(source)});
  cmd.timeout = media::media_time_limit();
  auto run = run_subprocess(std::move(cmd));
  if (!run) return std::nullopt;
  return quarter_turn(run->out) ? 1 : 0;
}

// Adds the time since the last lap to one field of the job's times, when kept.
class Stopwatch {
 public:
  // Counts a frame on construction, so one is made for each frame. With a null `times` it does
  // nothing.
  explicit Stopwatch(StageTimes* times) : times_(times), last_(std::chrono::steady_clock::now()) {
    if (times_) ++times_->frames;
  }
  void lap(double StageTimes::*field) {
    if (!times_) return;
    auto now = std::chrono::steady_clock::now();
    times_->*field += std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }

 private:
  StageTimes* times_;
  std::chrono::steady_clock::time_point last_;
};

// A pipe can take less than a whole frame, so the rest is offered again until all is written. A
// signal that interrupts the call isn't a failure; other errors end the write, with the cause left
// in `error`.
bool write_all(int fd, const uint8_t* data, size_t size, int& error) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The longer side is held to 1920 and small clips aren't enlarged: 3840 × 2160 has s = 0.5 and
// gives 1920 × 1080, while 1280 × 720 stays as it is.
Size working_size(uint32_t width, uint32_t height) {
  const double s = std::min(1920.0 / std::max(width, height), 1.0);
  return {even_side(width * s), even_side(height * s)};
}

// 1920 × 1080 has m = 0.25 and gives a 480 × 270 mask. Sides needn't be even here, as the mask
// isn't encoded.
Size mask_size(Size work) {
  const float m = std::min(480.0f / static_cast<float>(std::max(work.width, work.height)), 1.0f);
  return {std::max<uint32_t>(2, static_cast<uint32_t>(static_cast<float>(work.width) * m)),
          std::max<uint32_t>(2, static_cast<uint32_t>(static_cast<float>(work.height) * m))};
}

// A missing, non-finite or implausible rate becomes 30. The limits themselves are excluded, so 1
// and 240 also give 30.
double settle_fps(std::optional<double> fps) {
  return fps && std::isfinite(*fps) && *fps > 1 && *fps < 240 ? *fps : 30.0;
}

// Decoder and encoder both get their rate from this text, so they agree to the last digit:
// 30000/1001 becomes 29.97003.
std::string fps_text(double fps) { return format_fixed(fps, 5); }

// The block size grows with the frame, so the blur looks alike at different sizes. For a longer
// side of 1920, blur runs from 8 at strength 0 to 48 at strength 1, and studio from 9 to 24.
uint32_t blur_factor(BackgroundMode mode, Size work, double strength) {
  const float s = static_cast<float>(std::clamp(strength, 0.0, 1.0));
  const float side = static_cast<float>(std::max(work.width, work.height));
  const float k = mode == BackgroundMode::Studio ? side / (200 - 120 * s) : side / (240 - 200 * s);
  return std::max<uint32_t>(2, static_cast<uint32_t>(k));
}

bool quarter_turn(std::string_view probe_output) {
  std::string line(probe_output.substr(0, probe_output.find('\n')));
  auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return false;
  line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
  auto r = parse_decimal(line);
  if (!r || !std::isfinite(*r)) return false;
  // The sign is dropped and half turns fall away: -90 and 270 both leave 90 and count, 180 leaves
  // 0 and doesn't.
  return static_cast<int64_t>(std::fabs(*r)) % 180 == 90;
}

// For a clip of 10 s, -1 to 12 becomes 0 to 10. An out point before the in point is raised to it,
// so 8 to 5 has length 0 and is refused as too short.
std::expected<std::pair<double, double>, std::string> settle_range(double in_point, std::optional<double> out_point,
                                                                    double duration) {
  const bool known = std::isfinite(duration) && duration >= 0;
  // Without a usable duration, only a finite out point can bound the range.
  if (!known && !(out_point && std::isfinite(*out_point))) return std::unexpected(kTooShort);
  const double limit = known ? duration : *out_point;
  const double start = std::clamp(std::isfinite(in_point) ? in_point : 0.0, 0.0, limit);
  double end = out_point && std::isfinite(*out_point) ? std::min(*out_point, limit) : limit;
  end = std::max(end, start);
  if (end - start < 0.05) return std::unexpected(kTooShort);
  return std::pair{start, end};
}

// The fps filter repeats or drops frames to reach a constant rate, needed because raw frames carry
// no times of their own. The scale fixes the exact number of bytes the loop reads per frame.
std::vector<std::string> decoder_output_args(double fps, Size work) {
  return {"-an", "-vf",
          "fps=" + fps_text(fps) + ",scale=" + std::to_string(work.width) + ":" + std::to_string(work.height) +
              ":flags=bicubic",
          "-f", "rawvideo", "-pix_fmt", "rgb24"};
}

// The encoder's raw input already has its rate from -framerate, so the -r in the shared encoder
// arguments is dropped with its value. The min keeps the erase in range if -r comes last.
std::vector<std::string> without_rate(std::vector<std::string> args) {
  auto r = std::find(args.begin(), args.end(), "-r");
  if (r != args.end()) args.erase(r, std::min(r + 2, args.end()));
  return args;
}

// FFmpeg ties options to the next file named, so the order carries meaning: the raw format stands
// before pipe:0, the codecs before the output path, and that path comes last.
std::vector<std::string> encoder_command(BackgroundMode mode, Size work, double fps, const fs::path& source, bool sound,
                                         double start, double length, const std::vector<std::string>& video_args,
                                         const fs::path& part) {
  const bool remove = mode == BackgroundMode::Remove;
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                remove ? "rgba" : "rgb24", "-s",
                                std::to_string(work.width) + "x" + std::to_string(work.height), "-framerate",
                                fps_text(fps), "-i", "pipe:0"};
  // -ss and -t stand before the second input and cut only the sound; the frames from the pipe
  // already start at the in point. The maps take the picture from the pipe and the first sound
  // track from the source.
  if (sound)
    a.insert(a.end(), {"-ss", media::format_seconds(start), "-t", media::format_seconds(length), "-i",
                       media::media_path_arg(source), "-map", "0:v", "-map", "1:a:0"});
  if (remove) {
    // yuva420p keeps the transparency, which libvpx can't encode with alternate reference frames
    // on, hence -auto-alt-ref 0. A bit rate of 0 lets -crf alone set the quality.
    a.insert(a.end(), {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-crf", "20", "-b:v", "0", "-deadline", "good",
                       "-cpu-used", "4", "-row-mt", "1", "-auto-alt-ref", "0"});
    if (sound) a.insert(a.end(), {"-c:a", "libopus", "-b:a", "160k"});
    a.insert(a.end(), {"-f", "webm"});
  } else {
    auto video = without_rate(video_args);
    a.insert(a.end(), video.begin(), video.end());
    if (sound) a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k"});
    a.insert(a.end(), {"-movflags", "+faststart", "-f", "mp4"});
  }
  // Ends the file with the shorter stream, so sound doesn't run on after the last frame.
  a.insert(a.end(), {"-shortest", media::media_path_arg(part)});
  return a;
}

// "a.mp4" for job bg-1 becomes "a.bg-1.part.mp4". It lies in the same folder, so the final rename
// stays on one file system; the job id keeps two jobs for one render apart, and the extension
// stays last.
fs::path part_path(const fs::path& render, const std::string& job_id) {
  fs::path part = render;
  part.replace_filename(render.stem().string() + "." + job_id + ".part" + render.extension().string());
  return part;
}

// A picture wins over a gradient, and a gradient of exactly two colours over a solid one. Colours
// that can't be parsed fall back to dark defaults, but a picture that can't be read is an error.
std::expected<std::vector<uint8_t>, std::string> replacement_background(const Options& options, Size work) {
  const size_t bytes = static_cast<size_t>(work.width) * work.height * 3;
  if (options.imagePath && !options.imagePath->empty()) {
    if (!media::names_regular_file(*options.imagePath)) return std::unexpected(kBadPicture);
    const std::string size = std::to_string(work.width) + ":" + std::to_string(work.height);
    // Scales until the frame is covered, then crops the overhang: a 1000 × 1000 picture becomes
    // 1920 × 1920 and is cut to 1920 × 1080, without bars or stretching.
    auto out = media::read_ffmpeg_output({"-hide_banner", "-loglevel", "error", "-i",
                                          media::media_path_arg(*options.imagePath), "-frames:v", "1", "-vf",
                                          "scale=" + size + ":force_original_aspect_ratio=increase,crop=" + size, "-f",
                                          "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
                                         bytes);
    if (!out) return std::unexpected(ffmpeg_spawn_error(out.error()));
    if (out->size() < bytes) return std::unexpected(kBadPicture);
    out->resize(bytes);
    return std::move(*out);
  }
  std::vector<uint8_t> fill(bytes);
  if (options.gradient && options.gradient->size() == 2) {
    const Rgb top = parse_hex_color((*options.gradient)[0]).value_or(Rgb{20, 20, 24});
    const Rgb bottom = parse_hex_color((*options.gradient)[1]).value_or(Rgb{60, 60, 70});
    for (uint32_t y = 0; y < work.height; ++y) {
      // Dividing by height - 1 makes the first row exactly `top` and the last exactly `bottom`.
      // working_size gives at least 2 rows, so the divisor isn't 0.
      const float t = static_cast<float>(y) / static_cast<float>(work.height - 1);
      uint8_t row[3];
      for (int c = 0; c < 3; ++c)
        row[c] = static_cast<uint8_t>(std::clamp(std::round(top[c] + (bottom[c] - top[c]) * t), 0.0f, 255.0f));
      for (uint32_t x = 0; x < work.width; ++x) std::memcpy(&fill[(static_cast<size_t>(y) * work.width + x) * 3], row, 3);
    }
    return fill;
  }
  const Rgb solid = options.color ? parse_hex_color(*options.color).value_or(Rgb{18, 18, 22}) : Rgb{18, 18, 22};
  for (size_t i = 0; i < bytes; i += 3) std::memcpy(&fill[i], solid.data(), 3);
  return fill;
}

// Returns the range really rendered, which can be narrower than the one asked for, or a sentence
// on what went wrong. The probe and the range come first, so an unusable clip fails before a model
// is loaded or a process started.
std::expected<std::pair<double, double>, std::string> background_pipeline(BackgroundJob& job) {
  auto info = media::probe_file(job.source);
  if (!info) return std::unexpected(info.error());
  if (!info->hasVideo || !info->width || !info->height || !*info->width || !*info->height)
    return std::unexpected(kNoPicture);
  auto range = settle_range(job.in_point, job.out_point, info->durationSec);
  if (!range) return std::unexpected(range.error());
  const auto [start, end] = *range;
  const double length = end - start;
  const double F = settle_fps(info->fps);
  uint32_t width = *info->width, height = *info->height;
  // The probed sides are swapped for a clip turned by a quarter, so that the working size has the
  // shape of the upright picture. A failed probe counts as not turned.
  if (quarter_turn_probe(job.source).value_or(0) == 1) std::swap(width, height);
  const Size work = working_size(width, height);
  emit_background_progress(job.progress, 0, "Getting ready…");

  auto session = ai::load_session(job.model);
  if (!session) return std::unexpected(session.error());
  auto finder = make_person_finder(std::move(*session));
  if (!finder) return std::unexpected(finder.error());

  const double strength = std::clamp(job.options.strength.value_or(0.6), 0.0, 1.0);
  const bool soft = job.mode == BackgroundMode::Blur || job.mode == BackgroundMode::Studio;
  const uint32_t k = soft ? blur_factor(job.mode, work, strength) : 0;
  RgbFrame fill;
  if (job.mode == BackgroundMode::Replace) {
    auto pixels = replacement_background(job.options, work);
    if (!pixels) return std::unexpected(pixels.error());
    fill = {work.width, work.height, std::move(*pixels)};
  }
  const Size mask = mask_size(work);

  auto decoder = media::spawn_range_decoder(job.source, start, length, media::hwaccel_args(), decoder_output_args(F, work));
  if (!decoder) return std::unexpected(decoder.error());
  // Stops the decoder before waiting for it, so a return in the middle of the clip doesn't wait
  // for the rest to be decoded.
  struct DecoderGuard {
    media::RangeDecoder& d;
    ~DecoderGuard() {
      d.stop();
      d.finish();
    }
  } decoder_guard{**decoder};

  std::vector<std::string> video_args;
  // Remove leaves this list empty, because encoder_command has its own fixed codec for
  // transparency.
  if (job.mode != BackgroundMode::Remove) {
    auto encoders = media::available_encoders();
    if (!encoders) return std::unexpected(encoders.error());
    video_args = media::encoder_args(encoders->front(), 2, static_cast<uint32_t>(std::lround(F)));
  }
  // Destruction runs in reverse: the encoder is killed and joined, then the pipe closed, then the
  // part file deleted, when its writer is gone. Moving this below the encoder would delete the
  // file while it is still being written.
  PartFile part{part_path(job.render, job.job_id)};
  FramePipe pipe;
  if (pipe.read < 0) return std::unexpected("FFmpeg didn't accept the video.");
  SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
  auto args = encoder_command(job.mode, work, F, job.source, info->hasAudio, start, length, video_args, part.path);
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.stdin_from = pipe.read;
  Encoder encoder;
  auto child = Subprocess::start(std::move(cmd));
  if (!child) return std::unexpected(ffmpeg_spawn_error(child.error()));
  encoder.child = std::move(*child);
  pipe.close_read();  // the encoder holds its own copy; ours would keep the pipe open after it ends
  // Waits from the start, so error output is read while frames flow and can't fill up and stall
  // the encoder. An exception leaving the thread would end the program, so it is caught. The
  // lambda refers to `encoder`, which must stay in place.
  encoder.waiter = std::jthread([&encoder] {
    try {
      encoder.result = encoder.child->wait();
    } catch (...) {
      encoder.result = SubprocessResult{};
    }
  });

  const size_t in_bytes = static_cast<size_t>(work.width) * work.height * 3;
  RgbFrame frame{work.width, work.height, std::vector<uint8_t>(in_bytes)};
  MaskState state;
  std::vector<uint8_t> out;
  const ModeData mode_data{job.mode, job.mode == BackgroundMode::Replace ? &fill : nullptr};
  const uint32_t threads = composite_threads();
  // At least 1, so the percentage below doesn't divide by zero. 30 frames a second over 5 s expect
  // 150, and frame 75 shows as 49.
  const double expected_frames = std::max(F * length, 1.0);
  uint64_t done = 0;
  for (;;) {
    if (job.cancel && job.cancel->load()) {
      pipe.close_write();
      encoder.child->kill();
      encoder.finish();
      return std::unexpected(kCancelled);
    }
    auto got = (*decoder)->read_full(frame.pixels);
    if (!got) {
      pipe.close_write();
      encoder.child->kill();
      encoder.finish();
      return std::unexpected(got.error());
    }
    // Less than a whole frame means the stream has ended; an incomplete last frame is dropped.
    if (*got < in_bytes) break;
    Stopwatch watch(job.times);
    auto probs = run_person_finder(*finder, frame);
    // A plain return is enough: the guards kill the encoder, stop the decoder and remove the part
    // file.
    if (!probs) return std::unexpected(probs.error());
    watch.lap(&StageTimes::finder);
    auto m = refine_mask(frame, *probs, finder->width, finder->height, mask.width, mask.height, state);
    watch.lap(&StageTimes::refine);
    RgbFrame blurred;
    if (soft) blurred = blur_background(frame, k);
    watch.lap(&StageTimes::blur);
    composite_frame(frame, m, mask.width, mask.height, mode_data, soft ? &blurred : nullptr, out, threads);
    watch.lap(&StageTimes::composite);
    int error = 0;
    // Blocks while the pipe is full, so a slow encoder holds the loop back instead of letting
    // frames pile up in memory. That wait is what encoder_wait measures.
    const bool written = write_all(pipe.write, out.data(), out.size(), error);
    watch.lap(&StageTimes::encoder_wait);
    if (!written) {
      // A failed write often means that the encoder has quit, and its own last line tells more
      // than the write error. It is therefore waited for first, and strerror is used only if it
      // said nothing.
      pipe.close_write();
      auto& result = encoder.finish();
      std::string detail = last_line(lossy_utf8(result.err));
      if (detail.empty()) detail = std::strerror(error);
      return std::unexpected("We couldn't save the new video (" + detail + ").");
    }
    ++done;
    // Held at 99 because the clip may yield more frames than expected and the file isn't finished
    // yet; 100 goes out after the rename.
    emit_background_progress(job.progress, std::min(static_cast<double>(done) / expected_frames * 99, 99.0), kWorking);
  }
  // Must come before finish: the encoder completes its file only once it sees the end of its
  // input.
  pipe.close_write();
  if (done == 0) {
    encoder.child->kill();
    encoder.finish();
    return std::unexpected("We couldn't read any frames from this clip.");
  }
  auto& result = encoder.finish();
  std::error_code ec;
  // A good exit alone isn't enough; the part file must also be there before it is moved.
  if (result.ok() && fs::is_regular_file(part.path, ec)) {
    // The rename replaces an older render in one step, so a half-written file doesn't appear under
    // the final name. `keep` is set only afterwards, so a failed rename still deletes the part
    // file.
    fs::rename(part.path, job.render, ec);
    if (ec) return std::unexpected("We couldn't save the new video (" + ec.message() + ").");
    part.keep = true;
    emit_background_progress(job.progress, 100, "Done");
    return std::pair{start, end};
  }
  return std::unexpected("We couldn't finish the new video. (" + last_line(lossy_utf8(result.err)) + ")");
}

}  // namespace kavra::background
