#pragma once
// A stand-in for the maker's sound library server: https on 127.0.0.1 with a
// test certificate for one made-up host, serving files by path (ranges
// answered by the server library) and logging each request's Range header.
// A path may instead be given an answer of its own (statuses, redirects,
// answers without a length or cut short).
#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/test_certificate.hpp"

namespace kavra::testing {

class LibraryFake {
 public:
  explicit LibraryFake(const std::string& host = "library.test")
      : cert_(host), server_(cert_.cert().c_str(), cert_.key().c_str()) {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard g(lock_);
      ranges_.push_back(req.get_header_value("Range"));
      if (auto r = routes_.find(req.path); r != routes_.end()) {
        r->second(req, res);
        return;
      }
      auto f = files_.find(req.path);
      if (f == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(f->second, "audio/mp4");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LibraryFake() {
    server_.stop();
    thread_.join();
  }
  bool ok() const { return cert_.ok(); }
  std::string url(const std::string& path) const { return "https://" + cert_.host() + path; }
  std::string ca_file() const { return cert_.cert().string(); }
  // Sends the https port of the made-up host to the fake.
  std::string connect_to() const { return cert_.host() + ":443:127.0.0.1:" + std::to_string(port_); }
  void put(const std::string& path, std::string body) {
    std::lock_guard g(lock_);
    files_[path] = std::move(body);
  }
  void route(const std::string& path, httplib::Server::Handler answer) {
    std::lock_guard g(lock_);
    routes_[path] = std::move(answer);
  }
  int port() const { return port_; }
  std::vector<std::string> ranges() {
    std::lock_guard g(lock_);
    return ranges_;
  }

 private:
  TestCertificate cert_;
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::map<std::string, std::string> files_;
  std::map<std::string, httplib::Server::Handler> routes_;
  std::vector<std::string> ranges_;
};

}  // namespace kavra::testing
