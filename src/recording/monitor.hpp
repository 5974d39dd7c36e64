#pragma once
// The primary monitor a recording captures, in physical pixels.
#include "recording/rect.hpp"
#include "util/json.hpp"

namespace kavra::shell {
class Shell;
}

namespace kavra::recording {

// The shell's answer to "window|primary_monitor"; without a shell, XRandR's
// primary output; 0,0 1920 x 1080 at scale 1 when nothing answers.
Monitor primary_monitor_rect(shell::Shell* shell);
// A "window|primary_monitor" answer ({size, position, scaleFactor}) read back.
Monitor monitor_from_json(const Json& answer);
// XRandR's primary output as a "window|primary_monitor" answer (serve mode
// without fake monitors); null without a display.
Json xrandr_primary_monitor_json();

}  // namespace kavra::recording
