#pragma once
// A small Xlib layer for recording: the primary monitor, global button and key
// presses with the pointer, and the top-level windows worth offering.
//
// Xlib connections are not shared between threads: each thread opens its own
// XConnection and closes it when done. Without an X display every query
// answers "nothing" (an empty optional or list), never throws.
//
// Every call into Xlib here holds one lock for the process (xlib_lock): the
// extension libraries keep per-display lists that corrupt the heap when
// connections open, close and ask about extensions in two threads at once (a
// recording's input watch starting while the start looks up the monitor).
// Other code of this process that talks to an X server takes it too.
#include <bitset>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recording/rect.hpp"

struct _XDisplay;

namespace kavra::recording::x11 {

std::unique_lock<std::mutex> xlib_lock();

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

// Global button and key presses as XInput2 raw events selected on the root
// window, so a watcher sleeps on the connection until something happens. Raw
// events come whatever window has the focus or a grab.
struct RawInput {
  enum class Kind { button_press, key_press, key_release };
  Kind kind = Kind::button_press;
  int detail = 0;  // the button number, or the key code
};
class RawInputFeed {
 public:
  explicit RawInputFeed(const XConnection& x);  // not ok() without a display or XInput 2.2
  bool ok() const { return ok_; }
  int fd() const;                 // readable when events may be waiting
  bool pending() const;           // events read or readable now, without blocking
  std::optional<RawInput> next() const;  // the next queued event; none for events of other kinds

 private:
  const XConnection& x_;
  int opcode_ = 0;
  bool ok_ = false;
};

// The pointer on the root window, physical pixels; none while it is on another screen.
std::optional<std::pair<int32_t, int32_t>> pointer_position(const XConnection& x);

// The keys that stop a recording, as key codes: Alt (the first modifier, as X
// servers map it), Shift and S.
struct StopKeyCodes {
  std::vector<int> alt, shift;
  int s = 0;
};
StopKeyCodes stop_key_codes(const XConnection& x);
// Which keys are down now (XQueryKeymap), indexed by key code.
std::bitset<256> keys_down(const XConnection& x);

struct TopWindow {
  std::string title;
  Rect rect;  // the frame, window manager decorations included
};
// Top-level windows a user would call a window: viewable, not hidden, of type
// normal or dialog, on the current desktop, titled, at least 120 x 80 with the
// frame. Top of the stacking order first.
std::vector<TopWindow> capture_windows(const XConnection& x);

}  // namespace kavra::recording::x11
