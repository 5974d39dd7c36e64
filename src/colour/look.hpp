#pragma once
// LookParams: the four basic colour controls that the LUT import's rough
// translation and the automatic colour both answer. Each lies in -1..1 and is
// a multiple of 0.01.
#include "util/json.hpp"

namespace kavra::colour {

struct LookParams {
  double brightness = 0;   // lift (+) or darken (-)
  double contrast = 0;     // more (+) or less (-)
  double saturation = 0;   // more (+) or less (-) colour
  double temperature = 0;  // warmer (+) or cooler (-)
};

// Keys in the order above.
Json look_params_to_json(const LookParams& look);

// round(v * 100) / 100, halves away from zero.
double round_hundredths(double v);

}  // namespace kavra::colour
