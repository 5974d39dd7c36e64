#pragma once
// The window system the program runs in. Two shells implement it: the desktop
// shell (GTK + WebKitGTK windows) and serve mode (the same page, commands and
// events over HTTP on 127.0.0.1, for machines without a display and for tests).
//
// Threads: run() runs the event loop on the calling (main) thread and calls
// on_ready there once before any command is served. Sync commands run on the
// main thread; post_to_main() queues work there from any thread.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "util/json.hpp"

namespace kavra::shell {

class Shell {
 public:
  virtual ~Shell() = default;
  virtual int run(std::function<void()> on_ready) = 0;
  virtual void post_to_main(std::function<void()> task) = 0;
  // One of the shell's own operations for the window `label` ("window|minimize",
  // "dialog|open", …), after the permission check.
  virtual std::expected<Json, std::string> shell_op(const std::string& operation, const Json& args,
                                                    const std::string& label) = 0;
  // Opens (or shows) a window with its page fragment ("output", "rec-control").
  virtual std::expected<void, std::string> open_window(const std::string& label, const Json& geometry) = 0;
  virtual void close_window(const std::string& label) = 0;
  // Ends the event loop with this exit code.
  virtual void quit(int code) = 0;
};

// The running shell, for commands that open windows or dialogs; null before run().
Shell* current();
void set_current(Shell* shell);

std::unique_ptr<Shell> make_serve_shell(const std::string& address);
std::unique_ptr<Shell> make_desktop_shell();

}  // namespace kavra::shell
