#pragma once
// The real program in a real GTK window on a private X server, driven with the
// keys and pointer of the X test extension, for the desktop tests.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/test_display.hpp"
#include "support/build_paths.hpp"

// Last: Xlib's macros (Status, Success, None) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kavra::test {

namespace desktop_fs = std::filesystem;

inline std::string pixel(const desktop_fs::path& image, int x, int y) {
  auto r = run_subprocess({.argv = {"convert", image.string(), "-format",
                                    "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
                                    "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y), "info:"}});
  return r && r->ok() ? r->out : "?";
}

// No AI packs to fetch: the setup run is done at once, so its screen never
// covers the window and nothing reaches for the network.
inline std::string no_ai_packs(const desktop_fs::path& home) {
  desktop_fs::path file = home / "setup-catalogue.json";
  std::ofstream(file) << "[]";
  return file.string();
}

// The program's environment on the private display: its own folders under
// `home`, no AI packs to fetch, and the page's visible text printed, with
// where the named `controls` are ("name;name;…", for control_at).
inline std::map<std::string, std::string> desktop_env(const std::string& display, const desktop_fs::path& home,
                                                      const std::string& controls = "") {
  std::map<std::string, std::string> env{{"DISPLAY", display},
                                         {"GDK_BACKEND", "x11"},
                                         {"WAYLAND_DISPLAY", ""},
                                         {"NO_AT_BRIDGE", "1"},
                                         {"GSETTINGS_BACKEND", "memory"},
                                         {"XDG_DATA_HOME", (home / "data").string()},
                                         {"XDG_CACHE_HOME", (home / "cache").string()},
                                         {"XDG_CONFIG_HOME", (home / "config").string()},
                                         {"KAVRA_SETUP_CATALOGUE", no_ai_packs(home)},
                                         {"KAVRA_PRINT_PAGE_TEXT", "1"}};
  if (!controls.empty()) env["KAVRA_PRINT_CONTROLS"] = controls;
  return env;
}

// The page's latest visible text, as the shell prints it.
inline std::string latest_page_text(Running& app) {
  const std::string out = app.output();
  const auto at = out.rfind("page text: ");
  return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

inline bool page_shows(Running& app, const std::string& text, std::chrono::seconds limit) {
  return app.wait_until([&] { return app.finished() || latest_page_text(app).find(text) != std::string::npos; }, limit) &&
         !app.finished();
}

// Where the page says a control named in KAVRA_PRINT_CONTROLS is (its centre,
// in window pixels), once it is on screen; nothing after `limit`.
inline std::optional<std::pair<int, int>> control_at(Running& app, const std::string& name,
                                                     std::chrono::seconds limit) {
  std::optional<std::pair<int, int>> found;
  app.wait_until(
      [&] {
        const std::string out = app.output();
        const auto line = out.rfind("page controls: ");
        if (line == std::string::npos) return app.finished();
        const std::string controls = "|" + out.substr(line + 15, out.find('\n', line) - line - 15) + "|";
        const auto at = controls.find("|" + name + "@");
        if (at == std::string::npos) return app.finished();
        int x = 0, y = 0;
        if (std::sscanf(controls.c_str() + at + name.size() + 2, "%d,%d", &x, &y) != 2) return app.finished();
        found = std::pair{x, y};
        return true;
      },
      limit);
  return found;
}

inline desktop_fs::path screenshot_dir() {
  const desktop_fs::path shots = desktop_fs::path(::kavra::test::kavra_exe()).parent_path() / "screenshots";
  desktop_fs::create_directories(shots);
  return shots;
}

// Presses keys and clicks the pointer as a person would, through the X test
// extension (loaded at run time, like Xlib above).
class FakeInput {
 public:
  explicit FakeInput(const std::string& display_name) {
    x11_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11_ || !xtst_) return;
    open_ = reinterpret_cast<decltype(open_)>(dlsym(x11_, "XOpenDisplay"));
    close_ = reinterpret_cast<decltype(close_)>(dlsym(x11_, "XCloseDisplay"));
    flush_ = reinterpret_cast<decltype(flush_)>(dlsym(x11_, "XFlush"));
    keycode_ = reinterpret_cast<decltype(keycode_)>(dlsym(x11_, "XKeysymToKeycode"));
    motion_ = reinterpret_cast<decltype(motion_)>(dlsym(xtst_, "XTestFakeMotionEvent"));
    button_ = reinterpret_cast<decltype(button_)>(dlsym(xtst_, "XTestFakeButtonEvent"));
    key_ = reinterpret_cast<decltype(key_)>(dlsym(xtst_, "XTestFakeKeyEvent"));
    if (open_ && close_ && flush_ && keycode_ && motion_ && button_ && key_) display_ = open_(display_name.c_str());
  }
  ~FakeInput() {
    if (display_) close_(display_);
    if (xtst_) dlclose(xtst_);
    if (x11_) dlclose(x11_);
  }
  bool ready() const { return display_ != nullptr; }
  void move(int x, int y) {
    motion_(display_, -1, x, y, 0);
    flush_(display_);
  }
  void click(int x, int y) {
    move(x, y);
    button_(display_, 1, True, 0);
    button_(display_, 1, False, 0);
    flush_(display_);
  }
  void key(unsigned long keysym) {
    const unsigned code = keycode_(display_, keysym);
    key_(display_, code, True, 0);
    key_(display_, code, False, 0);
    flush_(display_);
  }
  // A key with a modifier held (0xffe3 Control_L, 0xffe1 Shift_L).
  void chord(unsigned long modifier, unsigned long keysym) {
    const unsigned held = keycode_(display_, modifier);
    key_(display_, held, True, 0);
    key(keysym);
    key_(display_, held, False, 0);
    flush_(display_);
  }
  // Types text of lower-case letters, digits and "/.-" (keys without Shift).
  void type(const std::string& text) {
    for (char c : text) {
      key(static_cast<unsigned char>(c));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void press(int x, int y) {
    move(x, y);
    button_(display_, 1, True, 0);
    flush_(display_);
  }
  void release() {
    button_(display_, 1, False, 0);
    flush_(display_);
  }

 private:
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  Display* display_ = nullptr;
  Display* (*open_)(const char*) = nullptr;
  int (*close_)(Display*) = nullptr;
  int (*flush_)(Display*) = nullptr;
  KeyCode (*keycode_)(Display*, KeySym) = nullptr;
  int (*motion_)(Display*, int, int, int, unsigned long) = nullptr;
  int (*button_)(Display*, unsigned, int, unsigned long) = nullptr;
  int (*key_)(Display*, unsigned, int, unsigned long) = nullptr;
};

// The page's text with " [video <seconds>]" for each playing video element.
inline double playing_video_time(const std::string& page_line) {
  const auto at = page_line.rfind("[video ");
  return at == std::string::npos ? -1 : std::atof(page_line.c_str() + at + 7);
}


// Openbox on the display, so windows behave as under a desktop (moves,
// maximising, double-clicks on a title bar); ready once it has claimed the
// screen. False when it isn't installed or didn't start.
inline bool start_window_manager(Running& wm, const std::string& display) {
  if (!on_path("openbox")) return false;
  if (!wm.start({.argv = {"openbox", "--sm-disable"}, .env = {{"DISPLAY", display}}})) return false;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return false;
  auto open = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
  auto close = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
  auto intern = reinterpret_cast<decltype(&XInternAtom)>(dlsym(x11, "XInternAtom"));
  auto owner = reinterpret_cast<decltype(&XGetSelectionOwner)>(dlsym(x11, "XGetSelectionOwner"));
  Display* d = open(display.c_str());
  if (!d) return false;
  // A window manager owns the WM_S<screen> selection once it manages the screen.
  const Atom selection = intern(d, ("WM_S" + std::to_string(DefaultScreen(d))).c_str(), False);
  const bool up = wm.wait_until([&] { return wm.finished() || owner(d, selection) != 0; }, std::chrono::seconds(20)) &&
                  !wm.finished();
  close(d);
  return up;
}

}  // namespace kavra::test

namespace kavra::test {

struct WindowBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool found = false;
  // What the window list reads: WM_CLASS (instance, class) and the sizes of
  // the icons in _NET_WM_ICON (width × height, each with its pixels).
  std::string instance_name, class_name;
  std::vector<std::pair<unsigned long, unsigned long>> icon_sizes;
};

// Where the visible top-level window of process `pid` is on the screen
// (whatever frame a window manager put around it).
inline WindowBox window_of(const std::string& display_name, pid_t pid) {
  WindowBox box;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return box;
#define X_FN(name) auto name##_ = reinterpret_cast<decltype(&name)>(dlsym(x11, #name))
  X_FN(XOpenDisplay);
  X_FN(XCloseDisplay);
  X_FN(XInternAtom);
  X_FN(XQueryTree);
  X_FN(XGetWindowProperty);
  X_FN(XFree);
  X_FN(XGetWindowAttributes);
  X_FN(XTranslateCoordinates);
#undef X_FN
  Display* display = XOpenDisplay_(display_name.c_str());
  if (!display) return box;
  const Atom pid_atom = XInternAtom_(display, "_NET_WM_PID", False);
  const ::Window root = RootWindow(display, DefaultScreen(display));
  // Depth-first: a window manager reparents clients into frames.
  std::function<bool(::Window)> visit = [&](::Window w) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes_(display, w, &attributes) && attributes.map_state == IsViewable && w != root) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* data = nullptr;
      const bool mine = XGetWindowProperty_(display, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                                            &data) == Success &&
                        data && items == 1 && format == 32 &&
                        static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
      if (data) XFree_(data);
      if (mine && attributes.width > 100) {
        ::Window child = 0;
        XTranslateCoordinates_(display, w, root, 0, 0, &box.x, &box.y, &child);
        box.width = attributes.width;
        box.height = attributes.height;
        box.found = true;
        unsigned char* text = nullptr;
        if (XGetWindowProperty_(display, w, XA_WM_CLASS, 0, 256, False, XA_STRING, &type, &format, &items, &left,
                                &text) == Success && text && format == 8) {
          const std::string both(reinterpret_cast<const char*>(text), items);
          box.instance_name = both.substr(0, both.find('\0'));
          if (both.find('\0') != std::string::npos) box.class_name = std::string(both.c_str() + box.instance_name.size() + 1);
        }
        if (text) XFree_(text);
        unsigned char* icons = nullptr;
        const Atom icon_atom = XInternAtom_(display, "_NET_WM_ICON", False);
        if (XGetWindowProperty_(display, w, icon_atom, 0, 1L << 22, False, XA_CARDINAL, &type, &format, &items, &left,
                                &icons) == Success && icons && format == 32) {
          // 32-bit properties come as longs: width, height, then width × height pixels, per icon.
          const auto* values = reinterpret_cast<const unsigned long*>(icons);
          for (unsigned long i = 0; i + 2 <= items;) {
            const unsigned long wide = values[i], high = values[i + 1];
            if (wide == 0 || high == 0 || i + 2 + wide * high > items) break;
            box.icon_sizes.push_back({wide, high});
            i += 2 + wide * high;
          }
        }
        if (icons) XFree_(icons);
        return true;
      }
    }
    ::Window parent = 0, r = 0, *children = nullptr;
    unsigned count = 0;
    bool done = false;
    if (XQueryTree_(display, w, &r, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !done; ++i) done = visit(children[i]);
      if (children) XFree_(children);
    }
    return done;
  };
  visit(root);
  XCloseDisplay_(display);
  return box;
}

}  // namespace kavra::test
