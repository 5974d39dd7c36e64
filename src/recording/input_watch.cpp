#include "recording/input_watch.hpp"

#include <algorithm>
#include <thread>

#include "log/log.hpp"
#include "recording/x11.hpp"

namespace kavra::recording {

Json click_to_json(const ClickMark& click) { return {{"t", click.t}, {"x", click.x}, {"y", click.y}}; }

std::optional<ClickMark> click_in_area(const Rect& area, int32_t px, int32_t py, double t) {
  const double fx = (double(px) - area.x) / std::max<double>(area.w, 1);
  const double fy = (double(py) - area.y) / std::max<double>(area.h, 1);
  if (fx < 0 || fx > 1 || fy < 0 || fy > 1) return std::nullopt;
  return ClickMark{t, fx, fy};
}

void watch_recording_input(Rect area, std::chrono::steady_clock::time_point start, std::atomic<bool>& stop,
                           ClickList& clicks, const std::function<void()>& on_stop_keys,
                           std::chrono::milliseconds poll) {
  try {
    x11::XConnection x;
    if (!x.ok()) {
      log::warn("kavra_lib::recording", "recording: no X display, so clicks and Alt+Shift+S are not watched");
      return;
    }
    auto first = x11::read_input(x);
    bool was_down = first && first->left_button;
    bool keys_were_down = true;  // keys held at the start wait for a fresh press
    if (stop) return;
    for (;;) {
      auto state = x11::read_input(x);
      bool down = state && state->left_button;
      bool keys_down = state && state->stop_keys;
      if (down && !was_down && state->position_known) {
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (auto mark = click_in_area(area, state->x, state->y, t)) {
          std::lock_guard guard(clicks.lock);
          clicks.marks.push_back(*mark);
        }
      }
      if (keys_down && !keys_were_down) {
        on_stop_keys();
        return;
      }
      std::this_thread::sleep_for(poll);
      if (stop) return;
      was_down = down;
      keys_were_down = keys_down;
    }
  } catch (const std::exception& e) {
    log::error("kavra_lib::recording", std::string("recording: the input watch failed: ") + e.what());
  } catch (...) {
    log::error("kavra_lib::recording", "recording: the input watch failed");
  }
}

}  // namespace kavra::recording
