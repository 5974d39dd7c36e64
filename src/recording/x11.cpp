/*
 * Asks the X server for what the recorder needs: the primary output, raw button and key events,
 * the pointer, the held keys and the windows on screen. One mutex shared by all connections guards
 * the Xlib requests; it isn't recursive, so the property helpers expect it to be held and must not
 * take it. The query functions give an empty result when no display opened, while a feed has to
 * pass ok() before its events are read. A caller that tracks keys makes the feed first, then reads
 * the keys held, and calls next() after pending() says true.
 */
#include "recording/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

namespace kavra::recording::x11 {

namespace {

// Xlib's default handler ends the program on a protocol error (a window that
// closes while it is being read): errors only fail the one request here.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The handler is set for the whole process; the static initialiser runs once, however many
// connections are opened.
void install_error_handler() {
  static const bool once = [] {
    XSetErrorHandler(ignore_x_errors);
    return true;
  }();
  (void)once;
}

// One window property as 32-bit items (Xlib hands them over as longs).
std::vector<unsigned long> cardinals(Display* d, ::Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads at most 1024 items. A missing property, another type or a failed request gives an empty
  // list, so callers can't tell these apart.
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (format == 32) {
      auto* items = reinterpret_cast<unsigned long*>(data);
      out.assign(items, items + count);
    }
    XFree(data);
  }
  return out;
}

std::string window_title(Display* d, ::Window w) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &actual, &format, &count, &after, &data) == Success &&
      data) {
    if (format == 8) title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (!title.empty()) return title;
  // Clients that set no UTF-8 name may still have the older WM_NAME, which XFetchName reads.
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

bool has_atom(const std::vector<unsigned long>& list, Atom atom) {
  return std::find(list.begin(), list.end(), atom) != list.end();
}

}  // namespace

// The caller holds the lock for as long as it keeps the returned object. Taking it twice on one
// thread would deadlock.
std::unique_lock<std::mutex> xlib_lock() {
  static std::mutex lock;
  return std::unique_lock(lock);
}

XConnection::XConnection() {
  auto hold = xlib_lock();
  install_error_handler();
  display_ = XOpenDisplay(nullptr);
}

XConnection::~XConnection() {
  auto hold = xlib_lock();
  if (display_) XCloseDisplay(display_);
}

std::optional<Rect> primary_output_rect(const XConnection& x) {
  auto hold = xlib_lock();
  if (!x.ok()) return std::nullopt;
  Display* d = x.get();
  ::Window root = DefaultRootWindow(d);
  int event_base = 0, error_base = 0;
  std::optional<Rect> found;
  if (XRRQueryExtension(d, &event_base, &error_base)) {
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root)) {
      RROutput primary = XRRGetOutputPrimary(d, root);
      // An output counts if it is connected and driven by a CRTC; one that is plugged in but
      // switched off has none. Uses res, so it must run before res is freed.
      auto crtc_rect = [&](RROutput output) -> std::optional<Rect> {
        XRROutputInfo* info = XRRGetOutputInfo(d, res, output);
        if (!info) return std::nullopt;
        std::optional<Rect> r;
        if (info->crtc && info->connection == RR_Connected) {
          if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, info->crtc)) {
            if (crtc->width > 0 && crtc->height > 0) r = Rect{crtc->x, crtc->y, crtc->width, crtc->height};
            XRRFreeCrtcInfo(crtc);
          }
        }
        XRRFreeOutputInfo(info);
        return r;
      };
      if (primary) found = crtc_rect(primary);
      // Reached with a result still missing when no primary is set or the primary is off: the
      // first output in use wins.
      for (int i = 0; !found && i < res->noutput; ++i) found = crtc_rect(res->outputs[i]);
      XRRFreeScreenResources(res);
    }
  }
  // Without a usable output the whole X screen stands in, so the result is empty just when there
  // is no display.
  if (!found) {
    int screen = DefaultScreen(d);
    found = Rect{0, 0, static_cast<uint32_t>(DisplayWidth(d, screen)), static_cast<uint32_t>(DisplayHeight(d, screen))};
  }
  return found;
}

RawInputFeed::RawInputFeed(const XConnection& x) : x_(x) {
  auto hold = xlib_lock();
  if (!x.ok()) return;
  Display* d = x.get();
  int event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(d, "XInputExtension", &opcode_, &event, &error)) return;
  if (XIQueryVersion(d, &major, &minor) != Success) return;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  // Raw events are selected on the root window, so presses arrive whichever window has the focus.
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  if (XISelectEvents(d, DefaultRootWindow(d), &mask, 1) != Success) return;
  XSync(d, False);  // selected before the caller reads the starting state
  ok_ = true;
}

int RawInputFeed::fd() const { return ConnectionNumber(x_.get()); }

bool RawInputFeed::pending() const {
  auto hold = xlib_lock();
  return XPending(x_.get()) > 0;
}

// Call after pending() said true: XNextEvent blocks on an empty queue, and it would do so holding
// the lock that the other Xlib calls here need.
std::optional<RawInput> RawInputFeed::next() const {
  auto hold = xlib_lock();
  Display* d = x_.get();
  XEvent event;
  XNextEvent(d, &event);
  XGenericEventCookie* cookie = &event.xcookie;
  // XGetEventData allocates the event's data, so events that get past this line must reach
  // XFreeEventData below.
  if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(d, cookie)) return std::nullopt;
  std::optional<RawInput> out;
  const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
  switch (cookie->evtype) {
    case XI_RawButtonPress: out = RawInput{RawInput::Kind::button_press, raw->detail}; break;
    case XI_RawKeyPress: out = RawInput{RawInput::Kind::key_press, raw->detail}; break;
    case XI_RawKeyRelease: out = RawInput{RawInput::Kind::key_release, raw->detail}; break;
    default: break;
  }
  XFreeEventData(d, cookie);
  return out;
}

std::optional<std::pair<int32_t, int32_t>> pointer_position(const XConnection& x) {
  auto hold = xlib_lock();
  if (!x.ok()) return std::nullopt;
  ::Window root_return = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(x.get(), DefaultRootWindow(x.get()), &root_return, &child, &root_x, &root_y, &win_x, &win_y,
                     &mask))
    return std::nullopt;
  return std::pair<int32_t, int32_t>{root_x, root_y};
}

StopKeyCodes stop_key_codes(const XConnection& x) {
  auto hold = xlib_lock();
  StopKeyCodes codes;
  if (!x.ok()) return codes;
  codes.s = XKeysymToKeycode(x.get(), XK_s);
  if (XModifierKeymap* map = XGetModifierMapping(x.get())) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      // The map has one row of max_keypermod key codes per modifier, with 0 for an unused place.
      // With 4 in a row, Shift (row 0) is at 0 to 3 and Mod1 (row 3), taken as Alt, at 12 to 15.
      if (KeyCode c = map->modifiermap[ShiftMapIndex * map->max_keypermod + i]) codes.shift.push_back(c);
      if (KeyCode c = map->modifiermap[Mod1MapIndex * map->max_keypermod + i]) codes.alt.push_back(c);
    }
    XFreeModifiermap(map);
  }
  return codes;
}

std::bitset<256> keys_down(const XConnection& x) {
  auto hold = xlib_lock();
  std::bitset<256> down;
  if (!x.ok()) return down;
  char keys[32] = {};
  XQueryKeymap(x.get(), keys);
  // The server sends one bit per key code: code 50 is bit 2 of byte 6.
  for (int code = 0; code < 256; ++code)
    if (keys[code / 8] & (1 << (code % 8))) down.set(code);
  return down;
}

std::vector<TopWindow> capture_windows(const XConnection& x) {
  auto hold = xlib_lock();
  std::vector<TopWindow> out;
  if (!x.ok()) return out;
  Display* d = x.get();
  ::Window root = DefaultRootWindow(d);
  std::vector<::Window> windows;
  for (unsigned long w : cardinals(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) windows.push_back(w);
  // When the window manager publishes no list, the root's direct children are used, which also run
  // bottom to top.
  if (windows.empty()) {
    ::Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, root, &root_return, &parent, &children, &count) && children) {
      windows.assign(children, children + count);
      XFree(children);
    }
  }
  std::reverse(windows.begin(), windows.end());  // stacking lists run bottom to top

  const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
  const Atom normal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  auto current_desktop = cardinals(d, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  for (::Window w : windows) {
    XWindowAttributes attrs;
    // A window may close while the loop runs; its request then fails and it is skipped.
    if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) continue;
    if (has_atom(cardinals(d, w, "_NET_WM_STATE", XA_ATOM), hidden)) continue;
    auto types = cardinals(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    // A window that sets no type counts as an ordinary one.
    if (!types.empty() && !has_atom(types, normal) && !has_atom(types, dialog)) continue;
    auto desktop = cardinals(d, w, "_NET_WM_DESKTOP", XA_CARDINAL);
    // 0xFFFFFFFF: on every desktop (Xlib may hand it over sign-extended).
    if (!desktop.empty() && !current_desktop.empty() && (desktop[0] & 0xFFFFFFFFul) != 0xFFFFFFFFul &&
        desktop[0] != current_desktop[0])
      continue;
    std::string title = window_title(d, w);
    if (title.empty()) continue;
    int rx = 0, ry = 0;
    ::Window child = 0;
    // attrs.x and attrs.y are relative to the parent, often the window manager's frame, so the
    // client's corner is translated to root coordinates instead.
    if (!XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child)) continue;
    auto frame = cardinals(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    long left = 0, right = 0, top = 0, bottom = 0;
    if (frame.size() == 4) left = frame[0], right = frame[1], top = frame[2], bottom = frame[3];
    // The frame is added around the client area: 800 x 600 at 105,130 with extents 5, 5, 30 and 5
    // becomes 810 x 635 at 100,100. The size limit below is applied to this outer size.
    int64_t width = int64_t{attrs.width} + left + right, height = int64_t{attrs.height} + top + bottom;
    if (width < 120 || height < 80) continue;
    out.push_back({title, Rect{static_cast<int32_t>(rx - left), static_cast<int32_t>(ry - top),
                               static_cast<uint32_t>(width), static_cast<uint32_t>(height)}});
  }
  return out;
}

}  // namespace kavra::recording::x11
