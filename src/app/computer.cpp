#include "app/computer.hpp"

#include <sys/statvfs.h>

#include <vector>

#include "util/subprocess.hpp"
#include "util/utf8.hpp"

namespace kavra::app {
namespace fs = std::filesystem;

std::optional<DiskFigures> disk_space(const fs::path& path) {
  fs::path asked = path;
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    // A folder not made yet (or a file) is asked about through its parent.
    fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path) asked = parent;
  }
  struct statvfs s{};
  if (asked.empty() || statvfs(asked.c_str(), &s) != 0) return std::nullopt;
  const uint64_t unit = s.f_frsize ? s.f_frsize : s.f_bsize;
  return DiskFigures{static_cast<uint64_t>(s.f_bavail) * unit, static_cast<uint64_t>(s.f_blocks) * unit};
}

namespace {

std::expected<void, std::string> run_shutdown_tool(std::vector<std::string> argv) {
  SubprocessOptions o;
  o.argv = std::move(argv);
  auto child = Subprocess::start(std::move(o));
  if (!child) return std::unexpected(child.error());
  SubprocessResult r = (*child)->wait();
  if (r.ok()) return {};
  // Here the tool refuses only what it can't do (no right to power off): saying
  // "done" then would leave the user waiting for a shutdown that never comes.
  std::string_view reason = trim_space(r.err);
  if (auto last = reason.rfind('\n'); last != std::string_view::npos) reason = trim_space(reason.substr(last + 1));
  return std::unexpected(reason.empty() ? r.status_text() : std::string(reason));
}

}  // namespace

std::expected<void, std::string> schedule_shutdown() {
  // "+2": two minutes, the same delay the notice promises.
  return run_shutdown_tool({"shutdown", "-h", "+2", kShutdownNotice});
}

std::expected<void, std::string> cancel_shutdown() { return run_shutdown_tool({"shutdown", "-c"}); }

}  // namespace kavra::app
