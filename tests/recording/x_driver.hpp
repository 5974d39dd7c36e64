#pragma once
// Test support: drives an X display like a user and a window manager would,
// behind a small interface (Xlib's macros clash with GoogleTest's names).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavra::test {

struct FakeWindow {
  std::string title;
  int x = 0, y = 0, w = 200, h = 100;
  uint32_t colour = 0x808080;
  bool map = true;
  std::string type = "_NET_WM_WINDOW_TYPE_NORMAL";  // empty: no type property
  bool hidden = false;
  long desktop = 0;  // -1: no desktop property
  long frame[4] = {0, 0, 0, 0};  // _NET_FRAME_EXTENTS left, right, top, bottom
};

class XDriver {
 public:
  explicit XDriver(const std::string& display);
  ~XDriver();
  bool ok() const;
  // Makes and maps a window with the EWMH properties a window manager would set.
  unsigned long add_window(const FakeWindow& window);
  // Lists the windows on the root's stacking list (bottom first) and sets the current desktop.
  void set_stacking(const std::vector<unsigned long>& bottom_first, long current_desktop = 0);
  void move_pointer(int x, int y);
  void button(bool down);
  // A key by its name ("Alt_L", "Shift_L", "s").
  void key(const std::string& name, bool down);
  void sync();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kavra::test
