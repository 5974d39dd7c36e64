/*
 * Renders the SVG mark once per size and hands GTK the whole set as the default icon list. It is
 * all or nothing: one failed size releases those already drawn and leaves the default unchanged.
 */
#include "shell/gtk/window_icon.hpp"

#include <cstring>

#include "log/log.hpp"

namespace kavra::shell::desktop {

bool set_default_window_icon() {
  GList* icons = nullptr;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    // The stream reads the text in place without copying it, so the text must outlive the stream.
    GInputStream* svg = g_memory_input_stream_new_from_data(kMarkSvg, static_cast<gssize>(std::strlen(kMarkSvg)), nullptr);
    GError* error = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_stream_at_scale(svg, size, size, TRUE, nullptr, &error);
    g_object_unref(svg);
    if (!icon) {
      log::warn("kavra_lib::shell::desktop",
                std::string("The window icon could not be drawn: ") + (error ? error->message : "unknown error"));
      if (error) g_error_free(error);
      g_list_free_full(icons, g_object_unref);
      return false;
    }
    icons = g_list_append(icons, icon);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
  return true;
}

}  // namespace kavra::shell::desktop
