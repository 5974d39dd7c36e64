#pragma once
// A small Xlib layer for recording: the primary monitor, the global pointer and
// key state, and the top-level windows worth offering.
//
// Xlib connections are not shared between threads: each thread opens its own
// XConnection and closes it when done. Without an X display every query
// answers "nothing" (an empty optional or list), never throws.
#include <optional>
#include <string>
#include <vector>

#include "recording/rect.hpp"

struct _XDisplay;

namespace kavra::recording::x11 {

class XConnection {
 public:
  XConnection();  // the display named by $DISPLAY
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  bool ok() const { return display_ != nullptr; }
  _XDisplay* get() const { return display_; }

 private:
  _XDisplay* display_ = nullptr;
};

// The primary output's rectangle (XRandR), else the first active output, else
// the whole screen; none without a display.
std::optional<Rect> primary_output_rect(const XConnection& x);

struct InputState {
  bool left_button = false;
  bool stop_keys = false;  // Alt, Shift and S all down
  int32_t x = 0, y = 0;    // pointer on the root window, physical pixels
  bool position_known = false;  // false while the pointer is on another screen
};
// One poll of the global state (Alt is the first modifier, as X servers map it).
std::optional<InputState> read_input(const XConnection& x);

struct TopWindow {
  std::string title;
  Rect rect;  // the frame, window manager decorations included
};
// Top-level windows a user would call a window: viewable, not hidden, of type
// normal or dialog, on the current desktop, titled, at least 120 x 80 with the
// frame. Top of the stacking order first.
std::vector<TopWindow> capture_windows(const XConnection& x);

}  // namespace kavra::recording::x11
