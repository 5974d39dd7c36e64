#pragma once
// The speaker analysis's three models on ONNX Runtime: the face finder
// (YuNet), the face matcher (SFace) and the voice finder (Silero VAD, with a
// loudness-only stand-in when that pack is missing).
//
// A finder or matcher owns its session; one thread uses it at a time. Every
// engine failure comes back as ai_run_error's sentence, never as an exception.
#include <array>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "media/readers.hpp"

namespace kavra::reframe {

// RGB24, rows top to bottom, no padding; channel 0 is red.
using RgbFrame = media::RgbFrame;

using media::sample_bilinear;

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// In frame pixels; the box is not clipped to the frame. Landmarks: right eye,
// left eye, nose tip, right mouth corner, left mouth corner.
struct DetectedFace {
  std::array<Point, 5> landmarks{};
  float x = 0, y = 0, w = 0, h = 0;
  float score = 0;
};

struct FaceFinder {
  std::optional<std::pair<uint32_t, uint32_t>> fixed_size;  // (width, height) of a fixed model input
  Ort::Session session{nullptr};
  float score_threshold = 0.7f;
  float overlap_threshold = 0.3f;
};

inline constexpr const char* kBrokenFaceFinder = "The face finder AI pack doesn't work. Download it again.";

// A finder over a loaded session; refuses a fixed input narrower than 32 pixels.
std::expected<FaceFinder, std::string> make_face_finder(Ort::Session session, float score_threshold,
                                                        float overlap_threshold);

// The model input for a frame: its size and the scale s (at most 1).
struct FinderInput {
  uint32_t width = 0, height = 0;
  float scale = 1;
};
FinderInput finder_input_size(const std::optional<std::pair<uint32_t, uint32_t>>& fixed, uint32_t frame_width,
                              uint32_t frame_height);
// The input tensor's values: planes B, G, R of input height × width, the
// scaled frame in the top-left corner, zeros elsewhere.
std::vector<float> finder_input_tensor(const RgbFrame& frame, const FinderInput& input);

// The model's outputs by name.
using FinderOutputs = std::map<std::string, std::vector<float>>;
// "{prefix}_{stride}", or "The face finder AI pack is missing output {name}."
std::expected<const std::vector<float>*, std::string> finder_output(const FinderOutputs& outputs,
                                                                    std::string_view prefix, int stride);
// Faces from the outputs (strides 8, 16, 32), in frame pixels, after
// suppression, strongest first.
std::expected<std::vector<DetectedFace>, std::string> decode_faces(const FinderOutputs& outputs,
                                                                   const FinderInput& input, float score_threshold,
                                                                   float overlap_threshold);
float face_iou(const DetectedFace& a, const DetectedFace& b);

std::expected<std::vector<DetectedFace>, std::string> detect_faces(FaceFinder& finder, const RgbFrame& frame);

// ---- face matcher ----
// The 112×112 aligned crop (planes R, G, B) the matcher reads.
std::vector<float> aligned_face_crop(const RgbFrame& frame, const DetectedFace& face);
// Divides by the length (at least 1e-9).
void normalise(std::vector<float>& v);
// A unit-length vector for the face.
std::expected<std::vector<float>, std::string> face_embedding(Ort::Session& matcher, const RgbFrame& frame,
                                                              const DetectedFace& face);

// ---- voice finders ----
inline constexpr const char* kVoiceFinderBroke = "The voice finder stopped unexpectedly.";

class VoiceFinder {
 public:
  virtual ~VoiceFinder() = default;
  virtual size_t window_len() const { return 512; }
  // One window of samples in -1..1 → probability of speech 0..1.
  virtual std::expected<float, std::string> speech_probability(std::span<const float> samples) = 0;
};

class SileroVoiceFinder : public VoiceFinder {
 public:
  explicit SileroVoiceFinder(Ort::Session session) : session_(std::move(session)) {}
  std::expected<float, std::string> speech_probability(std::span<const float> samples) override;

 private:
  Ort::Session session_;
  std::vector<float> state_ = std::vector<float>(256, 0.0f);
  std::vector<float> context_ = std::vector<float>(64, 0.0f);
  bool outputs_checked_ = false, outputs_ok_ = false;
};

class EnergyVoiceFinder : public VoiceFinder {
 public:
  std::expected<float, std::string> speech_probability(std::span<const float> samples) override;
  float floor() const { return floor_; }

 private:
  float floor_ = 0.001f;
};

}  // namespace kavra::reframe
