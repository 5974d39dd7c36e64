#pragma once
// Test support: the real program in serve mode on a free port with per-user
// folders of its own, and requests to it that carry its token. Commands and
// failures are then seen exactly as a page (or a script) sees them.
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "shell/test_display.hpp"
#include "support/temp_home.hpp"

namespace kavra::test {

class ServeProcess {
 public:
  // Starts `kavra-podcast --serve 127.0.0.1:0`; an error text when it did not
  // print its address in time.
  std::expected<void, std::string> start(std::map<std::string, std::string> env = {}) {
    env.emplace("XDG_DATA_HOME", (dir_ / "data").string());
    env.emplace("XDG_CACHE_HOME", (dir_ / "cache").string());
    env.emplace("XDG_CONFIG_HOME", (dir_ / "config").string());
    if (auto started = app_.start({.argv = {KAVRA_EXE, "--serve", "127.0.0.1:0"}, .env = env}); !started)
      return started;
    const std::regex ready(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
    std::smatch match;
    bool up = app_.wait_until(
        [&] {
          std::string out = app_.output();
          return app_.finished() || std::regex_search(out, match, ready);
        },
        std::chrono::seconds(60));
    std::string out = app_.output();
    if (!up || !std::regex_search(out, match, ready)) return std::unexpected("serve mode did not start:\n" + out);
    port_ = std::stoi(match[1]);
    token_ = match[2];
    return {};
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_default_headers({{"X-Kavra-Token", token_}});
    c.set_read_timeout(std::chrono::seconds(60));
    return c;
  }

  // POST /ipc/<encoded name> with a JSON (or any) body.
  httplib::Result call(const std::string& encoded_name, const std::string& body,
                       const std::string& content_type = "application/json") const {
    return client().Post("/ipc/" + encoded_name, body, content_type);
  }

  bool running() { return !app_.finished(); }
  std::string output() { return app_.output(); }
  std::filesystem::path root() const { return dir_.path(); }
  std::filesystem::path log_file() const {
    return dir_ / "cache/com.razozadud.kavra.rozovav/logs/Kavra Rozovav.log";
  }
  std::filesystem::path crash_folder() const { return dir_ / "cache/com.razozadud.kavra.rozovav/logs/crashes"; }

 private:
  TempDir dir_;
  Running app_;  // declared after the folder: stopped before the folder goes
  int port_ = 0;
  std::string token_;
};

}  // namespace kavra::test
