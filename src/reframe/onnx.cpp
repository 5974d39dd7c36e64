/*
 * Turns pictures and sound into face boxes with landmarks, one comparable vector per face, and a
 * speech probability per window. For a frame, detect_faces picks the input size, fills the tensor,
 * runs the session and hands the named outputs to decode_faces, which uses the same scale to
 * return to frame pixels. The landmarks then steer aligned_face_crop, whose crop face_embedding
 * runs through the matcher. Speech windows must come in order, since both voice finders carry
 * state from one call to the next.
 */
#include "reframe/onnx.hpp"

#include <algorithm>
#include <cmath>

#include "ai/onnx_session.hpp"

namespace kavra::reframe {

namespace {

std::vector<int64_t> first_input_shape(Ort::Session& session) {
  return session.GetInputTypeInfo(0).GetTensorTypeAndShapeInfo().GetShape();
}

std::string first_input_name(Ort::Session& session) {
  Ort::AllocatorWithDefaultOptions alloc;
  return session.GetInputNameAllocated(0, alloc).get();
}

std::vector<std::string> output_names(Ort::Session& session) {
  Ort::AllocatorWithDefaultOptions alloc;
  std::vector<std::string> names;
  for (size_t i = 0; i < session.GetOutputCount(); ++i) names.emplace_back(session.GetOutputNameAllocated(i, alloc).get());
  return names;
}

std::vector<float> tensor_floats(const Ort::Value& value) {
  auto info = value.GetTensorTypeAndShapeInfo();
  if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
    throw Ort::Exception("an output is not made of 32-bit floats", ORT_INVALID_ARGUMENT);
  const float* data = value.GetTensorData<float>();
  return std::vector<float>(data, data + info.GetElementCount());
}

Ort::MemoryInfo cpu_memory() { return Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault); }

uint32_t round_up_32(uint32_t v) { return (v + 31) / 32 * 32; }

}  // namespace

std::expected<FaceFinder, std::string> make_face_finder(Ort::Session session, float score_threshold,
                                                        float overlap_threshold) {
  FaceFinder finder;
  try {
    if (session.GetInputCount() < 1) return std::unexpected(kBrokenFaceFinder);
    auto shape = first_input_shape(session);
    // The shape is batch, channels, height, width. A size the model leaves open comes as -1, so
    // fixed_size stays empty and each frame picks its own input size.
    if (shape.size() >= 4 && shape[2] > 0 && shape[3] > 0) {
      // A fixed input narrower than 32 has no column at the coarsest stride.
      if (shape[3] < 32 || shape[2] > UINT32_MAX || shape[3] > UINT32_MAX) return std::unexpected(kBrokenFaceFinder);
      finder.fixed_size = std::pair{static_cast<uint32_t>(shape[3]), static_cast<uint32_t>(shape[2])};
    }
  } catch (const Ort::Exception& e) {
    return std::unexpected(ai::ai_run_error(e.what()));
  }
  finder.session = std::move(session);
  finder.score_threshold = score_threshold;
  finder.overlap_threshold = overlap_threshold;
  return finder;
}

FinderInput finder_input_size(const std::optional<std::pair<uint32_t, uint32_t>>& fixed, uint32_t frame_width,
                              uint32_t frame_height) {
  FinderInput in;
  if (fixed) {
    in.width = fixed->first;
    in.height = fixed->second;
  } else {
    in.width = round_up_32(frame_width);
    in.height = round_up_32(frame_height);
  }
  // The smaller ratio lets the whole frame fit: 1920 × 1080 into a fixed 640 × 640 gives
  // min(0.333, 0.593) = 0.333, a 640 × 360 picture. An open size was rounded up to a multiple of
  // 32, so for a non-empty frame both ratios are at least 1 and the cap leaves it unscaled.
  float s = std::min(static_cast<float>(in.width) / static_cast<float>(std::max(frame_width, 1u)),
                     static_cast<float>(in.height) / static_cast<float>(std::max(frame_height, 1u)));
  in.scale = std::min(s, 1.0f);
  return in;
}

std::vector<float> finder_input_tensor(const RgbFrame& frame, const FinderInput& in) {
  const size_t plane = static_cast<size_t>(in.width) * in.height;
  std::vector<float> tensor(plane * 3, 0.0f);
  const float s = in.scale;
  uint32_t sw = std::min(in.width, static_cast<uint32_t>(std::floor(frame.width * s)));
  uint32_t sh = std::min(in.height, static_cast<uint32_t>(std::floor(frame.height * s)));
  for (uint32_t r = 0; r < sh; ++r) {
    for (uint32_t i = 0; i < sw; ++i) {
      size_t at = static_cast<size_t>(r) * in.width + i;
      if (s == 1.0f) {
        const uint8_t* px = &frame.pixels[(static_cast<size_t>(r) * frame.width + i) * 3];
        tensor[at] = px[2];
        tensor[plane + at] = px[1];
        tensor[2 * plane + at] = px[0];
      } else {
        // sample_bilinear for the three channels at once: the weights are shared.
        const int64_t w = frame.width, h = frame.height;
        // Goes back from input to frame pixels: at scale 0.5, column 100 reads frame column 200.
        // The clamps here and on x1 and y1 keep the four neighbours inside the frame at the right
        // and bottom edges.
        double x = std::clamp(i / static_cast<double>(s), 0.0, static_cast<double>(w - 1));
        double y = std::clamp(r / static_cast<double>(s), 0.0, static_cast<double>(h - 1));
        int64_t x0 = static_cast<int64_t>(x), y0 = static_cast<int64_t>(y);
        int64_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        double fx = x - x0, fy = y - y0;
        const uint8_t *a = &frame.pixels[(y0 * w + x0) * 3], *b = &frame.pixels[(y0 * w + x1) * 3];
        const uint8_t *c = &frame.pixels[(y1 * w + x0) * 3], *d = &frame.pixels[(y1 * w + x1) * 3];
        for (int ch = 0; ch < 3; ++ch)
          tensor[(2 - ch) * plane + at] = static_cast<float>((1 - fy) * (a[ch] * (1 - fx) + b[ch] * fx) +
                                                             fy * (c[ch] * (1 - fx) + d[ch] * fx));
      }
    }
  }
  return tensor;
}

std::expected<const std::vector<float>*, std::string> finder_output(const FinderOutputs& outputs,
                                                                    std::string_view prefix, int stride) {
  std::string name = std::string(prefix) + "_" + std::to_string(stride);
  auto it = outputs.find(name);
  if (it == outputs.end()) return std::unexpected("The face finder AI pack is missing output " + name + ".");
  return &it->second;
}

float face_iou(const DetectedFace& a, const DetectedFace& b) {
  float iw = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  float ih = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  // Needed before the product, since two negative sides would multiply to a positive area. Two 10
  // × 10 boxes 5 apart sideways give 50 / 150 = 0.33.
  if (iw <= 0 || ih <= 0) return 0;
  float inter = iw * ih;
  return inter / (a.w * a.h + b.w * b.h - inter);
}

std::expected<std::vector<DetectedFace>, std::string> decode_faces(const FinderOutputs& outputs,
                                                                   const FinderInput& input, float score_threshold,
                                                                   float overlap_threshold) {
  std::vector<DetectedFace> found;
  const float s = input.scale;
  for (int stride : {8, 16, 32}) {
    const std::vector<float>* parts[4];
    const char* prefixes[] = {"cls", "obj", "bbox", "kps"};
    for (int k = 0; k < 4; ++k) {
      auto out = finder_output(outputs, prefixes[k], stride);
      if (!out) return std::unexpected(out.error());
      parts[k] = *out;
    }
    const auto &cls = *parts[0], &obj = *parts[1], &bbox = *parts[2], &kps = *parts[3];
    const uint32_t columns = input.width / stride;
    const size_t anchors = std::min(cls.size(), obj.size());
    // Each cell reads 4 box and 10 landmark numbers, so short outputs are refused before indexing;
    // zero columns would divide by zero below.
    if (columns == 0 || bbox.size() < anchors * 4 || kps.size() < anchors * 10)
      return std::unexpected(kBrokenFaceFinder);
    for (size_t i = 0; i < anchors; ++i) {
      // The geometric mean of the two scores: 0.9 and 0.4 give 0.6, which misses a threshold of
      // 0.7.
      float score = std::sqrt(std::clamp(cls[i], 0.0f, 1.0f) * std::clamp(obj[i], 0.0f, 1.0f));
      if (!(score >= score_threshold)) continue;
      // Cells run row by row. With input width 640 and stride 8 there are 80 columns, so cell 165
      // is column 5, row 2. With b = {0.5, 0.5, 0, 0} its centre is (44, 20) and its size 8 × 8;
      // at scale 0.5 the box in the frame is x 80, y 32, 16 × 16.
      float col = static_cast<float>(i % columns), row = static_cast<float>(i / columns);
      const float* b = &bbox[4 * i];
      const float* k = &kps[10 * i];
      float cx = (b[0] + col) * stride, cy = (b[1] + row) * stride;
      float w = std::exp(b[2]) * stride, h = std::exp(b[3]) * stride;
      DetectedFace face;
      face.x = (cx - w / 2) / s;
      face.y = (cy - h / 2) / s;
      face.w = w / s;
      face.h = h / s;
      face.score = score;
      for (int j = 0; j < 5; ++j)
        face.landmarks[j] = {(k[2 * j] + col) * stride / s, (k[2 * j + 1] + row) * stride / s};
      found.push_back(face);
    }
  }
  // The strongest face must come first, because the pass below keeps a face unless it overlaps one
  // already kept. The stable sort leaves equal scores in stride and cell order, so the result is
  // repeatable.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  std::vector<DetectedFace> kept;
  for (const auto& face : found) {
    bool suppressed = std::any_of(kept.begin(), kept.end(),
                                  [&](const DetectedFace& k) { return face_iou(face, k) > overlap_threshold; });
    if (!suppressed) kept.push_back(face);
  }
  return kept;
}

std::expected<std::vector<DetectedFace>, std::string> detect_faces(FaceFinder& finder, const RgbFrame& frame) {
  FinderInput in = finder_input_size(finder.fixed_size, frame.width, frame.height);
  std::vector<float> tensor = finder_input_tensor(frame, in);
  FinderOutputs outputs;
  try {
    std::string input_name = first_input_name(finder.session);
    std::vector<std::string> names = output_names(finder.session);
    std::vector<const char*> out_names;
    for (auto& n : names) out_names.push_back(n.c_str());
    int64_t shape[] = {1, 3, in.height, in.width};
    auto memory = cpu_memory();
    // The tensor uses the vector's memory without copying, so tensor, like names and input_name
    // behind the C strings, must stay alive and unchanged until Run returns.
    Ort::Value value = Ort::Value::CreateTensor<float>(memory, tensor.data(), tensor.size(), shape, 4);
    const char* in_names[] = {input_name.c_str()};
    auto results = finder.session.Run(Ort::RunOptions{nullptr}, in_names, &value, 1, out_names.data(), out_names.size());
    for (size_t i = 0; i < results.size(); ++i) outputs[names[i]] = tensor_floats(results[i]);
  } catch (const Ort::Exception& e) {
    return std::unexpected(ai::ai_run_error(e.what()));
  }
  return decode_faces(outputs, in, finder.score_threshold, finder.overlap_threshold);
}

// ---- face matcher ----

namespace {
constexpr float kTemplate[5][2] = {
    {38.2946f, 51.6963f}, {73.5318f, 51.5014f}, {56.0252f, 71.7366f}, {41.5493f, 92.3655f}, {70.7299f, 92.2041f}};
// The mean of the five points above, so it must change with them: the x values add up to 280.1308,
// and a fifth of that is 56.02616.
constexpr double kTemplateCx = 56.02616, kTemplateCy = 71.90078;
}  // namespace

// Finds the least-squares rotation, scale and shift that take the landmarks to kTemplate, then
// runs them backwards: each crop pixel looks up its place in the frame, so the crop has no holes.
std::vector<float> aligned_face_crop(const RgbFrame& frame, const DetectedFace& face) {
  double mx = 0, my = 0;
  for (const auto& p : face.landmarks) {
    mx += p.x;
    my += p.y;
  }
  mx /= 5;
  my /= 5;
  double S = 0, an = 0, bn = 0;
  for (int k = 0; k < 5; ++k) {
    double sx = face.landmarks[k].x - mx, sy = face.landmarks[k].y - my;
    double u = kTemplate[k][0] - kTemplateCx, v = kTemplate[k][1] - kTemplateCy;
    S += sx * sx + sy * sy;
    an += sx * u + sy * v;
    bn += sx * v - sy * u;
  }
  // Landmarks that all coincide give S = 0. The floors here and on K prevent a division by zero,
  // and each crop pixel then samples the landmark mean.
  S = std::max(S, 0.000001);
  double a = an / S, b = bn / S;
  double K = std::max(a * a + b * b, 0.000000001);
  constexpr size_t kSide = 112, kPlane = kSide * kSide;
  std::vector<float> crop(3 * kPlane);
  for (size_t i = 0; i < kSide; ++i)
    for (size_t j = 0; j < kSide; ++j) {
      double u = j - kTemplateCx, v = i - kTemplateCy;
      // The inverse of (a·x - b·y, b·x + a·y). For an upright face twice the template's size, a =
      // 0.5, b = 0 and K = 0.25, so a crop pixel 10 right of the centre reads 10 · 0.5 / 0.25 = 20
      // frame pixels right of the landmark mean.
      double x = mx + (a * u + b * v) / K, y = my + (a * v - b * u) / K;
      for (int c = 0; c < 3; ++c) crop[c * kPlane + i * kSide + j] = sample_bilinear(frame, x, y, c);
    }
  return crop;
}

// At unit length the dot product of two vectors is the cosine of their angle. An all-zero vector
// stays zero instead of dividing by zero.
void normalise(std::vector<float>& v) {
  float sum = 0;
  for (float x : v) sum += x * x;
  float n = std::max(std::sqrt(sum), 1e-9f);
  for (float& x : v) x /= n;
}

std::expected<std::vector<float>, std::string> face_embedding(Ort::Session& matcher, const RgbFrame& frame,
                                                              const DetectedFace& face) {
  std::vector<float> crop = aligned_face_crop(frame, face);
  std::vector<float> out;
  try {
    std::string input_name = first_input_name(matcher);
    std::vector<std::string> names = output_names(matcher);
    if (names.empty()) throw Ort::Exception("the model has no output", ORT_INVALID_GRAPH);
    const char* out_name = names[0].c_str();
    int64_t shape[] = {1, 3, 112, 112};
    auto memory = cpu_memory();
    Ort::Value value = Ort::Value::CreateTensor<float>(memory, crop.data(), crop.size(), shape, 4);
    const char* in_names[] = {input_name.c_str()};
    auto results = matcher.Run(Ort::RunOptions{nullptr}, in_names, &value, 1, &out_name, 1);
    out = tensor_floats(results[0]);
  } catch (const Ort::Exception& e) {
    return std::unexpected(ai::ai_run_error(e.what()));
  }
  normalise(out);
  return out;
}

// ---- voice finders ----

std::expected<float, std::string> SileroVoiceFinder::speech_probability(std::span<const float> samples) {
  constexpr size_t kContext = 64, kInput = 576;
  std::vector<float> input(kInput, 0.0f);
  std::copy(context_.begin(), context_.end(), input.begin());
  // The input is the last 64 samples of the previous call followed by 512 new ones. A shorter
  // window is filled up with zeros and a longer one is cut.
  std::copy_n(samples.begin(), std::min(samples.size(), kInput - kContext), input.begin() + kContext);
  // Saved before the model runs, so the context moves on even when the call fails; state_ changes
  // only after a successful run.
  std::copy(input.end() - kContext, input.end(), context_.begin());
  try {
    if (!outputs_checked_) {
      auto names = output_names(session_);
      outputs_ok_ = std::find(names.begin(), names.end(), "output") != names.end() &&
                    std::find(names.begin(), names.end(), "stateN") != names.end();
      outputs_checked_ = true;
    }
    // A pack without these outputs is not a voice finder at all.
    if (!outputs_ok_) return std::unexpected(kVoiceFinderBroke);
    auto memory = cpu_memory();
    int64_t rate = 16000;
    int64_t input_shape[] = {1, static_cast<int64_t>(kInput)};
    int64_t state_shape[] = {2, 1, 128};
    Ort::Value values[] = {
        Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), input_shape, 2),
        Ort::Value::CreateTensor<float>(memory, state_.data(), state_.size(), state_shape, 3),
        Ort::Value::CreateTensor<int64_t>(memory, &rate, 1, nullptr, 0),
    };
    const char* in_names[] = {"input", "state", "sr"};
    const char* out_names[] = {"output", "stateN"};
    auto results = session_.Run(Ort::RunOptions{nullptr}, in_names, values, 3, out_names, 2);
    std::vector<float> probability = tensor_floats(results[0]);
    if (probability.empty()) return std::unexpected(kVoiceFinderBroke);
    std::vector<float> next = tensor_floats(results[1]);
    std::copy_n(next.begin(), std::min(next.size(), state_.size()), state_.begin());
    return probability[0];
  } catch (const Ort::Exception& e) {
    return std::unexpected(ai::ai_run_error(e.what()));
  }
}

// Compares loudness with a running noise floor: up to twice the floor gives 0, four times gives
// 0.5, and six times or more gives 1.
std::expected<float, std::string> EnergyVoiceFinder::speech_probability(std::span<const float> samples) {
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  float rms = static_cast<float>(std::sqrt(sum / static_cast<double>(samples.empty() ? 1 : samples.size())));
  // The floor drops at once to a quieter window but rises only 0.1 % per window, so a short
  // stretch of speech hardly lifts it. The minimum of 0.0001 keeps digital silence from making the
  // divisor zero.
  if (rms < floor_) floor_ = std::max(rms, 0.0001f);
  else floor_ *= 1.001f;
  return std::clamp(rms / (4 * floor_) - 0.5f, 0.0f, 1.0f);
}

}  // namespace kavra::reframe
