// The real program in a real GTK window on a private X server: the page
// paints, a command round-trips from the page, and closing the window the way
// a window manager does ends the program with status 0; a person's keys and
// clicks (through the X test extension) open an empty episode in the editor.
#include "support/build_paths.hpp"
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "shell/desktop_session.hpp"
#include "util/json.hpp"

#include <fstream>

// Last: Xlib's macros (Status, Success, None) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kavra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::desktop_env;
using test::FakeInput;
using test::latest_page_text;
using test::on_path;
using test::page_shows;
using test::pixel;
using test::playing_video_time;
using test::Running;
using test::screenshot_dir;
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
  ASSERT_TRUE(app.start({.argv = {::kavra::test::kavra_exe()}, .env = desktop_env(display, home)}));

  // The Home footer shows the version the page asked the back end for through
  // the bridge. (Usually a few seconds; the limits leave room for a busy machine.)
  const std::regex ready(R"(page text: .*Kavra Rozovav 0\.1\.0)");
  bool answered = app.wait_until([&] { return app.finished() || std::regex_search(app.output(), ready); }, 90s);
  ASSERT_TRUE(answered && !app.finished()) << "the page did not show the command's answer; output:\n" << app.output();
  const fs::path shots = screenshot_dir();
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
  // The window list names the window by its class and shows the mark, drawn
  // at the small and large sizes window lists ask for.
  const test::WindowBox window = test::window_of(display, app.process->pid());
  ASSERT_TRUE(window.found);
  EXPECT_EQ(window.class_name, "Kavra Rozovav");
  EXPECT_EQ(window.instance_name, "kavra-rozovav");
  std::set<unsigned long> icon_widths;
  for (auto [wide, high] : window.icon_sizes) {
    EXPECT_EQ(wide, high) << "the mark is square";
    icon_widths.insert(wide);
  }
  EXPECT_TRUE(icon_widths.contains(16) && icon_widths.contains(48) && icon_widths.contains(256))
      << "icon sizes: " << icon_widths.size();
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


TEST(DesktopShell, OpensAnEmptyEpisodeInTheEditor) {
  for (const char* tool : {"Xvfb", "import", "identify", "convert"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: the desktop window can't be checked here";

  VirtualDisplay x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  FakeInput input(x.name);
  if (!input.ready()) GTEST_SKIP() << "the X test extension is not loadable here";

  char folder_template[] = "/tmp/kavra-desktop-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const fs::path home = folder_template;
  Running app;
  ASSERT_TRUE(app.start({.argv = {::kavra::test::kavra_exe()}, .env = desktop_env(x.name, home, "Empty episode;Export episode")}));
  auto page_text = [&] { return latest_page_text(app); };
  auto shows = [&](const std::string& text, std::chrono::seconds limit) { return page_shows(app, text, limit); };
  // The 1440 × 900 window sits centred on the 1600 × 1000 screen; keys go to the window under the pointer.
  const int left = 80, top = 50;
  input.move(left + 720, top + 450);

  ASSERT_TRUE(shows("Licence agreement", 90s)) << app.output();
  input.key(0xff0d);  // Return: the agreement's Accept has the focus
  ASSERT_TRUE(shows("What language do people speak", 20s)) << page_text();
  input.key(0xff1b);  // Escape skips the first-run questions
  ASSERT_TRUE(shows("No episodes yet", 20s)) << page_text();
  ASSERT_TRUE(app.wait_until([&] { return page_text().find("What language") == std::string::npos; }, 10s)) << page_text();
  auto place = test::control_at(app, "Empty episode", 20s);
  ASSERT_TRUE(place) << page_text();
  input.click(left + place->first, top + place->second);
  ASSERT_TRUE(shows("Import a video and it lands here.", 30s)) << page_text();

  const fs::path shots = screenshot_dir();
  const fs::path shot = shots / "desktop-editor.png";
  // The text is in the page before the screen shows it: wait for the editor's
  // blue Export button where the page says it is (Home has none).
  const auto export_button = test::control_at(app, "Export episode", 20s);
  ASSERT_TRUE(export_button) << page_text();
  std::string at_export;
  auto blue = [](const std::string& rgb) {
    int r = 0, g = 0, b = 0;
    return std::sscanf(rgb.c_str(), "%d,%d,%d", &r, &g, &b) == 3 && b > 150 && r < 120;
  };
  app.wait_until(
      [&] {
        auto grabbed = run_subprocess({.argv = {"import", "-display", x.name, "-window", "root", "-crop",
                                                "1440x900+80+50", "+repage", shot.string()}});
        at_export = grabbed && grabbed->ok() ? pixel(shot, export_button->first, export_button->second - 9) : "?";  // above its words
        return blue(at_export);
      },
      20s);
  EXPECT_TRUE(blue(at_export)) << "the editor's top bar never showed; colour there: " << at_export;
  auto counted = run_subprocess({.argv = {"identify", "-format", "%k", shot.string()}});
  const int colours = counted && counted->ok() ? std::atoi(counted->out.c_str()) : 0;
  EXPECT_GT(colours, 16) << "the editor never painted";
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
}  // namespace kavra

namespace kavra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::desktop_env;
using test::FakeInput;
using test::latest_page_text;
using test::on_path;
using test::page_shows;
using test::playing_video_time;
using test::Running;
using test::screenshot_dir;
using test::VirtualDisplay;


TEST(DesktopShell, PlaysAnH264ClipFromTheLocalFileRoute) {
  for (const char* tool : {"Xvfb", "import", "identify", "ffmpeg"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed: the desktop window can't be checked here";

  VirtualDisplay x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  FakeInput input(x.name);
  if (!input.ready()) GTEST_SKIP() << "the X test extension is not loadable here";

  char folder_template[] = "/tmp/kavra-desktop-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const fs::path home = folder_template;
  // An episode with one H.264/AAC clip, as the auto-save keeps it: Home lists it.
  const fs::path clip = home / "clip.mp4";
  auto made = run_subprocess({.argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=6",
                                       "-f", "lavfi", "-i", "sine=f=440:d=6", "-c:v", "libx264", "-preset", "ultrafast",
                                       "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip.string()}});
  ASSERT_TRUE(made && made->ok()) << (made ? made->err : made.error());
  const fs::path projects = home / "data/com.razozadud.kavra.rozovav/projects";
  fs::create_directories(projects);
  {
    const Json source{{"path", clip.string()}, {"fileName", "clip.mp4"}, {"durationSec", 6}, {"hasVideo", true},
                      {"hasAudio", true}, {"width", 320}, {"height", 180}, {"videoCodec", "h264"}};
    const Json project{{"id", "smoke1"},
                       {"name", "Smoke episode"},
                       {"aspect", "16:9"},
                       {"captionStyle", "bold-pop"},
                       {"createdAt", 1700000000000},
                       {"updatedAt", 1700000000000},
                       {"tracks", Json::array({{{"kind", "video"},
                                                {"label", "Video"},
                                                {"clips", Json::array({{{"id", "c1"},
                                                                        {"label", "clip"},
                                                                        {"start", 0},
                                                                        {"end", 6},
                                                                        {"inPoint", 0},
                                                                        {"source", source}}})}}})}};
    std::ofstream(projects / "smoke1.json") << project.dump();
  }
  Running app;
  ASSERT_TRUE(app.start({.argv = {::kavra::test::kavra_exe()}, .env = desktop_env(x.name, home, "Smoke episode")}));
  auto page_text = [&] { return latest_page_text(app); };
  auto shows = [&](const std::string& text, std::chrono::seconds limit) { return page_shows(app, text, limit); };
  const int left = 80, top = 50;
  input.move(left + 720, top + 450);
  ASSERT_TRUE(shows("Licence agreement", 90s)) << app.output();
  input.key(0xff0d);  // Return: Accept
  ASSERT_TRUE(shows("What language do people speak", 20s)) << page_text();
  input.key(0xff1b);  // Escape skips the first-run questions
  ASSERT_TRUE(shows("Smoke episode", 20s)) << page_text();
  ASSERT_TRUE(app.wait_until([&] { return page_text().find("What language") == std::string::npos; }, 10s)) << page_text();
  const fs::path shots = screenshot_dir();
  // The text is in the page a moment before the screen shows it.
  const fs::path home_shot = shots / "desktop-home-recent.png";
  app.wait_until(
      [&] {
        auto grabbed = run_subprocess({.argv = {"import", "-display", x.name, "-window", "root", "-crop",
                                                "1440x900+80+50", "+repage", home_shot.string()}});
        auto counted = run_subprocess({.argv = {"identify", "-format", "%k", home_shot.string()}});
        return grabbed && grabbed->ok() && counted && counted->ok() && std::atoi(counted->out.c_str()) > 16;
      },
      20s);
  auto card = test::control_at(app, "Smoke episode", 20s);  // the recent episode's card
  ASSERT_TRUE(card) << page_text();
  input.click(left + card->first, top + card->second);
  ASSERT_TRUE(shows("Reel shape", 30s)) << page_text();
  const fs::path editor_shot = shots / "desktop-editor-clip.png";
  app.wait_until(
      [&] {
        auto grabbed = run_subprocess({.argv = {"import", "-display", x.name, "-window", "root", "-crop",
                                                "1440x900+80+50", "+repage", editor_shot.string()}});
        auto counted = run_subprocess({.argv = {"identify", "-format", "%k", editor_shot.string()}});
        return grabbed && grabbed->ok() && counted && counted->ok() && std::atoi(counted->out.c_str()) > 64;
      },
      20s);
  input.move(left + 700, top + 300);
  input.key(0x20);  // Space plays
  // Playing: the video element's clock moves on for a second and more.
  double first = -1;
  ASSERT_TRUE(app.wait_until([&] { return (first = playing_video_time(page_text())) >= 0; }, 20s))
      << "no video played; page: " << page_text();
  EXPECT_TRUE(app.wait_until([&] { return playing_video_time(page_text()) >= first + 1.0; }, 15s))
      << "the video's time stayed near " << first << "; page: " << page_text();
  (void)run_subprocess({.argv = {"import", "-display", x.name, "-window", "root", "-crop", "1440x900+80+50", "+repage",
                                 (shots / "desktop-playing.png").string()}});
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
}  // namespace kavra
