#pragma once
// The window's icon: the edition's mark (the web UI's own SVG, compiled in),
// drawn at each size a desktop asks for so the window list shows it sharp.
#include <gtk/gtk.h>

namespace kavra::shell::desktop {

// The mark's SVG text, from the UI's sources at build time.
extern const char* const kMarkSvg;

// Sets the mark as the default icon of every window made from now on, at
// 16 to 256 pixels. False when it cannot be drawn (no SVG loader installed).
bool set_default_window_icon();

}  // namespace kavra::shell::desktop
