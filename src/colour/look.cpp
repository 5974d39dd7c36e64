/*
 * Writes the four colour controls as JSON and provides the rounding that keeps such values on
 * whole hundredths.
 */
#include "colour/look.hpp"

#include <cmath>

namespace kavra::colour {

Json look_params_to_json(const LookParams& look) {
  Json j = Json::object();
  j["brightness"] = look.brightness;
  j["contrast"] = look.contrast;
  j["saturation"] = look.saturation;
  j["temperature"] = look.temperature;
  return j;
}

double round_hundredths(double v) { return std::round(v * 100) / 100; }

}  // namespace kavra::colour
