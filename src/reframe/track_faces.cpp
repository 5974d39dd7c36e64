/*
 * Turns a time range of a video into face tracks. FFmpeg runs with the first set of options that
 * yields a whole frame, and a reader thread then passes frames to the main loop through one
 * channel while used buffers go back through another. For each frame the loop checks for a repeat
 * or a cut, finds faces when it is due to, gets track ids for them, and adds boxes, mouth motion
 * and embeddings to the tracks. However the loop ends, the channels are closed before the reader
 * is joined, and the decoder is finished last.
 */
#include "reframe/track_faces.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "analysis/picture_change.hpp"
#include "log/log.hpp"
#include "media/frame_reader.hpp"
#include "perf/effective.hpp"
#include "perf/hardware.hpp"
#include "perf/perf_config.hpp"
#include "reframe/tracker.hpp"

namespace kavra::reframe {

namespace {
constexpr const char* kTarget = "kavra_lib::reframe::analyze";
constexpr double kFrameStep = 0.125;  // 8 frames a second
}  // namespace

// Percents are floored before comparing, so 41.2 followed by 41.9 in the same stage sends 41 once.
// A new stage is sent even when its percent is lower, and that lower value becomes the mark later
// ones must pass.
void step_progress(ProgressState& state, double percent, const std::string& stage) {
  double whole = std::floor(percent);
  if (!(whole > state.last_percent) && stage == state.last_stage) return;
  state.last_percent = whole;
  state.last_stage = stage;
  if (state.emit) state.emit(whole, stage);
}

// Half the height is rounded and then doubled, which keeps it even: 1080×1920 gives width 640,
// half 568.9 rounded to 569, and height 1138. A source width of 0 skips the division, and the
// height is never below 2.
FrameGeometry frame_geometry(uint32_t source_width, uint32_t source_height) {
  uint32_t w = (source_width < 640 ? source_width : 640) & ~1u;
  double half = source_width ? std::round(static_cast<double>(w) * source_height / source_width * 0.5) : 0;
  half = std::clamp(half, 0.0, 4294967295.0);
  double h = half * 2;
  if (h < 3) h = 2;
  // The limit is the largest even 32-bit value, so the cast cannot overflow.
  return {w, static_cast<uint32_t>(std::min(h, 4294967294.0))};
}

// A count of 0 is taken as 4 processors. With 16 processors and 2 reserved, 14 are free: the quiet
// level halves that to 7 and caps it at 4, otherwise all 14 are used. The result is at least 1
// even when the reserve exceeds the processors.
uint32_t decoder_threads(uint32_t processors, uint32_t reserve, bool quiet) {
  if (processors == 0) processors = 4;
  uint32_t free = processors > reserve ? processors - reserve : 0;
  if (quiet) return std::clamp(free / 2, 1u, 4u);
  return std::max(free, 1u);
}

std::vector<DecodeAttempt> decode_attempts(const std::optional<std::string>& adapter_name, FrameGeometry g,
                                           uint32_t cpu_threads) {
  // Sampling comes first in each filter chain, so only the 8 frames kept per second are scaled.
  std::string sampling = "fps=8";
  std::string size = std::to_string(g.width) + ":" + std::to_string(g.height);
  std::string processor_filter = sampling + ",scale=" + size + ":flags=bilinear";
  std::vector<DecodeAttempt> attempts;
  if (adapter_name) {
    std::string lower = *adapter_name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The cuda attempt scales on the GPU and then downloads the small frame, because the raw
    // output needs frames in system memory.
    if (lower.find("nvidia") != std::string::npos)
      attempts.push_back({{"-skip_frame:v", "noref", "-hwaccel", "cuda", "-hwaccel_output_format", "cuda"},
                          "cuda",
                          sampling + ",scale_cuda=" + size + ":format=nv12,hwdownload,format=nv12"});
    attempts.push_back({{"-skip_frame:v", "noref", "-hwaccel", "vaapi", "-threads", "2"}, "vaapi", processor_filter});
  }
  // Added with or without an adapter, so the list is never empty and the hardware attempts have
  // something to fall back on.
  attempts.push_back(
      {{"-skip_frame:v", "noref", "-threads", std::to_string(cpu_threads)}, "cpu", processor_filter});
  return attempts;
}

// The sampling grid scales with the distance d between the mouth corners, so patches of a near and
// a far face can be compared value by value. It is 1.6d wide and d high, and reaches further below
// the mouth centre than above it. With d = 40 the samples lie 4 pixels apart, from 30 left to 30
// right and from 14 above to 22 below.
std::vector<float> mouth_patch(const RgbFrame& frame, const DetectedFace& face) {
  const Point &r = face.landmarks[3], &l = face.landmarks[4];
  double d = std::max(3.0, std::hypot(static_cast<double>(l.x) - r.x, static_cast<double>(l.y) - r.y));
  double cx = (static_cast<double>(r.x) + l.x) / 2, cy = (static_cast<double>(r.y) + l.y) / 2;
  std::vector<float> patch;
  patch.reserve(160);
  for (int row = 0; row < 10; ++row) {
    double y = cy - 0.4 * d + (row + 0.5) * d / 10;
    for (int col = 0; col < 16; ++col) {
      double x = cx - 0.8 * d + (col + 0.5) * 1.6 * d / 16;
      float v = 0.299f * sample_bilinear(frame, x, y, 0) + 0.587f * sample_bilinear(frame, x, y, 1) +
                0.114f * sample_bilinear(frame, x, y, 2);
      patch.push_back(v / 255.0f);
    }
  }
  return patch;
}

namespace {

// Tells whether the faces differ enough to search densely again. At width 640 a face matches an
// earlier one when its centre moved less than 19.2 pixels on each axis and its width changed by
// less than a fifth.
bool faces_changed(const std::vector<DetectedFace>& before, const std::vector<DetectedFace>& now, uint32_t width) {
  if (before.size() != now.size()) return true;
  const double near = 0.03 * width;
  for (const auto& f : now) {
    double fx = f.x + f.w / 2.0, fy = f.y + f.h / 2.0;
    bool matched = std::any_of(before.begin(), before.end(), [&](const DetectedFace& p) {
      double px = p.x + p.w / 2.0, py = p.y + p.h / 2.0;
      return std::abs(px - fx) < near && std::abs(py - fy) < near &&
             std::abs(static_cast<double>(f.w) - p.w) < 0.2 * std::max(static_cast<double>(p.w), 1.0);
    });
    if (!matched) return true;
  }
  return false;
}

void report(TrackProgress& progress, double share) {
  double voice = progress.voice_millionths ? progress.voice_millionths->load() / 1'000'000.0 : 0.0;
  // Frames count for 85% and voice for 15% of a total that tops out at 90. Half the frames and 0.4
  // of the voice pass give (0.425 + 0.06) × 90 = 43.65. Without a voice counter the highest value
  // is 76.5.
  double percent = (std::min(1.0, share) * 0.85 + voice * 0.15) * 0.9 * 100;
  if (percent - progress.last >= 0.5) {
    progress.last = percent;
    if (progress.sink) progress.sink(percent, "Finding faces…");
  }
}

// The frame read to test the decoder is kept with it, since the stream has already moved past it.
struct ChosenDecoder {
  std::unique_ptr<media::RangeDecoder> decoder;
  media::FrameBuffer first;
};

// Only a short first read moves on to the next attempt, after the failed decoder is stopped and
// finished. An error from starting or reading a decoder ends the search at once.
std::expected<ChosenDecoder, std::string> choose_decoder(const std::filesystem::path& path, double start,
                                                         double duration, const std::vector<DecodeAttempt>& attempts,
                                                         size_t frame_bytes) {
  for (const auto& attempt : attempts) {
    auto dec = media::spawn_range_decoder(path, start, duration, attempt.input_options,
                                          {"-an", "-vf", attempt.filter, "-f", "rawvideo", "-pix_fmt", "rgb24"});
    if (!dec) return std::unexpected(dec.error());
    media::FrameBuffer first(frame_bytes, 0);
    auto n = (*dec)->read_full(first);
    if (!n) {
      (*dec)->stop();
      (*dec)->finish();
      return std::unexpected(n.error());
    }
    if (*n == frame_bytes) {
      log::info(kTarget, "speaker analysis: decoding with " + attempt.label);
      return ChosenDecoder{std::move(*dec), std::move(first)};
    }
    (*dec)->stop();
    (*dec)->finish();
  }
  return std::unexpected(kNoFrames);
}

}  // namespace

std::expected<TrackMap, std::string> track_faces(const std::filesystem::path& path, double start, double duration,
                                                 uint32_t source_width, uint32_t source_height, FaceFinder& finder,
                                                 Ort::Session* matcher, const CancelFlag& cancel,
                                                 TrackProgress& progress) {
  const FrameGeometry g = frame_geometry(source_width, source_height);
  const size_t frame_bytes = static_cast<size_t>(g.width) * g.height * 3;
  perf::PerfConfig config = perf::perf_snapshot();
  std::optional<perf::GpuInfo> adapter = perf::choose_adapter(config);
  const bool quiet = config.level == perf::PerfLevel::Quiet;
  auto attempts = decode_attempts(adapter ? std::optional(adapter->name) : std::nullopt, g,
                                  decoder_threads(perf::system_processors(), config.reserveThreads, quiet));
  auto chosen = choose_decoder(path, start, duration, attempts, frame_bytes);
  if (!chosen) return std::unexpected(chosen.error());
  media::RangeDecoder& decoder = *chosen->decoder;

  // At least 1, so the progress division is defined for an empty range.
  const double expected = std::max(1.0, std::ceil(duration * 8));
  media::FrameChannel frames(4), pool;
  for (int i = 0; i < 6; ++i) pool.send(media::FrameBuffer(frame_bytes, 0));
  // Queued before the reader starts, so the frame already read stays first and the times computed
  // from j stay right.
  frames.send(std::move(chosen->first));
  std::thread reader;
  try {
    reader = std::thread([&] { media::read_frames_from_decoder(pool, frames, decoder); });
  } catch (const std::exception& e) {
    // Starting a thread can throw while the decoder is already running, so it is ended here; there
    // is no reader to join yet.
    decoder.stop();
    decoder.finish();
    return std::unexpected(kNoFrames);
  }

  // Quiet level without an adapter searches every second frame, apart from cuts and the dense
  // spell after a change.
  const bool sparse = quiet && !adapter;
  uint64_t dense_until = 0;
  FaceTracker tracker;
  analysis::CutWatcher cuts;
  TrackMap tracks;
  std::vector<DetectedFace> previous_faces;
  media::FrameBuffer previous;
  bool have_previous = false;
  uint64_t j = 0;
  std::optional<std::string> failure;
  RgbFrame frame;
  frame.width = g.width;
  frame.height = g.height;

  // Exceptions are caught here because leaving the function with the reader still joinable would
  // terminate the program.
  try {
    while (auto buffer = frames.receive()) {
      if (cancel && cancel->load()) {
        failure = kStopped;
        break;
      }
      const double t = start + static_cast<double>(j) * kFrameStep;
      // Compared before the buffer is moved into the frame. A repeated picture keeps the last
      // faces without a search, a cut check or a mouth sample.
      const bool duplicate = have_previous && *buffer == previous;
      bool fresh = false;
      frame.pixels = std::move(*buffer);
      // A new shot ends every track, and its faces are looked for at once:
      // faces of the shot before must not start its tracks.
      const bool cut = !duplicate && cuts.add(analysis::picture_signature(frame.pixels, g.width, g.height));
      if (cut) tracker.end_tracks();
      if (!duplicate && (!sparse || j % 2 == 0 || j < dense_until || cut)) {
        auto found = detect_faces(finder, frame);
        if (!found) {
          failure = found.error();
          break;
        }
        std::vector<DetectedFace> faces;
        for (auto& f : *found)
          if (!(f.w < 12 || f.h < 12)) faces.push_back(f);
        // Must run before the old faces are replaced. A change at frame 10 sets the mark to 26, so
        // frames 11 to 25 are searched too, which is two seconds in all.
        if (faces_changed(previous_faces, faces, g.width)) dense_until = j + 16;
        previous_faces = std::move(faces);
        fresh = true;
      }
      std::vector<Box> boxes;
      for (const auto& f : previous_faces)
        boxes.push_back({f.x / static_cast<double>(g.width), f.y / static_cast<double>(g.height),
                         f.w / static_cast<double>(g.width), f.h / static_cast<double>(g.height)});
      // Frames that were not searched pass the last known faces again, so their tracks still gain
      // a box and do not count as missed.
      std::vector<uint32_t> ids = tracker.update(boxes);
      for (size_t k = 0; k < previous_faces.size(); ++k) {
        const DetectedFace& face = previous_faces[k];
        TrackedFace& track = tracks[ids[k]];
        track.boxes.push_back({t, boxes[k].x, boxes[k].y, boxes[k].w, boxes[k].h, face.score});
        if (!duplicate) {
          std::vector<float> patch = mouth_patch(frame, face);
          // Motion is measured only against the frame directly before. If frame 11 repeats frame
          // 10, the patch held at frame 12 is from 10, so frame 12 just stores its own.
          if (track.mouth_patch && j > 0 && track.mouth_frame == j - 1) {
            size_t n = std::min<size_t>(track.mouth_patch->size(), 160);
            float sum = 0;
            for (size_t i = 0; i < n; ++i) sum += std::abs(patch[i] - (*track.mouth_patch)[i]);
            track.mouth.push_back({t, sum / 160.0f});
          }
          track.mouth_patch = std::move(patch);
          track.mouth_frame = j;
        }
        // Embeddings need faces found in this very picture. The first may be taken at any time,
        // and later ones at least 2 seconds apart, so five of them span 8 seconds or more.
        if (fresh && matcher && track.embeddings.size() < 5 && face.score >= 0.8f && face.w >= 36 &&
            (track.embeddings.empty() || t - track.last_embedding_t >= 2.0)) {
          auto embedding = face_embedding(*matcher, frame, face);
          if (!embedding) {
            failure = embedding.error();
            break;
          }
          track.embeddings.push_back(std::move(*embedding));
          track.last_embedding_t = t;
        }
      }
      // A failed embedding breaks out of the face loop only; this ends the frame loop.
      if (failure) break;
      // One buffer is held back for the duplicate check and recycled a frame later.
      if (have_previous) pool.send(std::move(previous));
      previous = std::move(frame.pixels);
      have_previous = true;
      ++j;
      if (j % 8 == 0) report(progress, static_cast<double>(j) / expected);
    }
  } catch (const std::exception& e) {
    failure = std::string("The face finder stopped unexpectedly (") + e.what() + ").";
  }

  // Release both of the loop's channel ends first, so a reader waiting on
  // either stops; a failed pass also stops FFmpeg, which ends a blocked read.
  frames.close_receiver();
  pool.close_sender();
  if (failure) decoder.stop();
  reader.join();
  // Only after the join, because the reader uses the decoder by reference until it ends.
  decoder.finish();
  if (failure) return std::unexpected(*failure);
  report(progress, 1.0);
  return tracks;
}

// At 8 frames a second this keeps tracks with at least half a second of boxes.
void prune_short_tracks(TrackMap& tracks) {
  std::erase_if(tracks, [](const auto& entry) { return entry.second.boxes.size() <= 3; });
}

}  // namespace kavra::reframe
