/*
 * Turns speaker clusters into the Speaker list and has FFmpeg cut one picture for each speaker
 * with a face box. The highest-valued box gives both the moment to seek to and the square to crop.
 * Each picture is a separate FFmpeg run, one after another, and a failed run costs that speaker
 * the picture but not the record. The picture folder must exist beforehand, since it is not
 * created here.
 */
#include "reframe/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "media/ffmpeg_tool.hpp"
#include "util/atomic_write.hpp"
#include "util/subprocess.hpp"

namespace kavra::reframe {

namespace fs = std::filesystem;

fs::path speaker_picture_dir(const fs::path& cache, const std::string& analysis_id) { return cache / analysis_id; }

PictureCrop picture_crop(const TrackBox& b, uint32_t width, uint32_t height) {
  const double W = width, H = height;
  double m = std::max(b.w * W, b.h * H) * 1.8;
  double side = std::min(m, std::min(W, H));
  side = std::max(side, 16.0);
  uint32_t S = static_cast<uint32_t>(side) & ~1u;
  double cx = b.x + b.w / 2, cy = b.y + b.h / 2;
  double X = std::min(W - S, std::max(cx * W - S / 2.0, 0.0));
  double Y = std::min(H - S, std::max(cy * H - S / 2.0, 0.0));
  // W - S or H - S is negative when the 16 pixel floor exceeds the frame; a negative double must
  // not reach the unsigned cast.
  return {S, static_cast<uint32_t>(std::max(X, 0.0)), static_cast<uint32_t>(std::max(Y, 0.0))};
}

// The pointer points into the given tracks and lives no longer than they do; it is null when the
// speaker has no box.
const TrackBox* speaker_picture_box(const std::vector<FaceTrack>& tracks, uint32_t speaker_id) {
  const TrackBox* best = nullptr;
  double best_value = 0;
  for (const auto& track : tracks) {
    if (track.speakerId != speaker_id) continue;
    for (const auto& b : track.boxes) {
      double value = static_cast<double>(b.score) * std::max(b.w, 0.0) * std::max(b.h, 0.0);
      if (!best || std::strong_order(value, best_value) != std::strong_ordering::less) {
        best = &b;
        best_value = value;
      }
    }
  }
  return best;
}

std::vector<std::string> picture_args(const fs::path& source, const TrackBox& box, uint32_t width, uint32_t height,
                                      const fs::path& out) {
  PictureCrop c = picture_crop(box, width, height);
  std::string filter = "crop=" + std::to_string(c.side) + ":" + std::to_string(c.side) + ":" + std::to_string(c.x) +
                       ":" + std::to_string(c.y) + ",scale=160:160";
  // With -ss before -i, FFmpeg seeks in the input instead of decoding everything up to that time.
  return {"-hide_banner", "-loglevel", "error", "-y", "-ss", media::format_seconds(box.t), "-i",
          media::media_path_arg(source), "-frames:v", "1", "-an", "-vf", filter, "-q:v", "4", out.string()};
}

std::vector<Speaker> save_speaker_pictures(const fs::path& source, uint32_t width, uint32_t height,
                                           const fs::path& folder, const SpeakerClusters& clusters,
                                           const TrackMap& tracks) {
  std::vector<Speaker> speakers;
  for (size_t i = 0; i < clusters.order.size(); ++i) {
    // Two numberings meet here: talk and cluster_of use the cluster key, while face_tracks already
    // carries the final speaker number, which is the position in order plus 1.
    const uint32_t key = clusters.order[i];
    Speaker s;
    s.id = static_cast<uint32_t>(i + 1);
    s.label = "Speaker " + std::to_string(s.id);
    if (const TrackBox* box = speaker_picture_box(clusters.face_tracks, s.id)) {
      fs::path out = folder / ("speaker-" + std::to_string(s.id) + ".jpg");
      // Made under a name of its own and renamed, so the picture is always whole.
      fs::path part = folder / ("speaker-" + std::to_string(s.id) + unique_temp_suffix(".part.jpg"));
      SubprocessOptions cmd = media::ffmpeg_command("ffmpeg");
      auto args = picture_args(source, *box, width, height, part);
      cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
      cmd.timeout = media::media_time_limit();
      auto run = run_subprocess(std::move(cmd));
      std::error_code ec;
      if (run && run->ok()) fs::rename(part, out, ec);
      // The path is set after both the run and the rename succeed; otherwise the partial file is
      // removed.
      if (run && run->ok() && !ec) s.thumbnailPath = out.string();
      else fs::remove(part, ec);
    }
    auto talk = clusters.talk.find(key);
    s.talkTimeSec = round_tenths(talk == clusters.talk.end() ? 0.0 : talk->second);
    std::vector<std::vector<float>> vectors;
    for (const auto& [id, face] : tracks) {
      auto c = clusters.cluster_of.find(id);
      if (c == clusters.cluster_of.end() || c->second != key) continue;
      // One mean per track first, then a mean of those, so a long track weighs no more than a
      // short one.
      if (auto v = mean_embedding(face.embeddings)) vectors.push_back(std::move(*v));
    }
    s.embedding = mean_embedding(vectors);
    speakers.push_back(std::move(s));
  }
  return speakers;
}

}  // namespace kavra::reframe
