#pragma once
// Speaker clustering: which face tracks show the same person (face vectors
// first, then the same place on screen, never two faces seen together for more
// than half a second), whose mouth moves in each second of speech, talk and
// screen time, the speaker order, and the analysis's face tracks and speech
// segments. Pure and deterministic: no files, no events, never fails.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "reframe/record.hpp"
#include "reframe/track_faces.hpp"

namespace kavra::reframe {

struct SpeechSpan {
  double start = 0, end = 0;
  bool operator==(const SpeechSpan&) const = default;
};

struct SpeechPiece {
  double start = 0, end = 0;
  std::optional<uint32_t> cluster;
};

struct SpeakerClusters {
  std::map<uint32_t, uint32_t> cluster_of;  // track id -> cluster key
  std::vector<uint32_t> order;              // speaker id = position + 1
  std::map<uint32_t, double> talk;
  std::map<uint32_t, double> screen;
  std::vector<FaceTrack> face_tracks;
  std::vector<SpeechSegment> speech_segments;
};

// The sum of the vectors over the first one's length, made unit length; none for none.
std::optional<std::vector<float>> mean_embedding(const std::vector<std::vector<float>>& vectors);
// Σ a[k]·b[k] over the common prefix.
float dot(const std::vector<float>& a, const std::vector<float>& b);

std::map<uint32_t, uint32_t> cluster_face_tracks(const TrackMap& tracks);
std::vector<SpeechPiece> attribute_speech(const std::vector<SpeechSpan>& speech, const TrackMap& tracks,
                                          const std::map<uint32_t, uint32_t>& cluster_of);
SpeakerClusters cluster_speakers(const TrackMap& tracks, const std::vector<SpeechSpan>& speech);

}  // namespace kavra::reframe
