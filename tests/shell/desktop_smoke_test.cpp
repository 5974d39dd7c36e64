// The real program in a real GTK window on a private X server: the page
// paints, a command round-trips from the page, and closing the window the way
// a window manager does ends the program with status 0.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "shell/test_display.hpp"

// Last: Xlib's macros (Status, Success, None) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kavra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::on_path;
using test::Running;
using test::VirtualDisplay;

// Asks the top-level window of process `pid` to close, as a window manager's
// close button does (WM_DELETE_WINDOW). Xlib is loaded at run time so the test
// binary needs no X library of its own.
std::expected<void, std::string> request_window_close(const std::string& display_name, pid_t pid) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return std::unexpected(std::string("libX11 not loadable: ") + dlerror());
#define X_FN(name) auto name##_ = reinterpret_cast<decltype(&name)>(dlsym(x11, #name))
  X_FN(XOpenDisplay);
  X_FN(XCloseDisplay);
  X_FN(XInternAtom);
  X_FN(XQueryTree);
  X_FN(XGetWindowProperty);
  X_FN(XFree);
  X_FN(XSendEvent);
  X_FN(XFlush);
  X_FN(XGetWindowAttributes);
#undef X_FN
  Display* display = XOpenDisplay_(display_name.c_str());
  if (!display) return std::unexpected("cannot open display " + display_name);
  Atom pid_atom = XInternAtom_(display, "_NET_WM_PID", False);
  ::Window root = RootWindow(display, DefaultScreen(display)), parent = 0, *children = nullptr;
  unsigned count = 0;
  ::Window target = 0;
  if (XQueryTree_(display, root, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !target; ++i) {
      // GTK also marks its hidden group-leader window with the pid.
      XWindowAttributes attributes{};
      if (!XGetWindowAttributes_(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty_(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                              &data) == Success &&
          data && items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
        target = children[i];
      if (data) XFree_(data);
    }
    if (children) XFree_(children);
  }
  if (!target) {
    XCloseDisplay_(display);
    return std::unexpected("no window of the program found");
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom_(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom_(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent_(display, target, False, NoEventMask, &event);
  XFlush_(display);
  XCloseDisplay_(display);
  return {};
}

std::string pixel(const fs::path& image, int x, int y) {
  auto r = run_subprocess({.argv = {"convert", image.string(), "-format",
                                    "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
                                    "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y), "info:"}});
  return r && r->ok() ? r->out : "?";
}

TEST(DesktopShell, WindowPaintsAnswersACommandAndClosesWithStatusZero) {
  for (const char* tool : {"Xvfb", "import", "identify", "convert"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: the desktop window can't be checked here";

  VirtualDisplay x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  const std::string display = x.name;

  char folder_template[] = "/tmp/kavra-desktop-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const fs::path home = folder_template;
  Running app;
  ASSERT_TRUE(app.start({.argv = {KAVRA_EXE},
                         .env = {{"DISPLAY", display},
                                 {"GDK_BACKEND", "x11"},
                                 {"WAYLAND_DISPLAY", ""},
                                 {"NO_AT_BRIDGE", "1"},
                                 {"GSETTINGS_BACKEND", "memory"},
                                 {"XDG_DATA_HOME", (home / "data").string()},
                                 {"XDG_CACHE_HOME", (home / "cache").string()},
                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                 {"KAVRA_PRINT_PAGE_TEXT", "1"}}}));

  // The Home footer shows the version the page asked the back end for through
  // the bridge. (Usually a few seconds; the limits leave room for a busy machine.)
  const std::regex ready(R"(page text: .*Kavra Rozovav 0\.1\.0)");
  bool answered = app.wait_until([&] { return app.finished() || std::regex_search(app.output(), ready); }, 90s);
  ASSERT_TRUE(answered && !app.finished()) << "the page did not show the command's answer; output:\n" << app.output();
  const fs::path shots = fs::path(KAVRA_EXE).parent_path() / "screenshots";
  fs::create_directories(shots);
  const fs::path shot = shots / "desktop-shell.png";
  // The text is in the page a moment before it is on the screen.
  int colours = 0;
  std::string grab_error;
  app.wait_until(
      [&] {
        auto grabbed = run_subprocess({.argv = {"import", "-display", display, "-window", "root", shot.string()}});
        if (!grabbed || !grabbed->ok()) {
          grab_error = grabbed ? grabbed->err : grabbed.error();
          return false;
        }
        auto counted = run_subprocess({.argv = {"identify", "-format", "%k", shot.string()}});
        colours = counted && counted->ok() ? std::atoi(counted->out.c_str()) : 0;
        return colours > 16;
      },
      20s);
  ASSERT_GT(colours, 16) << "the page never painted more than flat colour " << grab_error;
  // 1440 × 900, centred on the 1600 × 1000 screen: inside its corners the
  // window's dark background, outside them the bare black screen.
  for (auto [x, y] : {std::pair{81, 51}, {1518, 51}, {81, 948}, {1518, 948}})
    EXPECT_NE(pixel(shot, x, y), "0,0,0") << "inside the window at " << x << "," << y;
  for (auto [x, y] : {std::pair{78, 48}, {1521, 48}, {78, 951}, {1521, 951}})
    EXPECT_EQ(pixel(shot, x, y), "0,0,0") << "outside the window at " << x << "," << y;

  auto closed = request_window_close(display, app.process->pid());
  ASSERT_TRUE(closed) << closed.error();
  ASSERT_TRUE(app.wait_until([&] { return app.finished(); }, 10s)) << "the program kept running after its window closed";
  {
    std::lock_guard guard(app.lock);
    EXPECT_EQ(app.result->exit_code, 0) << app.result->status_text();
    EXPECT_EQ(app.result->term_signal, 0);
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
}  // namespace kavra
