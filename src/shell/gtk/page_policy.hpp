#pragma once
// The desktop shell's decisions that need no window: which addresses a web view
// may load, what a request on the application's scheme asks for, and the
// scripts the shell runs in a page. Kept apart from GTK so they can be tested.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace kavra::shell::desktop {

// The application's own scheme and its one origin. Local storage (every
// setting of the page) belongs to this origin, so it never changes.
inline constexpr const char* kScheme = "kavra";
inline constexpr const char* kOrigin = "kavra://app";

// The address a window with this label loads: the entry page, with the label
// as fragment for every window but `main`.
std::string page_address(std::string_view label);

enum class Navigation {
  Load,           // the application's own origin (or an empty frame)
  OpenExternally, // a web, mail or phone address: handed to the system
  Refuse,         // anything else
};
Navigation classify_navigation(std::string_view uri);

// The path and query of an address on the application's own origin (the
// fragment cut off), or nothing for any other address.
std::optional<std::string> own_target(std::string_view uri);

// Full local paths from a text/uri-list (only file: addresses; comments and
// other schemes are skipped; percent-escapes decoded).
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// The statement that hands one event to a page's listeners.
std::string event_script(const std::string& event, const Json& payload, const std::optional<std::string>& target);

// What every page of a window runs before its own scripts: the shell record
// the bridge reads (with `media`, the base address media elements load local
// files from; empty without one), and the click rule that opens web links in a new window
// (blank target, or Ctrl/Shift held) with the system's handler.
std::string document_start_script(std::string_view label, std::string_view media_base = {});

// Glob patterns for one file-dialog filter's extensions ("mp4" -> "*.mp4",
// "*" -> "*"); letters match in either case.
std::vector<std::string> filter_patterns(const std::vector<std::string>& extensions);

}  // namespace kavra::shell::desktop
