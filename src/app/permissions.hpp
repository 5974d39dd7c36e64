#pragma once
// Which of the shell's own operations ("window|minimize", "event|emit_to", …)
// a window may call, by its label. The program's commands are not in here:
// every window may call every command.
#include <expected>
#include <string>
#include <string_view>

namespace kavra::app {

// Empty when allowed; otherwise "Command plugin:{operation} not allowed by ACL".
std::expected<void, std::string> check_access(std::string_view operation, std::string_view window_label);

// Opener scopes: "Not allowed to open url {url}" / "Not allowed to open path {path}".
std::expected<void, std::string> check_open_url(std::string_view url);
std::expected<void, std::string> check_open_path(std::string_view path);

}  // namespace kavra::app
