/*
 * Opens and closes the output window through the shell and works out which monitor a physical
 * point falls on. Handlers are registered before the window is opened, so its end is reported from
 * the first time on. Closing only asks the shell; the destroy handler tells the main window.
 */
#include "output/output_window.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "ipc/events.hpp"
#include "log/log.hpp"
#include "shell/shell.hpp"

namespace kavra::output {

namespace {

constexpr const char* kTarget = "kavra_lib::output";
constexpr const char* kLabel = "output";

// Each shell gets the window handlers once: the output window's end is told to
// the main window, and the main window's end takes the output window with it.
void watch_windows(shell::Shell* shell) {
  static std::mutex lock;
  static std::set<shell::Shell*> watched;
  std::lock_guard guard(lock);
  // A second registration for the same shell would make the main window hear each closing twice.
  if (!watched.insert(shell).second) return;
  shell->on_window_destroyed([shell](const std::string& label) {
    if (label == kLabel) events::emit_to("main", "output-closed", Json());
    else if (label == "main") close_output_window(shell);
  });
}

}  // namespace

std::expected<void, std::string> open_output_window(shell::Shell* shell, const OutputTarget& target) {
  if (!shell) return std::unexpected(std::string("There is no window system to show the output on."));
  watch_windows(shell);
  // The window opens without focus, and the main window is then focused, so typing stays with the
  // editor.
  Json geometry = {{"x", target.x},         {"y", target.y},           {"w", target.w},
                   {"h", target.h},         {"physical", true},        {"fullscreen", true},
                   {"focus", false},        {"skipTaskbar", true},     {"title", "Kavra output"}};
  // An output window that exists already keeps its place.
  if (auto opened = shell->open_window(kLabel, geometry); !opened) return std::unexpected(opened.error());
  (void)shell->shell_op("window|set_focus", Json::object(), "main");
  log::info(kTarget, "output window open at " + std::to_string(target.x) + "," + std::to_string(target.y));
  return {};
}

void close_output_window(shell::Shell* shell) {
  if (shell) shell->close_window(kLabel);
}

int monitor_for_physical_point(const std::vector<MonitorGeometry>& monitors, int64_t x, int64_t y) {
  int holder = -1;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    int64_t s = std::max(1, m.scale);
    int64_t px = int64_t(m.x) * s, py = int64_t(m.y) * s, pw = int64_t(m.w) * s, ph = int64_t(m.h) * s;
    if (px == x && py == y) return static_cast<int>(i);
    // The first monitor holding the point is only remembered, because a later one may have its
    // corner exactly there. With scale 2, a monitor at logical (1920, 0) sized 1280 by 720 starts
    // at 3840 and holds x up to 6399.
    if (holder < 0 && x >= px && x < px + pw && y >= py && y < py + ph) holder = static_cast<int>(i);
  }
  return holder;
}

}  // namespace kavra::output
