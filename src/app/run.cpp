#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_state.hpp"
#include "app/paths.hpp"
#include "app/setup_hook.hpp"
#include "app/shutdown.hpp"
#include "assets/serve.hpp"
#include "export/leftovers.hpp"
#include "log/log.hpp"
#include "shell/shell.hpp"
#include "updates/updater.hpp"

namespace kavra::app {

namespace {
constexpr int kStartupFailure = 101;

int fail(const std::string& what) {
  std::fprintf(stderr, "error while running Kavra: %s\n", what.c_str());
  return kStartupFailure;
}

// The embedded UI is unpacked and indexed on a thread of its own with a roomy
// stack while the main thread waits, as the rest of start-up needs it whole.
std::optional<std::string> build_context_on_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void*) -> void* {
        pthread_setname_np(pthread_self(), "app-context");
        (void)assets::app_assets();
        return nullptr;
      },
      nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc);
  pthread_join(thread, nullptr);
  return std::nullopt;
}

constexpr const char* kUsage =
    "Usage: kavra-podcast [--serve [127.0.0.1:PORT]]\n"
    "  (no option)               open the editor's window, or serve it when there is no display\n"
    "  --serve [127.0.0.1:PORT]  serve the editor to a browser on this computer only\n"
    "                            (PORT 1-65535, or 0 for any free port; none: the last run's)\n"
    "  --help                    show this text\n";

bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}
}  // namespace

int run(int argc, char** argv) {
  // Asking for help must not start the program on the user's folders.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  updates::remember_launch(argc, argv);
  bool serve = false;
  std::string address;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--serve") {
      serve = true;
      if (i + 1 < argc && argv[i + 1][0] != '-') address = argv[++i];
    }
  }

  auto logs = paths::app_log_dir();
  if (!logs) return fail(logs.error());
  if (auto ok = log::init(*logs, std::string(paths::kProductName) + ".log"); !ok) return fail(ok.error());
  (void)account::account_state();
  // Hidden part files and stems of an export that was killed are removed.
  exporting::sweep_export_leftovers();
  if (auto error = build_context_on_thread()) return fail(*error);

  std::unique_ptr<shell::Shell> shell;
  if (!serve && has_display()) shell = shell::make_desktop_shell();
  if (!shell) {
    if (!serve) std::printf("No display found: serving the editor to a browser instead.\n");
    shell = shell::make_serve_shell(address);
  }
  shell::set_current(shell.get());
  shell->set_quit_hook(shutdown_jobs_and_children);
  int code = shell->run(setup_hook);
  shutdown_jobs_and_children();  // again, for a shell that ended without its loop
  shell::set_current(nullptr);
  // after an installed update: the new executable, with the same arguments
  updates::restart_if_requested();
  return code;
}

}  // namespace kavra::app
