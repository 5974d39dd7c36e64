/*
 * Reads and writes rectangles as JSON and fits a wanted area to the monitor. The reader copies
 * either accepted shape into the same four slots, then converts them in order, so the first bad
 * value is the one reported. The clamp fixes the top left corner first and works out the right and
 * bottom edges from it.
 */
#include "recording/rect.hpp"

#include <algorithm>

namespace kavra::recording {

namespace jr = json_read;

std::expected<Rect, std::string> rect_from_json(const Json& value) {
  Json fields[4];
  if (value.is_array()) {
    if (value.size() != 4)
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected 4 numbers");
    for (size_t i = 0; i < 4; ++i) fields[i] = value[i];
  } else if (value.is_object()) {
    const char* keys[4] = {"x", "y", "w", "h"};
    for (size_t i = 0; i < 4; ++i) {
      auto it = value.find(keys[i]);
      if (it == value.end()) return std::unexpected(jr::missing_field(keys[i]));
      fields[i] = *it;
    }
  } else {
    return std::unexpected(jr::invalid_type(value, "struct Rect"));
  }
  auto x = jr::as_i32(fields[0]);
  if (!x) return std::unexpected(x.error());
  auto y = jr::as_i32(fields[1]);
  if (!y) return std::unexpected(y.error());
  auto w = jr::as_u32(fields[2]);
  if (!w) return std::unexpected(w.error());
  auto h = jr::as_u32(fields[3]);
  if (!h) return std::unexpected(h.error());
  return Rect{*x, *y, *w, *h};
}

Json rect_to_json(const Rect& rect) { return {{"x", rect.x}, {"y", rect.y}, {"w", rect.w}, {"h", rect.h}}; }

Rect clamp_area_to_monitor(const Rect& area, const Monitor& monitor) {
  const int64_t mx = monitor.rect.x, my = monitor.rect.y;
  const int64_t mw = std::max<int64_t>(monitor.rect.w, 2), mh = std::max<int64_t>(monitor.rect.h, 2);
  // Stopping 2 px short of the far edge leaves room for the smallest area and keeps the bounds of
  // the next two clamps in order.
  const int64_t x = std::clamp<int64_t>(area.x, mx, mx + mw - 2);
  const int64_t y = std::clamp<int64_t>(area.y, my, my + mh - 2);
  // On a 1920 px wide monitor at 0, an area at x -10 and 101 wide starts at 0, ends at 91 and is
  // rounded down to 90.
  const int64_t right = std::clamp<int64_t>(int64_t{area.x} + area.w, x + 2, mx + mw);
  const int64_t bottom = std::clamp<int64_t>(int64_t{area.y} + area.h, y + 2, my + mh);
  return Rect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<uint32_t>((right - x) / 2 * 2),
              static_cast<uint32_t>((bottom - y) / 2 * 2)};
}

}  // namespace kavra::recording
