#pragma once
// A stand-in for the Kestrow publishing service on 127.0.0.1 (plain http, or
// https with a certificate the test makes), answering its API as described:
//   GET /v1/openapi.json     without a key; lists "/media/uploads" when chunked
//   GET /v1/me               the key's user and workspace
//   GET /v1/clients          the brands
//   GET /v1/platforms        platform records with their video limits
//   GET /v1/channels?client= the brand's connected channels
// Every other route needs a key too and answers 404. A request without one of
// the accepted keys gets 401.
//
// Faults are scripted per route ("GET /v1/me"): a status and body in place of
// the answer, a delay, a connection cut after the headers, a stall, or a
// redirect to another address. A log keeps every request with its headers.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "util/json.hpp"

namespace kavra::testing {

// A made-up key the fake accepts; no real credential is anywhere in the tests.
inline constexpr const char* kFakeKestrowKey = "kstlive_fake0workspace0key";

struct KestrowFault {
  int status = 0;                      // 0: the normal answer
  std::string body;                    // with `status`
  std::string redirect_to;             // answer 302 to this address (path and query kept)
  std::chrono::milliseconds delay{0};  // before answering
  bool cut = false;                    // close the connection after the headers
  std::chrono::milliseconds stall{0};  // send the headers, then nothing for this long
  int times = -1;                      // -1: every time; otherwise the next n requests

  static KestrowFault from_json(const Json& j) {
    KestrowFault f;
    f.status = j.value("status", 0);
    f.body = j.contains("body") ? (j["body"].is_string() ? j["body"].get<std::string>() : j["body"].dump()) : "";
    f.redirect_to = j.value("redirectTo", "");
    f.delay = std::chrono::milliseconds(j.value("delayMs", 0));
    f.cut = j.value("cut", false);
    f.stall = std::chrono::milliseconds(j.value("stallMs", 0));
    f.times = j.value("times", -1);
    return f;
  }
};

struct SeenKestrowRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // with the query
  std::multimap<std::string, std::string> headers;
  std::string body;

  static bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  }
  std::string header(const std::string& name) const {
    for (auto& [k, v] : headers)
      if (same_name(k, name)) return v;
    return "";
  }
  bool has_header(const std::string& name) const {
    for (auto& [k, v] : headers)
      if (same_name(k, name)) return true;
    return false;
  }
};

// What the service knows; tests change it between requests.
struct KestrowData {
  std::set<std::string> keys = {kFakeKestrowKey};
  Json me = Json::parse(R"({"user": {"email": "maya@example.com", "name": "Maya"}, "workspaceId": "ws_1",
      "workspaces": [{"id": "ws_1", "name": "Maya's Podcasts"}, {"id": "ws_2", "name": "Side Projects"}]})");
  bool chunked = true;
  Json clients = Json::parse(R"([{"id": "cl_1", "name": "Morning Show", "archivedAt": null},
      {"id": "cl_2", "name": "Old Brand", "archivedAt": "2025-01-01T00:00:00Z"}, {"id": "cl 3/é", "name": "Night Talks"}])");
  Json platforms = Json::parse(R"([
      {"platform": "instagram", "label": "Instagram", "limits": {"videoTypes": ["reel"], "maxVideoBytes": 300000000}},
      {"platform": "youtube", "label": "YouTube", "limits": {"videoTypes": ["short"], "maxVideoBytes": 2000000000}},
      {"platform": "linkedin", "label": "LinkedIn", "limits": {"videoTypes": []}}])");
  std::map<std::string, Json> channels = {
      {"cl_1", Json::parse(R"([{"platform": "youtube"}, {"platform": "instagram"}, {"platform": "linkedin"}])")},
      {"cl 3/é", Json::parse(R"([{"platform": "instagram"}])")}};
};

class KestrowFake {
 public:
  // With a certificate and key: https.
  explicit KestrowFake(const std::string& cert_file = "", const std::string& key_file = "") {
    if (cert_file.empty()) server_ = std::make_unique<httplib::Server>();
    else server_ = std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str());
    tls_ = !cert_file.empty();
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Delete(".*", handler);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (port_ > 0 && !server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~KestrowFake() {
    stopping_ = true;
    server_->stop();
    thread_.join();
  }
  KestrowFake(const KestrowFake&) = delete;
  KestrowFake& operator=(const KestrowFake&) = delete;

  int port() const { return port_; }
  // The base address a user would enter; `host` names the fake through a
  // name mapping (https tests).
  std::string base(const std::string& host = "127.0.0.1") const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_);
  }

  void fault(const std::string& route, KestrowFault f) {
    std::lock_guard g(lock_);
    faults_[route] = std::move(f);
  }
  void clear_faults() {
    std::lock_guard g(lock_);
    faults_.clear();
  }
  void edit(const std::function<void(KestrowData&)>& change) {
    std::lock_guard g(lock_);
    change(data_);
  }
  void reset() {
    std::lock_guard g(lock_);
    faults_.clear();
    data_ = KestrowData();
    seen_.clear();
  }
  std::vector<SeenKestrowRequest> seen() {
    std::lock_guard g(lock_);
    return seen_;
  }
  void forget_seen() {
    std::lock_guard g(lock_);
    seen_.clear();
  }
  size_t count(const std::string& method, const std::string& path) {
    size_t n = 0;
    for (auto& r : seen()) n += r.method == method && r.path == path;
    return n;
  }

 private:
  static void json_answer(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    std::string target = req.target.empty() ? req.path : req.target;
    std::optional<KestrowFault> f;
    KestrowData data;
    {
      std::lock_guard g(lock_);
      seen_.push_back({req.method, req.path, target, {req.headers.begin(), req.headers.end()}, req.body});
      auto it = faults_.find(req.method + " " + req.path);
      if (it != faults_.end()) {
        f = it->second;
        if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
      }
      data = data_;
    }
    if (f && f->delay.count()) sleep_unless_stopping(f->delay);
    if (f && !f->redirect_to.empty()) {
      res.status = 302;
      res.set_header("Location", f->redirect_to + target);
      return;
    }
    if (f && (f->cut || f->stall.count())) {
      auto stall = f->stall;
      bool cut = f->cut;
      res.status = 200;
      res.set_content_provider(64, "application/json", [this, stall, cut](size_t, size_t, httplib::DataSink&) {
        if (!cut) sleep_unless_stopping(stall);
        return false;
      });
      return;
    }
    if (f && f->status) {
      res.status = f->status;
      res.set_content(f->body, f->body.starts_with("<") ? "text/html" : "application/json");
      return;
    }
    if (req.method == "GET" && req.path == "/v1/openapi.json") {
      Json paths = {{"/me", Json::object()}, {"/posts", Json::object()}, {"/media", Json::object()}};
      if (data.chunked) paths["/media/uploads"] = Json::object();
      return json_answer(res, 200, {{"openapi", "3.1.0"}, {"paths", paths}});
    }
    std::string auth = req.get_header_value("Authorization");
    if (!auth.starts_with("Bearer ") || !data.keys.contains(auth.substr(7)))
      return json_answer(res, 401, {{"error", "Invalid API key"}});
    if (req.method == "GET" && req.path == "/v1/me") return json_answer(res, 200, data.me);
    if (req.method == "GET" && req.path == "/v1/clients") return json_answer(res, 200, {{"clients", data.clients}});
    if (req.method == "GET" && req.path == "/v1/platforms") return json_answer(res, 200, {{"platforms", data.platforms}});
    if (req.method == "GET" && req.path == "/v1/channels") {
      auto it = data.channels.find(req.get_param_value("client"));
      return json_answer(res, 200, {{"channels", it == data.channels.end() ? Json::array() : it->second}});
    }
    json_answer(res, 404, {{"error", "Not found"}});
  }

  void sleep_unless_stopping(std::chrono::milliseconds span) {
    auto until = std::chrono::steady_clock::now() + span;
    while (!stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::map<std::string, KestrowFault> faults_;
  KestrowData data_;
  std::vector<SeenKestrowRequest> seen_;
};

}  // namespace kavra::testing
