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
#include <mutex>
#include <string>
#include <vector>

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
  // Opens a window with its page fragment ("output", "rec-control"); a label
  // that is already open is left as it is. `geometry` (every key optional):
  //   x, y, w, h     position and size; logical pixels, or physical ones with "physical": true
  //   fullscreen     full screen on the monitor that holds (x, y)
  //   title, focus (take the focus when shown), resizable, alwaysOnTop, skipTaskbar
  // Each label has its own defaults ("output": full screen, not in the taskbar,
  // no focus; "rec-control": on top, fixed size, not in the taskbar, no focus).
  virtual std::expected<void, std::string> open_window(const std::string& label, const Json& geometry) = 0;
  virtual void close_window(const std::string& label) = 0;
  // Ends the event loop with this exit code.
  virtual void quit(int code) = 0;

  // `handler` runs on the main thread each time a window is gone, however it
  // went (its own close button, close_window, or a closed page).
  void on_window_destroyed(std::function<void(const std::string& label)> handler);

  // Work to finish as the program quits (the application's jobs and children):
  // the shell runs it once its event loop has ended, however it ended (the last
  // window closed, quit(), SIGTERM or SIGINT), before it waits for anything
  // still in flight. Set before run().
  void set_quit_hook(std::function<void()> hook) { quit_hook_ = std::move(hook); }

 protected:
  void notify_window_destroyed(const std::string& label);
  void run_quit_hook() {
    if (quit_hook_) quit_hook_();
  }

 private:
  std::function<void()> quit_hook_;
  std::mutex destroyed_lock_;
  std::vector<std::function<void(const std::string&)>> destroyed_handlers_;
};

// The running shell, for commands that open windows or dialogs; null before run().
Shell* current();
void set_current(Shell* shell);

std::unique_ptr<Shell> make_serve_shell(const std::string& address);
std::unique_ptr<Shell> make_desktop_shell();

}  // namespace kavra::shell
