#pragma once
// The output window: the editor's preview full screen on a second monitor.
// The back end owns it: open_output_window() makes it on the monitor the page
// picked (physical pixels of the virtual desktop), close_output_window()
// destroys it, and whenever it is gone, however that happened, the main window
// hears "output-closed". When the main window goes, the output window goes too.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kavra::shell {
class Shell;
}

namespace kavra::output {

struct OutputTarget {
  int32_t x = 0, y = 0;
  uint32_t w = 0, h = 0;
};

// Null shell: no window system to open it in.
std::expected<void, std::string> open_output_window(shell::Shell* shell, const OutputTarget& target);
void close_output_window(shell::Shell* shell);

// A monitor as the window system describes it: logical geometry and scale.
struct MonitorGeometry {
  int x = 0, y = 0, w = 0, h = 0;
  int scale = 1;
};
// The monitor an output window for the physical point (x, y) belongs on: the
// one whose physical top-left corner is that point, else the one whose
// physical rectangle holds it, else -1.
int monitor_for_physical_point(const std::vector<MonitorGeometry>& monitors, int64_t x, int64_t y);

}  // namespace kavra::output
