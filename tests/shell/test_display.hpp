#pragma once
// Test helpers for the desktop shell: a child program whose output is watched
// while it runs, and a private X server on a display it picks itself.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "util/subprocess.hpp"

namespace kavra::test {

using namespace std::chrono_literals;

inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    if (::access((std::filesystem::path(dirs.substr(pos, end - pos)) / program).c_str(), X_OK) == 0) return true;
    pos = end + 1;
  }
  return false;
}

// A child whose output is collected while it runs.
struct Running {
  std::unique_ptr<Subprocess> process;
  std::thread waiter;
  std::mutex lock;
  std::string out;
  std::optional<SubprocessResult> result;

  std::expected<void, std::string> start(SubprocessOptions options) {
    options.on_stdout = [this](std::string_view chunk) {
      std::lock_guard guard(lock);
      out += chunk;
    };
    options.on_stderr = [](std::string_view) {};
    auto started = Subprocess::start(std::move(options));
    if (!started) return std::unexpected(started.error());
    process = std::move(*started);
    waiter = std::thread([this] {
      auto r = process->wait();
      std::lock_guard guard(lock);
      result = r;
    });
    return {};
  }
  std::string output() {
    std::lock_guard guard(lock);
    return out;
  }
  bool finished() {
    std::lock_guard guard(lock);
    return result.has_value();
  }
  template <class Pred>
  bool wait_until(Pred pred, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return pred();
  }
  ~Running() {
    if (process && !finished()) process->kill();
    if (waiter.joinable()) waiter.join();
  }
};

// Xvfb on a free display (it reports the number it took), for as long as this
// lives; it also ends once its last client has gone, so a test that is killed
// leaves no server behind.
struct VirtualDisplay {
  Running server;
  std::string name;  // ":N"

  bool start(const std::string& screen = "1600x1000x24") {
    if (!server.start({.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-terminate"}})) return false;
    const std::regex number(R"((\d+)\s*\n)");
    server.wait_until([&] { return server.finished() || std::regex_search(server.output(), number); }, 10s);
    std::smatch m;
    std::string out = server.output();
    if (server.finished() || !std::regex_search(out, m, number)) return false;
    name = ":" + m[1].str();
    return true;
  }
};

}  // namespace kavra::test
