/*
 * Finds the primary monitor through the shell or XRandR, by giving both answers the same JSON
 * shape and reading them back in one place. An answer that can't be read becomes the default
 * Monitor, so callers have no error value to check. Without a shell, the XRandR answer is built
 * and parsed in the same call.
 */
#include "recording/monitor.hpp"

#include "recording/x11.hpp"
#include "shell/shell.hpp"

namespace kavra::recording {

Monitor monitor_from_json(const Json& answer) {
  Monitor m;
  try {
    if (!answer.is_object()) return m;
    const Json& size = answer.at("size");
    const Json& position = answer.at("position");
    int64_t w = size.at("width").get<int64_t>(), h = size.at("height").get<int64_t>();
    if (w <= 0 || h <= 0 || w > UINT32_MAX || h > UINT32_MAX) return m;
    m.rect = Rect{position.at("x").get<int32_t>(), position.at("y").get<int32_t>(), static_cast<uint32_t>(w),
                  static_cast<uint32_t>(h)};
    double scale = answer.value("scaleFactor", 1.0);
    m.scale = scale > 0 ? scale : 1.0;
  } catch (...) {
    // A scaleFactor of the wrong type throws after the rect is set; a fresh Monitor drops that
    // half-read answer.
    return Monitor{};
  }
  return m;
}

Json xrandr_primary_monitor_json() {
  x11::XConnection x;
  auto r = x11::primary_output_rect(x);
  if (!r) return Json();
  return {{"name", "Monitor"},
          {"size", {{"width", r->w}, {"height", r->h}}},
          {"position", {{"x", r->x}, {"y", r->y}}},
          {"scaleFactor", 1}};
}

Monitor primary_monitor_rect(shell::Shell* shell) {
  if (!shell) return monitor_from_json(xrandr_primary_monitor_json());
  auto answer = shell->shell_op("window|primary_monitor", Json::object(), "main");
  return answer ? monitor_from_json(*answer) : Monitor{};
}

}  // namespace kavra::recording
