#include "shell/gtk/media_route.hpp"

#include <openssl/crypto.h>

#include "assets/serve.hpp"
#include "log/log.hpp"
#include "shell/gtk/page_policy.hpp"
#include "shell/http_answer_writer.hpp"
#include "util/random.hpp"

namespace kavra::shell::desktop {
namespace {
constexpr const char* kTarget = "kavra_lib::shell";

bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

MediaRoute::~MediaRoute() { stop(); }

bool MediaRoute::start() {
  token_ = random_hex(16);
  // A paused player stops reading its answer for as long as the pause lasts
  // and reads on when playing resumes; an answer closed after the usual few
  // seconds left the picture stuck where the player's buffer ran out. The
  // player closes its connection when it lets go of the video.
  server_.set_write_timeout(std::chrono::hours(24));
  server_.Get(R"(/media/([0-9a-f]+)/asset/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string origin = req.get_header_value("Origin");
    if (!same_secret(req.matches[1].str(), token_) || req.get_header_value("Host") != host_header_ ||
        (!origin.empty() && origin != kOrigin)) {
      res.status = 403;
      res.set_content("Forbidden.", "text/plain");
      return;
    }
    // The path as sent, still percent-encoded, as the scheme's route reads it.
    std::string encoded = req.target.substr(req.target.find("/asset/") + 7);
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    const std::string range = req.get_header_value("Range");
    write_http_answer(res, assets::serve_local_file(encoded, range.empty() ? std::nullopt : std::optional(range),
                                                    origin));
  });
  const int port = server_.bind("127.0.0.1", 0);
  if (port <= 0) {
    log::error(kTarget, "The media route could not listen on the loopback address.");
    return false;
  }
  host_header_ = "127.0.0.1:" + std::to_string(port);
  base_ = "http://" + host_header_ + "/media/" + token_;
  listener_ = std::thread([this] {
    try {
      server_.listen_after_bind();
    } catch (...) {
      log::error(kTarget, "The media route's listener failed.");
    }
  });
  return true;
}

void MediaRoute::stop() {
  if (!listener_.joinable()) return;
  server_.stop();
  listener_.join();
}

}  // namespace kavra::shell::desktop
