/*
 * Plays both the user and the window manager on an X display: it makes windows carrying the
 * properties a window manager would set, and sends pointer, button and key events through XTest.
 * The methods that change windows or input take the program's X lock and end with XSync, so the
 * server has handled their requests by the time they return. The caller must check ok() first,
 * because those methods use the connection without testing it.
 */
#include "recording/x_driver.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "recording/x11.hpp"

namespace kavra::test {

// The program's X lock: this driver runs beside the input watch in one process.
using recording::x11::xlib_lock;

struct XDriver::State {
  Display* d = nullptr;
  // Takes no lock itself, so the caller must already hold xlib_lock(). False makes the server
  // create an atom for a name it does not know yet.
  Atom atom(const char* name) { return XInternAtom(d, name, False); }
};

XDriver::XDriver(const std::string& display) : state_(std::make_unique<State>()) {
  auto hold = xlib_lock();
  state_->d = XOpenDisplay(display.c_str());
}
XDriver::~XDriver() {
  auto hold = xlib_lock();
  if (state_->d) XCloseDisplay(state_->d);
}
bool XDriver::ok() const { return state_->d != nullptr; }

unsigned long XDriver::add_window(const FakeWindow& f) {
  auto hold = xlib_lock();
  // The given position and size are those of the outer frame, and the window itself is inset by
  // the frame's sides: 400x300 at 10,20 with frame {2, 2, 20, 2} becomes a 396x278 window at
  // 12,40.
  Display* d = state_->d;
  ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), f.x + f.frame[0], f.y + f.frame[2],
                                   f.w - f.frame[0] - f.frame[1], f.h - f.frame[2] - f.frame[3], 0, 0, f.colour);
  XSetWindowAttributes attrs;
  attrs.override_redirect = True;  // no window manager here: it stays where it is put
  XChangeWindowAttributes(d, w, CWOverrideRedirect, &attrs);
  if (!f.title.empty())
    XChangeProperty(d, w, state_->atom("_NET_WM_NAME"), state_->atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(f.title.data()), static_cast<int>(f.title.size()));
  if (!f.type.empty()) {
    Atom type = state_->atom(f.type.c_str());
    XChangeProperty(d, w, state_->atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
  }
  if (f.hidden) {
    Atom hidden = state_->atom("_NET_WM_STATE_HIDDEN");
    XChangeProperty(d, w, state_->atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hidden), 1);
  }
  if (f.desktop >= 0) {
    // Xlib reads format 32 data as an array of long, even where a long has 64 bits, hence a long
    // here and for the frame below.
    long desktop = f.desktop;
    XChangeProperty(d, w, state_->atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&desktop), 1);
  }
  long frame[4] = {f.frame[0], f.frame[1], f.frame[2], f.frame[3]};
  XChangeProperty(d, w, state_->atom("_NET_FRAME_EXTENTS"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(frame), 4);
  if (f.map) XMapWindow(d, w);
  XSync(d, False);
  return w;
}

void XDriver::set_stacking(const std::vector<unsigned long>& bottom_first, long current_desktop) {
  auto hold = xlib_lock();
  Display* d = state_->d;
  std::vector<long> ids(bottom_first.begin(), bottom_first.end());
  XChangeProperty(d, DefaultRootWindow(d), state_->atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(ids.data()), static_cast<int>(ids.size()));
  XChangeProperty(d, DefaultRootWindow(d), state_->atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&current_desktop), 1);
  XSync(d, False);
}

void XDriver::move_pointer(int x, int y) {
  auto hold = xlib_lock();
  // Screen -1 stands for the screen the pointer is on now.
  XTestFakeMotionEvent(state_->d, -1, x, y, CurrentTime);
  XSync(state_->d, False);
}
void XDriver::button(bool down) {
  auto hold = xlib_lock();
  XTestFakeButtonEvent(state_->d, 1, down, CurrentTime);
  XSync(state_->d, False);
}
void XDriver::key(const std::string& name, bool down) {
  auto hold = xlib_lock();
  XTestFakeKeyEvent(state_->d, XKeysymToKeycode(state_->d, XStringToKeysym(name.c_str())), down, CurrentTime);
  XSync(state_->d, False);
}
void XDriver::sync() {
  auto hold = xlib_lock();
  XSync(state_->d, False);
}

}  // namespace kavra::test
