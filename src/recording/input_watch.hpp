#pragma once
// The input watch of a running recording: sleeps on its own X connection for
// global button and key presses, notes each left-button press inside the
// captured area as a ClickMark and treats a fresh Alt+Shift+S as Stop. Runs on
// its own thread; ends when stop is requested or after the stop keys.
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "recording/rect.hpp"
#include "recording/stop_signal.hpp"
#include "util/json.hpp"

namespace kavra::recording {

struct ClickMark {
  double t = 0;  // seconds from the recording's start
  double x = 0;  // 0 at the area's left edge, 1 at its right edge
  double y = 0;
};
Json click_to_json(const ClickMark& click);

struct ClickList {
  std::mutex lock;
  std::vector<ClickMark> marks;
  std::vector<ClickMark> copy() {
    std::lock_guard guard(lock);
    return marks;
  }
};

// Where a press at (px, py) falls in the area (edges included), or none.
std::optional<ClickMark> click_in_area(const Rect& area, int32_t px, int32_t py, double t);

// The watch thread's body; catches everything. `on_stop_keys` runs once when
// Alt+Shift+S goes down (held keys at the start do not count), then the watch ends.
void watch_recording_input(Rect area, std::chrono::steady_clock::time_point start, const StopSignal& stop,
                           ClickList& clicks, const std::function<void()>& on_stop_keys);

}  // namespace kavra::recording
