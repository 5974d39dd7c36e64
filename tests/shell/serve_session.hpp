#pragma once
// The real program in serve mode on a free port, with its own per-user folders,
// and small HTTP helpers that talk to it over loopback sockets.
#include "support/build_paths.hpp"
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "shell/test_display.hpp"
#include "support/temp_home.hpp"

namespace kavra::test {

struct ServeSession {
  TempDir home;
  Running app;
  int port = 0;
  std::string token;

  std::filesystem::path cache() const { return home / "cache/com.razozadud.kavra.rozovav"; }

  // An empty `address` starts it without one; `folders` replaces the session's
  // own per-user folders (so two sessions can share them).
  bool start(const std::string& address = "127.0.0.1:0", const std::filesystem::path& folders = {}) {
    const std::filesystem::path base = folders.empty() ? home.path() : folders;
    std::vector<std::string> argv{::kavra::test::kavra_exe(), "--serve"};
    if (!address.empty()) argv.push_back(address);
    auto started = app.start({.argv = argv,
                              .env = {{"XDG_DATA_HOME", (base / "data").string()},
                                      {"XDG_CACHE_HOME", (base / "cache").string()},
                                      {"XDG_CONFIG_HOME", (base / "config").string()},
                                      {"DISPLAY", ""},
                                      {"WAYLAND_DISPLAY", ""}}});
    if (!started) return false;
    const std::regex ready(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
    std::smatch m;
    app.wait_until([&] { return app.finished() || std::regex_search(app.output(), ready); }, 30s);
    std::string out = app.output();
    if (!std::regex_search(out, m, ready)) return false;
    port = std::stoi(m[1].str());
    token = m[2].str();
    return true;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  // A client that presents the token as a header, as the page's calls do.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_default_headers({{"X-Kavra-Token", token}});
    c.set_connection_timeout(5);
    c.set_read_timeout(20);
    return c;
  }
};

// A plain TCP connection to 127.0.0.1:port; -1 when refused.
inline int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until `done(text)` holds, the peer closes, or `limit` passes.
// `closed` tells whether the peer ended the connection.
template <class Done>
std::string read_until(int fd, Done done, std::chrono::milliseconds limit, bool* closed = nullptr) {
  std::string text;
  auto end = std::chrono::steady_clock::now() + limit;
  if (closed) *closed = false;
  while (!done(text)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// The status of an HTTP answer's first line, or 0.
inline int status_of(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
  return std::atoi(answer.c_str() + 9);
}

}  // namespace kavra::test
