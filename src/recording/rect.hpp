#pragma once
// The geometry every piece of recording shares: a rectangle in physical screen
// pixels, the primary monitor, and the area a recording really captures.
#include <cstdint>
#include <expected>
#include <string>

#include "util/json.hpp"

namespace kavra::recording {

struct Rect {
  int32_t x = 0, y = 0;
  uint32_t w = 0, h = 0;
};

// {"x","y","w","h"} (all four; the first missing one is named) or [x, y, w, h].
// A key given twice is refused by the command's argument reader.
std::expected<Rect, std::string> rect_from_json(const Json& value);
Json rect_to_json(const Rect& rect);

struct Monitor {
  Rect rect{0, 0, 1920, 1080};
  double scale = 1.0;  // physical pixels per logical pixel
};

// The wanted area cut to the monitor: never outside it, at least 2 x 2, even
// width and height. Worked in 64-bit so no edge case overflows, and a monitor
// under 2 px gives 2 x 2 at its origin.
Rect clamp_area_to_monitor(const Rect& area, const Monitor& monitor);

}  // namespace kavra::recording
