#pragma once
// A stand-in for the Kestrow publishing service on 127.0.0.1 (plain http, or
// https with a certificate the test makes), answering its API as described:
//   GET /v1/openapi.json     without a key; lists "/media/uploads" when chunked
//   GET /v1/me               the key's user and workspace
//   GET /v1/clients          the brands
//   GET /v1/platforms        platform records with their video limits
//   GET /v1/channels?client= the brand's connected channels
//   POST /v1/media/uploads   starts a chunked upload (by Idempotency-Key)
//   GET|PUT /v1/media/uploads/{id}   its offset; one piece, checked against it
//   POST /v1/media/uploads/{id}/complete   the media (a repeat: the same one)
//   POST /v1/media           a simple multipart upload
//   POST /v1/posts           a draft post (by Idempotency-Key)
//   GET /v1/posts/{id}       the post as the service holds it
// The two creating routes keep their answer per route and key: a repeat with
// the same key gets the same object. Uploads keep what they assembled, so a
// test compares its SHA-256 with the file's.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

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
  bool lose = false;                   // do the work, then drop the connection (a lost reply)
  std::chrono::milliseconds stall{0};  // send the headers, then nothing for this long
  int times = -1;                      // -1: every time; otherwise the next n requests

  static KestrowFault from_json(const Json& j) {
    KestrowFault f;
    f.status = j.value("status", 0);
    f.body = j.contains("body") ? (j["body"].is_string() ? j["body"].get<std::string>() : j["body"].dump()) : "";
    f.redirect_to = j.value("redirectTo", "");
    f.delay = std::chrono::milliseconds(j.value("delayMs", 0));
    f.cut = j.value("cut", false);
    f.lose = j.value("lose", false);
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
  std::string body;  // empty when larger than kLoggedBodyBytes
  size_t body_size = 0;

  static constexpr size_t kLoggedBodyBytes = 1 << 16;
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

  // uploads
  Json chunk_size = nullptr;       // proposed in the start answer; null: none
  size_t accept_at_most = 0;       // per piece; 0: the whole piece
  int forgotten_status = 404;      // what a forgotten upload answers (404 or 410)
  bool keep_bytes = true;          // false: count only (very large files)
  // posts, by id; GET answers {"post": ...}
  std::map<std::string, Json> posts;
};

struct FakeUpload {
  std::string id;
  uint64_t size = 0;
  uint64_t offset = 0;
  std::string bytes;
  std::string media_id;  // once completed
};

inline std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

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
    idempotency_.clear();
    uploads_.clear();
    media_.clear();
    media_names_.clear();
    posts_made_ = completes_made_ = 0;
    next_id_ = 0;
  }
  std::vector<SeenKestrowRequest> seen() {
    std::lock_guard g(lock_);
    return seen_;
  }
  void forget_seen() {
    std::lock_guard g(lock_);
    seen_.clear();
  }
  // The upload's state, or nothing once forgotten.
  std::optional<FakeUpload> upload(const std::string& id) {
    std::lock_guard g(lock_);
    auto it = uploads_.find(id);
    if (it == uploads_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> upload_ids() {
    std::lock_guard g(lock_);
    std::vector<std::string> ids;
    for (auto& [id, u] : uploads_) ids.push_back(id);
    return ids;
  }
  void forget_upload(const std::string& id) {
    std::lock_guard g(lock_);
    uploads_.erase(id);
  }
  void move_upload_offset(const std::string& id, uint64_t offset) {
    std::lock_guard g(lock_);
    auto it = uploads_.find(id);
    if (it == uploads_.end()) return;
    it->second.offset = std::min(offset, it->second.offset);
    if (it->second.bytes.size() > it->second.offset) it->second.bytes.resize(it->second.offset);
  }
  // Media by id: the bytes it was made of (chunked or simple).
  std::optional<std::string> media(const std::string& id) {
    std::lock_guard g(lock_);
    auto it = media_.find(id);
    if (it == media_.end()) return std::nullopt;
    return it->second;
  }
  size_t post_count() {
    std::lock_guard g(lock_);
    return posts_made_;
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
      // large pieces are logged by their size only
      seen_.push_back({req.method, req.path, target, {req.headers.begin(), req.headers.end()},
                       req.body.size() <= SeenKestrowRequest::kLoggedBodyBytes ? req.body : std::string(), req.body.size()});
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
    if (f && f->status && !f->lose) {
      res.status = f->status;
      res.set_content(f->body, f->body.starts_with("<") ? "text/html" : "application/json");
      return;
    }
    if (f && f->lose) {
      route(req, res, data);
      // the work is done; the reply never arrives
      res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    route(req, res, data);
  }

  void route(const httplib::Request& req, httplib::Response& res, const KestrowData& data) {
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
    const std::string uploads = "/v1/media/uploads";
    if (req.method == "POST" && req.path == uploads)
      return idempotent(req, res, [&] { return start_upload(req, data); });
    if (req.path.starts_with(uploads + "/")) {
      std::string rest = req.path.substr(uploads.size() + 1);
      bool complete = rest.ends_with("/complete");
      if (complete) rest.resize(rest.size() - 9);
      std::string id = httplib::detail::decode_url(rest, false);
      if (req.method == "GET" && !complete) return upload_state(res, id, data);
      if (req.method == "PUT" && !complete) return upload_piece(req, res, id, data);
      if (req.method == "POST" && complete) return complete_upload(res, id, data);
    }
    if (req.method == "POST" && req.path == "/v1/media") return simple_upload(req, res);
    if (req.method == "POST" && req.path == "/v1/posts") return idempotent(req, res, [&] { return make_post(req); });
    if (req.method == "GET" && req.path.starts_with("/v1/posts/")) {
      std::string id = httplib::detail::decode_url(req.path.substr(10), false);
      auto it = data.posts.find(id);
      if (it == data.posts.end()) return json_answer(res, 404, {{"error", "Post not found"}});
      return json_answer(res, 200, {{"post", it->second}});
    }
    json_answer(res, 404, {{"error", "Not found"}});
  }

  // The first answer for a route and key is kept; a repeat gets it again.
  void idempotent(const httplib::Request& req, httplib::Response& res, const std::function<std::pair<int, Json>()>& make) {
    std::string key = req.get_header_value("Idempotency-Key");
    std::string slot = req.method + " " + req.path + " " + key;
    std::pair<int, Json> answer;
    {
      std::lock_guard g(lock_);
      auto it = key.empty() ? idempotency_.end() : idempotency_.find(slot);
      if (it != idempotency_.end()) return json_answer(res, it->second.first, it->second.second);
    }
    answer = make();
    std::lock_guard g(lock_);
    if (!key.empty() && answer.first < 400) idempotency_[slot] = answer;
    json_answer(res, answer.first, answer.second);
  }

  std::pair<int, Json> start_upload(const httplib::Request& req, const KestrowData& data) {
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("size") || !body["size"].is_number_unsigned())
      return {422, {{"error", "The upload needs a size."}}};
    std::lock_guard g(lock_);
    FakeUpload u;
    u.id = "up_" + std::to_string(++next_id_);
    u.size = body["size"].get<uint64_t>();
    uploads_[u.id] = u;
    Json upload = {{"id", u.id}, {"offset", 0}};
    if (!data.chunk_size.is_null()) upload["chunkSize"] = data.chunk_size;
    return {201, {{"upload", upload}}};
  }

  void upload_state(httplib::Response& res, const std::string& id, const KestrowData& data) {
    std::lock_guard g(lock_);
    auto it = uploads_.find(id);
    if (it == uploads_.end()) return json_answer(res, data.forgotten_status, {{"error", "Upload not found"}});
    Json upload = {{"id", id}, {"offset", it->second.offset}};
    if (!data.chunk_size.is_null()) upload["chunkSize"] = data.chunk_size;
    json_answer(res, 200, {{"upload", upload}});
  }

  void upload_piece(const httplib::Request& req, httplib::Response& res, const std::string& id, const KestrowData& data) {
    std::lock_guard g(lock_);
    auto it = uploads_.find(id);
    if (it == uploads_.end()) return json_answer(res, data.forgotten_status, {{"error", "Upload not found"}});
    FakeUpload& u = it->second;
    unsigned long long first = 0, last = 0, total = 0;
    std::string range = req.get_header_value("Content-Range");
    if (std::sscanf(range.c_str(), "bytes %llu-%llu/%llu", &first, &last, &total) != 3 || last < first ||
        total != u.size || last >= total || last - first + 1 != req.body.size())
      return json_answer(res, 400, {{"error", "Bad Content-Range " + range}});
    if (first != u.offset) return json_answer(res, 409, {{"error", "Offset mismatch"}, {"upload", {{"offset", u.offset}}}});
    size_t take = req.body.size();
    if (data.accept_at_most && take > data.accept_at_most) take = data.accept_at_most;
    if (data.keep_bytes) u.bytes.append(req.body, 0, take);
    u.offset += take;
    json_answer(res, 200, {{"upload", {{"id", id}, {"offset", u.offset}}}});
  }

  void complete_upload(httplib::Response& res, const std::string& id, const KestrowData& data) {
    std::lock_guard g(lock_);
    auto it = uploads_.find(id);
    if (it == uploads_.end()) return json_answer(res, data.forgotten_status, {{"error", "Upload not found"}});
    FakeUpload& u = it->second;
    if (u.offset != u.size) return json_answer(res, 409, {{"error", "The upload isn't complete."}});
    // a repeated complete answers the media it already made
    if (u.media_id.empty()) {
      u.media_id = "med_" + std::to_string(++next_id_);
      media_[u.media_id] = u.bytes;
      ++completes_made_;
    }
    json_answer(res, 200, {{"media", {{"id", u.media_id}}}});
  }

  void simple_upload(const httplib::Request& req, httplib::Response& res) {
    if (!req.has_file("file")) return json_answer(res, 422, {{"error", "No file."}});
    auto file = req.get_file_value("file");
    std::lock_guard g(lock_);
    std::string id = "med_" + std::to_string(++next_id_);
    media_[id] = file.content;
    media_names_[id] = file.filename;
    json_answer(res, 201, {{"media", {{"id", id}}}});
  }

  std::pair<int, Json> make_post(const httplib::Request& req) {
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("mediaIds")) return {422, {{"error", "A post needs media."}}};
    std::lock_guard g(lock_);
    std::string id = "post_" + std::to_string(++next_id_);
    ++posts_made_;
    Json post = {{"id", id}, {"status", "draft"}, {"scheduledAt", nullptr}, {"targets", Json::array()}};
    data_.posts[id] = post;
    return {201, {{"post", post}}};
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
  std::map<std::string, std::pair<int, Json>> idempotency_;
  std::map<std::string, FakeUpload> uploads_;
  std::map<std::string, std::string> media_;
  std::map<std::string, std::string> media_names_;
  uint64_t next_id_ = 0;
  size_t posts_made_ = 0;
  size_t completes_made_ = 0;

 public:
  std::optional<std::string> media_name(const std::string& id) {
    std::lock_guard g(lock_);
    auto it = media_names_.find(id);
    if (it == media_names_.end()) return std::nullopt;
    return it->second;
  }
  size_t complete_count() {
    std::lock_guard g(lock_);
    return completes_made_;
  }
};

}  // namespace kavra::testing
