#pragma once
// A stand-in for the account service on 127.0.0.1 (plain http), answering as
// the desktop sign-in expects:
//   GET  /desktop/sign-in?port&code_challenge&code_challenge_method=S256&state&…
//        the sign-in page: signs the person in at once and redirects the
//        browser to http://127.0.0.1:{port}/callback?code=…&state=…
//   POST /v1/auth/token   {grant_type: "authorization_code", code, code_verifier}
//                         (the verifier must match the S256 challenge; a code works once)
//                         {grant_type: "refresh_token", refresh_token}
//                         (rotates: the old refresh token stops working)
//        → {access_token, refresh_token, expires_in}
//   GET  /v1/me           with "Bearer <access token>" → {user: {email, name}}
//   POST /v1/auth/logout  {refresh_token} → 204; the token stops working
//   GET  /v1/stock/videos|photos?…  with "Bearer <access token>"
//        → {kind, query (the query text as it came), items: []}
//   PUT  /v1/me/avatar    the photo bytes, typed → {user} with a new avatarUrl
//                         on this fake's photo host
//   DELETE /v1/me/avatar  → 204; the profile has no photo any more
//   GET  /v1/me/devices   → {devices: […]}
//   POST /v1/me/devices/{id}/sign-out → 204; that device leaves the list
//   GET  /photos/{name}   the photo host: stored bytes with their stored type
//                         (a photo without a type is served with none)
// Team library and review copies (answered only with a valid access token):
//   GET  /v1/team/library  → {items: […]}   PUT /v1/team/library {kind, name, data} → {items}
//   PUT  /v1/reviews?title=…  the video as the body; the received byte count must
//        equal Content-Length → {id, title}; each upload is recorded (`team().uploads`)
//   GET  /v1/reviews/{id}/comments → {comments: [{at, author, body}, …]}
// Refusals are 401 {"message": …}. Faults are scripted per route as for the
// fake Kestrow, plus `lost`: the request is carried out but its answer is cut.
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <atomic>
#include <map>
#include <set>
#include <string>

#include "fakes/kestrow_fake.hpp"

namespace kavra::testing {

inline constexpr const char* kExpiredSignIn = "Your sign-in has expired. Please sign in again.";

struct AccountFault {
  KestrowFault answer;  // status, body, delay, cut, stall, redirect, times
  bool lost = false;    // carry the request out, then cut the answer

  static AccountFault from_json(const Json& j) { return {KestrowFault::from_json(j), j.value("lost", false)}; }
};

struct FakePhoto {
  std::string type;  // empty: no content-type header
  std::string bytes;
};

struct AccountData {
  Json user = Json{{"email", "bea@example.com"}, {"name", "Bea Lund"}};
  Json devices = Json::array();
  std::map<std::string, FakePhoto> photos;  // by path, "/photos/…"
  int expires_in = 120;  // short, so renewals happen in tests
  bool omit_expires_in = false;
  bool omit_refresh_token = false;
};

using SeenAccountRequest = SeenKestrowRequest;

// ---- team library and review copies ----

struct ReviewUpload {
  std::string title;  // as decoded from the query
  std::string content_length;
  uint64_t received = 0;
  std::string content_type;
};

inline Json default_review_comments() {
  return Json::array({Json{{"at", 2.01}, {"author", "Ana"}, {"body", "Louder here"}},
                      Json{{"at", 4.5}, {"author", "Ben"}, {"body", "Cut this pause"}},
                      Json{{"at", 7.26}, {"author", "Ana"}, {"body", "Great ending"}}});
}

struct TeamReviewData {
  Json library = Json::array();
  std::map<std::string, Json> comments;  // review id -> comments; others get the default three
  std::vector<ReviewUpload> uploads;
  std::vector<Json> shared;  // bodies of library PUTs
};

class AccountFake {
 public:
  AccountFake() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
      receive_put(req, res, read);
    });
    server_.Delete(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (port_ > 0 && !server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~AccountFake() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  AccountFake(const AccountFake&) = delete;
  AccountFake& operator=(const AccountFake&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void fault(const std::string& route, AccountFault f) {
    std::lock_guard g(lock_);
    faults_[route] = std::move(f);
  }
  void clear_faults() {
    std::lock_guard g(lock_);
    faults_.clear();
  }
  void edit(const std::function<void(AccountData&)>& change) {
    std::lock_guard g(lock_);
    change(data_);
  }
  void reset() {
    std::lock_guard g(lock_);
    faults_.clear();
    data_ = AccountData();
    seen_.clear();
    codes_.clear();
    refresh_tokens_.clear();
    access_tokens_.clear();
    renewals_ = 0;
    team_ = TeamReviewData();
  }
  std::vector<SeenAccountRequest> seen() {
    std::lock_guard g(lock_);
    return seen_;
  }
  size_t count(const std::string& method, const std::string& path) {
    size_t n = 0;
    for (auto& r : seen()) n += r.method == method && r.path == path;
    return n;
  }
  TeamReviewData team() {
    std::lock_guard g(lock_);
    return team_;
  }
  void edit_team(const std::function<void(TeamReviewData&)>& change) {
    std::lock_guard g(lock_);
    change(team_);
  }
  // Renewals granted (refresh-token grants that succeeded).
  // A photo on the fake's photo host; its full address.
  std::string host_photo(const std::string& name, FakePhoto photo) {
    std::lock_guard g(lock_);
    data_.photos["/photos/" + name] = std::move(photo);
    return base() + "/photos/" + name;
  }
  int renewals() {
    std::lock_guard g(lock_);
    return renewals_;
  }
  // A refresh token the service honours, as if an earlier sign-in made it.
  std::string issue_refresh_token() {
    std::lock_guard g(lock_);
    std::string token = "rt_" + std::to_string(++serial_);
    refresh_tokens_.insert(token);
    return token;
  }
  bool honours_refresh_token(const std::string& token) {
    std::lock_guard g(lock_);
    return refresh_tokens_.contains(token);
  }

  static std::string s256(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    std::string out(64, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, sizeof digest);
    out.resize(static_cast<size_t>(n));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
  }

 private:
  static void json_answer(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  }
  static void refuse(httplib::Response& res, int status = 401, const char* message = kExpiredSignIn) {
    json_answer(res, status, {{"message", message}});
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    std::string target = req.target.empty() ? req.path : req.target;
    std::optional<AccountFault> f;
    {
      std::lock_guard g(lock_);
      seen_.push_back({req.method, req.path, target, {req.headers.begin(), req.headers.end()}, req.body});
      auto it = faults_.find(req.method + " " + req.path);
      if (it != faults_.end()) {
        f = it->second;
        if (it->second.answer.times > 0 && --it->second.answer.times == 0) faults_.erase(it);
      }
    }
    if (f && f->lost) {
      serve(req, res);
      cut(res, std::chrono::milliseconds(0), true);
      return;
    }
    if (f) {
      const KestrowFault& a = f->answer;
      if (a.delay.count()) sleep_unless_stopping(a.delay);
      if (!a.redirect_to.empty()) {
        res.status = 302;
        res.set_header("Location", a.redirect_to + target);
        return;
      }
      if (a.cut || a.stall.count()) return cut(res, a.stall, a.cut);
      if (a.status) {
        res.status = a.status;
        if (a.status != 204) res.set_content(a.body, a.body.starts_with("{") || a.body.empty() ? "application/json" : "text/html");
        return;
      }
    }
    serve(req, res);
  }

  void cut(httplib::Response& res, std::chrono::milliseconds stall, bool now) {
    res = httplib::Response();
    res.status = 200;
    res.set_content_provider(64, "application/json", [this, stall, now](size_t, size_t, httplib::DataSink&) {
      if (!now) sleep_unless_stopping(stall);
      return false;
    });
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard g(lock_);
    if (req.method == "GET" && req.path == "/desktop/sign-in") return sign_in_page(req, res);
    if (req.method == "POST" && req.path == "/v1/auth/token") return token(req, res);
    if (req.method == "POST" && req.path == "/v1/auth/logout") {
      Json body = Json::parse(req.body, nullptr, false);
      if (body.is_object() && body.contains("refresh_token") && body["refresh_token"].is_string())
        refresh_tokens_.erase(body["refresh_token"].get<std::string>());
      res.status = 204;
      return;
    }
    if (req.method == "GET" && req.path.starts_with("/photos/")) return photo(req, res);
    if (req.path.starts_with("/v1/me")) {
      std::string auth = req.get_header_value("Authorization");
      if (!auth.starts_with("Bearer ") || !access_tokens_.contains(auth.substr(7))) return refuse(res);
    }
    if (req.method == "GET" && req.path == "/v1/me") return json_answer(res, 200, {{"user", data_.user}});
    if (req.path == "/v1/me/avatar" && req.method == "PUT") {
      std::string path = "/photos/up-" + std::to_string(++serial_);
      data_.photos[path] = {req.get_header_value("Content-Type"), req.body};
      data_.user["avatarUrl"] = base() + path;
      return json_answer(res, 200, {{"user", data_.user}});
    }
    if (req.method == "GET" && (req.path == "/v1/stock/videos" || req.path == "/v1/stock/photos")) {
      std::string auth = req.get_header_value("Authorization");
      if (!auth.starts_with("Bearer ") || !access_tokens_.contains(auth.substr(7))) return refuse(res);
      std::string target = req.target;
      size_t mark = target.find('?');
      return json_answer(res, 200,
                         {{"kind", req.path.substr(10)},
                          {"query", mark == std::string::npos ? "" : target.substr(mark + 1)},
                          {"items", Json::array()}});
    }
    if (req.path == "/v1/me/avatar" && req.method == "DELETE") {
      data_.user.erase("avatarUrl");
      res.status = 204;
      return;
    }
    if (req.method == "GET" && req.path == "/v1/me/devices") return json_answer(res, 200, {{"devices", data_.devices}});
    if (req.method == "POST" && req.path.starts_with("/v1/me/devices/") && req.path.ends_with("/sign-out")) {
      std::string id = req.path.substr(15, req.path.size() - 15 - 9);
      Json kept = Json::array();
      for (const auto& d : data_.devices)
        if (!(d.contains("id") && d["id"] == id)) kept.push_back(d);
      data_.devices = kept;
      res.status = 204;
      return;
    }
    if (serve_team(req, res)) return;
    json_answer(res, 404, {{"message", "Not found"}});
  }

  void photo(const httplib::Request& req, httplib::Response& res) {
    auto it = data_.photos.find(req.path);
    if (it == data_.photos.end()) return json_answer(res, 404, {{"message", "Not found"}});
    res.status = 200;
    res.body = it->second.bytes;
    if (!it->second.type.empty()) res.set_header("Content-Type", it->second.type);
  }

  // ---- team library and review copies ----

  // Reads a PUT body: a review video is only counted (it may be 500 MB), other
  // bodies are kept. The counts then travel to `answer` as a header.
  void receive_put(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    httplib::Request copy = req;
    uint64_t received = 0;
    const bool video = req.path == "/v1/reviews";
    read([&](const char* data, size_t length) {
      received += length;
      if (!video) copy.body.append(data, length);
      return true;
    });
    copy.set_header("X-Fake-Received", std::to_string(received));
    answer(copy, res);
  }

  bool serve_team(const httplib::Request& req, httplib::Response& res) {
    const bool library = req.path == "/v1/team/library", upload = req.path == "/v1/reviews";
    const bool comments = req.path.starts_with("/v1/reviews/") && req.path.ends_with("/comments");
    if (!(library || upload || comments)) return false;
    std::string auth = req.get_header_value("Authorization");
    if (!auth.starts_with("Bearer ") || !access_tokens_.contains(auth.substr(7))) {
      refuse(res);
      return true;
    }
    if (library && req.method == "GET") {
      json_answer(res, 200, {{"items", team_.library}});
    } else if (library && req.method == "PUT") {
      Json body = Json::parse(req.body, nullptr, false);
      team_.shared.push_back(body);
      if (body.is_object()) team_.library.push_back(body);
      json_answer(res, 200, {{"items", team_.library}});
    } else if (upload && req.method == "PUT") {
      ReviewUpload u{req.get_param_value("title"), req.get_header_value("Content-Length"),
                     std::stoull("0" + req.get_header_value("X-Fake-Received")), req.get_header_value("Content-Type")};
      team_.uploads.push_back(u);
      if (u.content_length != std::to_string(u.received)) return refuse(res, 400, "The video arrived incomplete."), true;
      json_answer(res, 200, {{"id", "rev-" + std::to_string(team_.uploads.size())}, {"title", u.title}});
    } else if (comments && req.method == "GET") {
      std::string id = req.path.substr(12, req.path.size() - 12 - 9);
      auto it = team_.comments.find(id);
      json_answer(res, 200, {{"comments", it == team_.comments.end() ? default_review_comments() : it->second}});
    } else {
      json_answer(res, 405, {{"message", "Method not allowed"}});
    }
    return true;
  }

  void sign_in_page(const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("code_challenge_method") != "S256" || req.get_param_value("code_challenge").size() != 43 ||
        req.get_param_value("state").empty() || req.get_param_value("port").empty())
      return refuse(res, 400, "This sign-in link is incomplete.");
    std::string code = "code_" + std::to_string(++serial_);
    codes_[code] = req.get_param_value("code_challenge");
    res.status = 302;
    res.set_header("Location", "http://127.0.0.1:" + req.get_param_value("port") + "/callback?code=" + code +
                                   "&state=" + httplib::detail::encode_query_param(req.get_param_value("state")));
  }

  void token(const httplib::Request& req, httplib::Response& res) {
    Json body = Json::parse(req.body, nullptr, false);
    auto text = [&](const char* key) {
      return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
    };
    std::string grant_type = text("grant_type");
    if (grant_type == "authorization_code") {
      auto it = codes_.find(text("code"));
      if (it == codes_.end() || s256(text("code_verifier")) != it->second)
        return refuse(res, 400, "That sign-in link has already been used.");
      codes_.erase(it);
    } else if (grant_type == "refresh_token") {
      if (!refresh_tokens_.erase(text("refresh_token"))) return refuse(res);
      ++renewals_;
    } else {
      return refuse(res, 400, "Unknown grant.");
    }
    std::string access = "at_" + std::to_string(++serial_);
    std::string refresh = "rt_" + std::to_string(++serial_);
    access_tokens_.insert(access);
    refresh_tokens_.insert(refresh);
    Json grant = {{"access_token", access}};
    if (!data_.omit_refresh_token) grant["refresh_token"] = refresh;
    if (!data_.omit_expires_in) grant["expires_in"] = data_.expires_in;
    json_answer(res, 200, grant);
  }

  void sleep_unless_stopping(std::chrono::milliseconds span) {
    auto until = std::chrono::steady_clock::now() + span;
    while (!stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::map<std::string, AccountFault> faults_;
  AccountData data_;
  std::vector<SeenAccountRequest> seen_;
  std::map<std::string, std::string> codes_;  // code -> challenge
  std::set<std::string> refresh_tokens_;
  std::set<std::string> access_tokens_;
  int renewals_ = 0;
  int serial_ = 0;
  TeamReviewData team_;
};

}  // namespace kavra::testing
