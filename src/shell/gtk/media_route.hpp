#pragma once
// The desktop window's route for media elements. WebKitGTK hands a <video> or
// <audio> address straight to GStreamer, which cannot read the window's own
// custom scheme, so pictures and sound the page plays come from a loopback
// HTTP server instead: GET /media/<token>/asset/<encoded path>, with the same
// scope and range rules as the scheme's /asset/ route. Only 127.0.0.1 with its
// own port as Host, the random per-run token, and no Origin or the window's
// own are accepted.
//
//   MediaRoute route;
//   if (route.start()) script sets window.__KAVRA_SHELL__.media = route.base();
//   ... route.stop();   // also on destruction
#include "shell/serve/http_server.hpp"

#include <string>
#include <thread>

namespace kavra::shell::desktop {

class MediaRoute {
 public:
  MediaRoute() = default;
  ~MediaRoute();
  MediaRoute(const MediaRoute&) = delete;
  MediaRoute& operator=(const MediaRoute&) = delete;

  // Listens on a free loopback port; false when it cannot.
  bool start();
  void stop();
  // "http://127.0.0.1:<port>/media/<token>", empty before start().
  const std::string& base() const { return base_; }

 private:
  serve::HttpServer server_;  // its connection limits, and ranges never applied twice
  std::thread listener_;
  std::string token_;
  std::string host_header_;
  std::string base_;
};

}  // namespace kavra::shell::desktop
