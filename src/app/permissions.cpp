/*
 * Decides whether a window may use a shell operation, and whether a link or file may be handed to
 * the opener. Each check starts from refusal and returns success only when a listed rule matches,
 * otherwise an error naming what was asked for. Operation checks depend on nothing but the two
 * strings, while the path check also consults the disk to resolve the path.
 */
#include "app/permissions.hpp"

#include <array>
#include <filesystem>
#include <set>

#include "app/paths.hpp"

namespace kavra::app {

namespace {
// The main set (windows "main" and "rec-control"): every operation the page may
// use. The output window may only send and hear events.
const std::set<std::string_view>& main_set() {
  // Built once, on the first call, and only read afterwards. The views point at string literals,
  // which live as long as the program, so nothing here needs to own its text.
  static const std::set<std::string_view> ops = {
      "app|version", "app|name", "app|tauri_version", "app|identifier", "app|bundle_type",
      "app|register_listener", "app|remove_listener", "app|supports_multiple_windows",
      "event|emit", "event|emit_to", "event|listen", "event|unlisten",
      "window|minimize", "window|unminimize", "window|set_focus", "window|maximize", "window|unmaximize", "window|toggle_maximize", "window|close",
      "window|destroy", "window|start_dragging", "window|set_fullscreen", "window|set_title",
      "window|get_all_windows", "window|scale_factor", "window|inner_position", "window|outer_position",
      "window|inner_size", "window|outer_size", "window|is_fullscreen", "window|is_minimized",
      "window|is_maximized", "window|is_focused", "window|is_decorated", "window|is_resizable",
      "window|is_maximizable", "window|is_minimizable", "window|is_closable", "window|is_visible",
      "window|is_enabled", "window|title", "window|theme", "window|current_monitor", "window|primary_monitor",
      "window|monitor_from_point", "window|available_monitors", "window|cursor_position",
      "window|is_always_on_top", "window|activity_name", "window|scene_identifier",
      "window|internal_toggle_maximize",
      "webview|set_webview_zoom", "webview|set_zoom", "webview|get_all_webviews", "webview|webview_position",
      "webview|webview_size", "webview|internal_toggle_devtools",
      "path|resolve_directory", "path|resolve", "path|normalize", "path|join", "path|dirname", "path|extname",
      "path|basename", "path|is_absolute", "path|video_dir",
      "resources|close",
      "dialog|message", "dialog|open", "dialog|save",
      "opener|open_url", "opener|reveal", "opener|open_path",
      "updater|check", "updater|download", "updater|install", "updater|download_and_install",
      "log|log",
  };
  return ops;
}

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool prefix_of(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
}  // namespace

// An operation is spelled "family|name" and must match in full, except in the families granted by
// prefix: "menu|new" passes through "menu|", while "window|new" fails because it isn't in the set.
// A label other than the three handled here is refused everything.
std::expected<void, std::string> check_access(std::string_view operation, std::string_view label) {
  bool allowed = false;
  if (label == "main" || label == "rec-control") {
    // The menu, tray and image families are granted whole.
    allowed = main_set().contains(operation) || prefix_of(operation, "menu|") || prefix_of(operation, "tray|") ||
              prefix_of(operation, "image|");
  } else if (label == "output") {
    // Spelled out rather than matched by an "event|" prefix, so an event operation added later
    // stays closed to this window until it is listed.
    allowed = operation == "event|emit" || operation == "event|emit_to" || operation == "event|listen" ||
              operation == "event|unlisten";
  }
  if (allowed) return {};
  return std::unexpected("Command plugin:" + std::string(operation) + " not allowed by ACL");
}

std::expected<void, std::string> check_open_url(std::string_view url) {
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"})
    if (prefix_of(url, scheme)) return {};
  return std::unexpected("Not allowed to open url " + std::string(url));
}

std::expected<void, std::string> check_open_path(std::string_view path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Symlinks and ".." are resolved before the folders are compared, and the last parts need not
  // exist. With resources in /opt/app, "/opt/app/licenses/../b" becomes "/opt/app/b" and is
  // refused, and so is "/opt/app/licenses/sub/a", whose parent is sub.
  fs::path wanted = fs::weakly_canonical(fs::path(path), ec);
  // Resolved the same way, so the two still match when the program is installed behind a symlink.
  fs::path licenses = fs::weakly_canonical(paths::resource_dir() / "licenses", ec);
  // Files directly in the shipped licences folder, nothing else.
  if (!ec && fs::path(path).is_absolute() && wanted.parent_path() == licenses) return {};
  return std::unexpected("Not allowed to open path " + std::string(path));
}

}  // namespace kavra::app
