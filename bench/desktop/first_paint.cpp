// First paint of the desktop window: how long after the page's own "ready"
// mark (its first view is in the document) the window on screen shows more
// than a flat colour. Cold: fresh per-user folders (no web view cache); warm:
// the same folders again. The reference in the same run is the page's ready
// time itself, counted from the program's start.
//
//   bench_first_paint <kavra-podcast> [runs]
#include <dlfcn.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../../tests/shell/test_display.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kavra::test::Running;
using kavra::test::VirtualDisplay;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Reads the screen straight from the X server (Xlib loaded at run time).
class ScreenReader {
 public:
  explicit ScreenReader(const std::string& name) {
    x11_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11_) return;
    open_ = reinterpret_cast<decltype(open_)>(dlsym(x11_, "XOpenDisplay"));
    get_image_ = reinterpret_cast<decltype(get_image_)>(dlsym(x11_, "XGetImage"));
    close_ = reinterpret_cast<decltype(close_)>(dlsym(x11_, "XCloseDisplay"));
    if (open_ && get_image_ && close_) display_ = open_(name.c_str());
  }
  ~ScreenReader() {
    if (display_) close_(display_);
  }
  bool ready() const { return display_ != nullptr; }
  // Distinct colours along 15 thin rows across the window's place (1440 × 900,
  // centred), one pixel in six. Only rows are read: fetching the whole window
  // every 10 ms (5 MB a time) kept the single-threaded X server busy, and the
  // program under test waited behind it to draw.
  size_t colours() {
    std::set<unsigned long> seen;
    for (int row = 0; row < 15; ++row) {
      XImage* image = get_image_(display_, DefaultRootWindow(display_), 80, 50 + 30 + row * 60, 1440, 1, AllPlanes,
                                 ZPixmap);
      if (!image) continue;
      for (int x = 0; x < 1440; x += 6) seen.insert(XGetPixel(image, x, 0));
      XDestroyImage(image);
    }
    return seen.size();
  }

 private:
  void* x11_ = nullptr;
  Display* display_ = nullptr;
  Display* (*open_)(const char*) = nullptr;
  XImage* (*get_image_)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  int (*close_)(Display*) = nullptr;
};

struct Times {
  int64_t ready = -1, paint = -1, loaded = -1;  // ms after start
};

std::optional<Times> one_run(const std::string& exe, const std::string& display, const fs::path& home, ScreenReader& screen) {
  std::ofstream(home / "setup-catalogue.json") << "[]";
  Running app;
  const int64_t start = now_ms();
  if (!app.start({.argv = {exe},
                  .env = {{"DISPLAY", display},
                          {"GDK_BACKEND", "x11"},
                          {"WAYLAND_DISPLAY", ""},
                          {"NO_AT_BRIDGE", "1"},
                          {"GSETTINGS_BACKEND", "memory"},
                          {"XDG_DATA_HOME", (home / "data").string()},
                          {"XDG_CACHE_HOME", (home / "cache").string()},
                          {"XDG_CONFIG_HOME", (home / "config").string()},
                          {"KAVRA_SETUP_CATALOGUE", (home / "setup-catalogue.json").string()},
                          {"KAVRA_PRINT_PAGE_TEXT", "1"}}}))
    return std::nullopt;
  Times t;
  const auto limit = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < limit && !app.finished()) {
    if (t.paint < 0 && screen.colours() > 16) t.paint = now_ms() - start;
    if (t.ready < 0) {
      const std::string out = app.output();
      const auto at = out.find("[ready ");
      if (at != std::string::npos) t.ready = std::atoll(out.c_str() + at + 7) - start;
    }
    if (t.loaded < 0) {
      const std::string out = app.output();
      const auto at = out.find("[loaded ");
      if (at != std::string::npos) t.loaded = std::atoll(out.c_str() + at + 8) - start;
    }
    if (t.paint >= 0 && t.ready >= 0 && t.loaded >= 0) break;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(app.process->pid(), SIGTERM);
  app.wait_until([&] { return app.finished(); }, 10s);
  if (t.paint < 0 || t.ready < 0) return std::nullopt;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <kavra-podcast> [runs]\n", argv[0]);
    return 2;
  }
  const std::string exe = fs::absolute(argv[1]).string();
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  VirtualDisplay x;
  if (!x.start()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  ScreenReader screen(x.name);
  if (!screen.ready()) {
    std::fprintf(stderr, "the screen can't be read\n");
    return 1;
  }
  std::printf("%-6s %12s %12s %12s %18s\n", "run", "ready (ms)", "loaded (ms)", "painted (ms)", "paint-ready (ms)");
  for (int i = 0; i < runs; ++i) {
    char folder[] = "/tmp/kavra-first-paint-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    for (const char* kind : {"cold", "warm"}) {
      auto t = one_run(exe, x.name, folder, screen);
      if (!t) std::printf("%-6s %14s\n", kind, "no paint or no ready mark within 120 s");
      else std::printf("%-6s %12lld %12lld %12lld %18lld\n", kind, static_cast<long long>(t->ready),
                       static_cast<long long>(t->loaded), static_cast<long long>(t->paint),
                       static_cast<long long>(t->paint - t->ready));
      std::fflush(stdout);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::printf("goal: painted within 300 ms of ready\n");
  return 0;
}
