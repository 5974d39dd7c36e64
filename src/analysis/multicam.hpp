#pragma once
// Multicam loudness on one time grid (ten steps a second) from each angle's
// cached waveform peaks, and the camera switches chosen from it. An angle's
// media time is the common time plus its `offset`. Blocking; any thread.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace kavra::analysis {

inline constexpr const char* kRangeTooLong = "Pick a shorter part of the episode.";
inline constexpr double kLongestMulticamRange = 24 * 3600.0;

struct AngleIn {
  std::string path;
  double offset = 0;
  double durationSec = 0;
};
std::expected<std::vector<AngleIn>, std::string> read_angles(const Json& value);

struct FaceSample {
  double t = 0;
  double value = 0;
};
// One list per angle; none or null: no faces.
std::expected<std::vector<std::vector<FaceSample>>, std::string> read_faces(const Json& value);

struct CameraSwitch {
  double t = 0;
  size_t angle = 0;
};

// max(0, ceil((end − start) × 10)).
size_t step_count(double start, double end);

// One raw step-energy list per angle. Sentences: those of waveform_peaks.
std::expected<std::vector<std::vector<float>>, std::string> angle_step_energy(const std::filesystem::path& folder,
                                                                              const std::vector<AngleIn>& angles,
                                                                              double start, double end);
// Seven-step moving average divided by the curve's own 0.9 quantile.
std::vector<std::vector<float>> angle_levels(const std::vector<std::vector<float>>& raw);

struct PickContext {
  double start = 0;
  const std::vector<std::vector<float>>* levels = nullptr;
  const std::vector<std::vector<FaceSample>>* faces = nullptr;
};
// The clearly loudest angle at step k (faces decide close calls), or none.
std::optional<size_t> pick_angle_at(const PickContext& context, size_t step);
// The switch list from level curves: held at least 0.4 s, at least 1.6 s apart.
std::vector<CameraSwitch> switches_from_levels(const std::vector<std::vector<float>>& levels,
                                               const std::vector<std::vector<FaceSample>>& faces, double start);

std::expected<std::vector<CameraSwitch>, std::string> choose_switches(
    const std::filesystem::path& folder, const std::vector<AngleIn>& angles, double start, double end,
    const std::vector<std::vector<FaceSample>>& faces);

}  // namespace kavra::analysis
