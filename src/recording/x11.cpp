#include "recording/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

namespace kavra::recording::x11 {

namespace {

// Xlib's default handler ends the program on a protocol error (a window that
// closes while it is being read): errors only fail the one request here.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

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

bool key_down(const char keys[32], KeyCode code) { return code != 0 && (keys[code / 8] & (1 << (code % 8))); }

}  // namespace

XConnection::XConnection() {
  install_error_handler();
  display_ = XOpenDisplay(nullptr);
}

XConnection::~XConnection() {
  if (display_) XCloseDisplay(display_);
}

std::optional<Rect> primary_output_rect(const XConnection& x) {
  if (!x.ok()) return std::nullopt;
  Display* d = x.get();
  ::Window root = DefaultRootWindow(d);
  int event_base = 0, error_base = 0;
  std::optional<Rect> found;
  if (XRRQueryExtension(d, &event_base, &error_base)) {
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root)) {
      RROutput primary = XRRGetOutputPrimary(d, root);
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
      for (int i = 0; !found && i < res->noutput; ++i) found = crtc_rect(res->outputs[i]);
      XRRFreeScreenResources(res);
    }
  }
  if (!found) {
    int screen = DefaultScreen(d);
    found = Rect{0, 0, static_cast<uint32_t>(DisplayWidth(d, screen)), static_cast<uint32_t>(DisplayHeight(d, screen))};
  }
  return found;
}

std::optional<InputState> read_input(const XConnection& x) {
  if (!x.ok()) return std::nullopt;
  Display* d = x.get();
  InputState state;
  ::Window root_return = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  // One round trip a poll: the pointer's answer carries the button and the
  // modifiers; the key map is read only while Alt and Shift are both down.
  if (XQueryPointer(d, DefaultRootWindow(d), &root_return, &child, &root_x, &root_y, &win_x, &win_y, &mask)) {
    state.x = root_x;
    state.y = root_y;
    state.position_known = true;
  }
  state.left_button = mask & Button1Mask;
  if ((mask & ShiftMask) && (mask & Mod1Mask)) {
    char keys[32] = {};
    XQueryKeymap(d, keys);
    state.stop_keys = key_down(keys, XKeysymToKeycode(d, XK_s));
  }
  return state;
}

std::vector<TopWindow> capture_windows(const XConnection& x) {
  std::vector<TopWindow> out;
  if (!x.ok()) return out;
  Display* d = x.get();
  ::Window root = DefaultRootWindow(d);
  std::vector<::Window> windows;
  for (unsigned long w : cardinals(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) windows.push_back(w);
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
    if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) continue;
    if (has_atom(cardinals(d, w, "_NET_WM_STATE", XA_ATOM), hidden)) continue;
    auto types = cardinals(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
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
    if (!XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child)) continue;
    auto frame = cardinals(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    long left = 0, right = 0, top = 0, bottom = 0;
    if (frame.size() == 4) left = frame[0], right = frame[1], top = frame[2], bottom = frame[3];
    int64_t width = int64_t{attrs.width} + left + right, height = int64_t{attrs.height} + top + bottom;
    if (width < 120 || height < 80) continue;
    out.push_back({title, Rect{static_cast<int32_t>(rx - left), static_cast<int32_t>(ry - top),
                               static_cast<uint32_t>(width), static_cast<uint32_t>(height)}});
  }
  return out;
}

}  // namespace kavra::recording::x11
