#pragma once
// Speaker pictures and records: one 160×160 JPEG per speaker, cut by FFmpeg
// around the speaker's best-seen face, and the Speaker list in speaker order.
// A picture that cannot be made leaves its path null; this never fails.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "reframe/cluster.hpp"

namespace kavra::reframe {

// The picture folder of an analysis: the cache folder joined with its id.
std::filesystem::path speaker_picture_dir(const std::filesystem::path& cache, const std::string& analysis_id);

// The square around a box of the source picture, in whole source pixels.
struct PictureCrop {
  uint32_t side = 0, x = 0, y = 0;
};
PictureCrop picture_crop(const TrackBox& box, uint32_t width, uint32_t height);
// The box with the largest score × area among the speaker's face tracks (the later one on ties).
const TrackBox* speaker_picture_box(const std::vector<FaceTrack>& tracks, uint32_t speaker_id);
// The FFmpeg arguments (after the program) for one picture.
std::vector<std::string> picture_args(const std::filesystem::path& source, const TrackBox& box, uint32_t width,
                                      uint32_t height, const std::filesystem::path& out);

std::vector<Speaker> save_speaker_pictures(const std::filesystem::path& source, uint32_t width, uint32_t height,
                                           const std::filesystem::path& folder, const SpeakerClusters& clusters,
                                           const TrackMap& tracks);

}  // namespace kavra::reframe
