#pragma once
// The face-tracking pass: decodes a range at 8 frames a second into small RGB
// frames (one reader thread, a channel of 4 frames, 7 recycled buffers), finds
// faces, links them into tracks and gathers per track its boxes, a
// mouth-motion signal and up to five face embeddings. No track crosses a shot
// change or a black run seen in those frames.
//
// Runs on the analysis job's thread; reads the shared cancel flag once per
// frame and the voice pass's progress counter for the combined percent. The
// decoder is always reaped and the reader joined before it returns.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reframe/onnx.hpp"
#include "reframe/record.hpp"
#include "util/cancel_registry.hpp"

namespace kavra::reframe {

inline constexpr const char* kStopped = "Stopped.";
inline constexpr const char* kNoFrames = "We couldn't read any frames from this video.";

struct MouthSample {
  double t = 0;
  float value = 0;
};

struct TrackedFace {
  std::vector<TrackBox> boxes;
  std::vector<MouthSample> mouth;
  std::vector<std::vector<float>> embeddings;
  uint64_t mouth_frame = 0;
  std::optional<std::vector<float>> mouth_patch;
  double last_embedding_t = 0;
};

using TrackMap = std::map<uint32_t, TrackedFace>;

// The analysis job's progress: whole percents, sent when they rise or the
// stage text changes.
struct ProgressState {
  double last_percent = -1.0;
  std::string last_stage;
  std::function<void(double percent, const std::string& stage)> emit;
};
void step_progress(ProgressState& state, double percent, const std::string& stage);

struct TrackProgress {
  const std::atomic<uint64_t>* voice_millionths = nullptr;
  double last = -1.0;
  std::function<void(double percent, const std::string& stage)> sink;
};

// Decoded frame size for a source: at most 640 wide, both even.
struct FrameGeometry {
  uint32_t width = 0, height = 0;
};
FrameGeometry frame_geometry(uint32_t source_width, uint32_t source_height);

struct DecodeAttempt {
  std::vector<std::string> input_options;
  std::string label;  // "cuda", "vaapi" or "cpu"
  std::string filter;
};
// cuda (an NVIDIA adapter), vaapi (any adapter), cpu, in that order.
std::vector<DecodeAttempt> decode_attempts(const std::optional<std::string>& adapter_name, FrameGeometry geometry,
                                           uint32_t cpu_threads);
// Threads for the processor decoder under the performance settings.
uint32_t decoder_threads(uint32_t processors, uint32_t reserve, bool quiet);

// The 16×10 patch of brightness around the mouth corners (landmarks 4 and 5).
std::vector<float> mouth_patch(const RgbFrame& frame, const DetectedFace& face);

std::expected<TrackMap, std::string> track_faces(const std::filesystem::path& path, double start, double duration,
                                                 uint32_t source_width, uint32_t source_height, FaceFinder& finder,
                                                 Ort::Session* matcher, const CancelFlag& cancel,
                                                 TrackProgress& progress);

// Removes tracks with 3 boxes or fewer.
void prune_short_tracks(TrackMap& tracks);

}  // namespace kavra::reframe
