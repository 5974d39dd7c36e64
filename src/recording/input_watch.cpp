/*
 * Turns global X input into click marks and a single stop call for a running recording. The watch
 * loop has its own X connection and event feed, reads the stop key codes and the keys already
 * held, then switches between sleeping and handling one event. Left presses become fractions of
 * the area and go into the shared click list under its lock. Key events update a set of held keys,
 * which decides when to stop.
 */
#include "recording/input_watch.hpp"

#include <algorithm>
#include <poll.h>

#include "log/log.hpp"
#include "recording/x11.hpp"

namespace kavra::recording {

Json click_to_json(const ClickMark& click) { return {{"t", click.t}, {"x", click.x}, {"y", click.y}}; }

// Scales both axes to 0..1: in an area at 100,50 of 800 x 600, a press at 500,200 gives 0.5 and
// 0.25. A zero size is divided as 1, so there is no division by zero.
std::optional<ClickMark> click_in_area(const Rect& area, int32_t px, int32_t py, double t) {
  const double fx = (double(px) - area.x) / std::max<double>(area.w, 1);
  const double fy = (double(py) - area.y) / std::max<double>(area.h, 1);
  if (fx < 0 || fx > 1 || fy < 0 || fy > 1) return std::nullopt;
  return ClickMark{t, fx, fy};
}

namespace {

bool any_down(const std::bitset<256>& down, const std::vector<int>& codes) {
  return std::any_of(codes.begin(), codes.end(), [&](int c) { return down.test(c); });
}

bool is_stop_key(const x11::StopKeyCodes& keys, int code) {
  return code == keys.s || std::find(keys.alt.begin(), keys.alt.end(), code) != keys.alt.end() ||
         std::find(keys.shift.begin(), keys.shift.end(), code) != keys.shift.end();
}

}  // namespace

void watch_recording_input(Rect area, std::chrono::steady_clock::time_point start, const StopSignal& stop,
                           ClickList& clicks, const std::function<void()>& on_stop_keys) {
  try {
    x11::XConnection x;
    x11::RawInputFeed feed(x);
    if (!feed.ok()) {
      log::warn("kavra_lib::recording",
                x.ok() ? "recording: the X server has no XInput 2.2, so clicks and Alt+Shift+S are not watched"
                       : "recording: no X display, so clicks and Alt+Shift+S are not watched");
      return;
    }
    const auto stop_keys = x11::stop_key_codes(x);
    // Read after the events are selected, so no press falls between the two.
    // Keys held at the start wait for a fresh press; a key's auto-repeat is not fresh.
    auto down = x11::keys_down(x);
    pollfd fds[2] = {{feed.fd(), POLLIN, 0}, {stop.wake_fd(), POLLIN, 0}};
    const nfds_t watched = stop.wake_fd() >= 0 ? 2 : 1;
    while (!stop.requested()) {
      // Events may already sit in Xlib's own queue with nothing left to read on the socket, so the
      // queue is checked before sleeping. What poll returns doesn't matter: the loop looks at the
      // flag and the queue again.
      if (!feed.pending()) {
        // Without a wake-up pipe the stop flag is looked at every 100 ms.
        ::poll(fds, watched, watched == 2 ? -1 : 100);
        continue;
      }
      auto event = feed.next();
      if (!event) continue;
      using Kind = x11::RawInput::Kind;
      if (event->kind == Kind::button_press && event->detail == 1) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Raw events carry no screen position, so the server is asked where the pointer is now.
        auto at = x11::pointer_position(x);
        if (!at) continue;
        if (auto mark = click_in_area(area, at->first, at->second, t)) {
          std::lock_guard guard(clicks.lock);
          clicks.marks.push_back(*mark);
        }
      } else if (event->kind == Kind::key_press && event->detail >= 0 && event->detail < 256) {
        const bool fresh = !down.test(event->detail);
        down.set(event->detail);
        // The three keys may go down in any order: with Alt and S held, a fresh Shift stops too.
        // Another key pressed while they are held does not. Code 0 means no key gives an s.
        if (fresh && is_stop_key(stop_keys, event->detail) && any_down(down, stop_keys.alt) &&
            any_down(down, stop_keys.shift) && stop_keys.s != 0 && down.test(stop_keys.s)) {
          on_stop_keys();
          return;
        }
      } else if (event->kind == Kind::key_release && event->detail >= 0 && event->detail < 256) {
        down.reset(event->detail);
      }
    }
  } catch (const std::exception& e) {
    log::error("kavra_lib::recording", std::string("recording: the input watch failed: ") + e.what());
  } catch (...) {
    log::error("kavra_lib::recording", "recording: the input watch failed");
  }
}

}  // namespace kavra::recording
