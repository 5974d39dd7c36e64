// kavra-fakes: the test fakes of outside services, served on 127.0.0.1 for the
// browser tests. Prints one line once they listen:
//   {"kestrow": 41234, "account": 41236, "control": 41235}
// and serves until SIGTERM or SIGINT. The control port steers them:
//   POST   /kestrow/faults  {"route": "GET /v1/me", "status": 503, "body": …, "times": 1,
//                            "delayMs", "stallMs", "cut", "redirectTo"}
//   DELETE /kestrow/faults
//   POST   /kestrow/data    {"keys": […], "me": …, "chunked": bool, "chunkSize": n, "keepBytes": bool, "clients": […],
//                            "platforms": […], "channels": {"<client id>": […]},
//                            "posts": {"<post id>": {"status", "scheduledAt", "targets"}}} (only those given;
//                            a post's fields are merged into what the service holds)
//   GET    /kestrow/seen    the requests so far: [{method, path, target, headers}]
//   POST   /kestrow/reset   faults, data and the request log as at the start
// and the account service the same way under /account/ (faults also take
// "lost": carried out, answer cut), with
//   POST   /account/data    {"user": {…}, "expiresIn": n, "omitExpiresIn", "omitRefreshToken",
//                            "devices": […]}
//   GET    /account/renewals  the number of refresh-token grants so far
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "fakes/account_fake.hpp"
#include "fakes/kestrow_fake.hpp"

namespace {

using kavra::Json;
using kavra::testing::AccountData;
using kavra::testing::AccountFake;
using kavra::testing::AccountFault;
using kavra::testing::KestrowData;
using kavra::testing::KestrowFake;
using kavra::testing::KestrowFault;

void answer_json(httplib::Response& res, const Json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// The routes every fake has: scripted faults, the request log and a reset.
template <class Fake, class Fault>
void common_routes(httplib::Server& control, const std::string& prefix, Fake& fake) {
  control.Post(prefix + "/faults", [&](const httplib::Request& req, httplib::Response& res) {
    Json j = Json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("route") || !j["route"].is_string()) return answer_json(res, "route missing", 400);
    fake.fault(j["route"].get<std::string>(), Fault::from_json(j));
    answer_json(res, nullptr);
  });
  control.Delete(prefix + "/faults", [&](const httplib::Request&, httplib::Response& res) {
    fake.clear_faults();
    answer_json(res, nullptr);
  });
  control.Get(prefix + "/seen", [&](const httplib::Request&, httplib::Response& res) {
    Json list = Json::array();
    for (const auto& r : fake.seen()) {
      Json headers = Json::object();
      for (const auto& [k, v] : r.headers) headers[k] = v;
      list.push_back({{"method", r.method}, {"path", r.path}, {"target", r.target}, {"headers", headers}});
    }
    answer_json(res, list);
  });
  control.Post(prefix + "/reset", [&](const httplib::Request&, httplib::Response& res) {
    fake.reset();
    answer_json(res, nullptr);
  });
}

void control_routes(httplib::Server& control, KestrowFake& kestrow, AccountFake& account) {
  common_routes<KestrowFake, KestrowFault>(control, "/kestrow", kestrow);
  common_routes<AccountFake, AccountFault>(control, "/account", account);
  control.Post("/kestrow/data", [&](const httplib::Request& req, httplib::Response& res) {
    Json j = Json::parse(req.body, nullptr, false);
    if (!j.is_object()) return answer_json(res, "not an object", 400);
    kestrow.edit([&](KestrowData& d) {
      if (j.contains("keys")) d.keys = j["keys"].get<std::set<std::string>>();
      if (j.contains("me")) d.me = j["me"];
      if (j.contains("chunked")) d.chunked = j["chunked"].get<bool>();
      if (j.contains("chunkSize")) d.chunk_size = j["chunkSize"];
      if (j.contains("keepBytes")) d.keep_bytes = j["keepBytes"].get<bool>();
      if (j.contains("clients")) d.clients = j["clients"];
      if (j.contains("platforms")) d.platforms = j["platforms"];
      if (j.contains("channels"))
        for (auto& [id, list] : j["channels"].items()) d.channels[id] = list;
      // the service's side of a post: its status, time and targets change there
      if (j.contains("posts"))
        for (auto& [id, fields] : j["posts"].items()) {
          Json& post = d.posts[id];
          if (!post.is_object()) post = Json{{"id", id}};
          if (fields.is_object()) post.update(fields);
        }
    });
    answer_json(res, nullptr);
  });
  control.Post("/account/data", [&](const httplib::Request& req, httplib::Response& res) {
    Json j = Json::parse(req.body, nullptr, false);
    if (!j.is_object()) return answer_json(res, "not an object", 400);
    account.edit([&](AccountData& d) {
      if (j.contains("user")) d.user = j["user"];
      if (j.contains("expiresIn")) d.expires_in = j["expiresIn"].get<int>();
      if (j.contains("omitExpiresIn")) d.omit_expires_in = j["omitExpiresIn"].get<bool>();
      if (j.contains("omitRefreshToken")) d.omit_refresh_token = j["omitRefreshToken"].get<bool>();
      if (j.contains("devices")) d.devices = j["devices"];
    });
    answer_json(res, nullptr);
  });
  control.Get("/account/renewals", [&](const httplib::Request&, httplib::Response& res) {
    answer_json(res, account.renewals());
  });
}

}  // namespace

int main() {
  // The signals are taken by sigwait below, never by a server thread.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  KestrowFake kestrow;
  AccountFake account;
  httplib::Server control;
  control_routes(control, kestrow, account);
  int control_port = control.bind_to_any_port("127.0.0.1");
  std::thread control_thread([&] { control.listen_after_bind(); });
  while (!control.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::printf("%s\n", Json{{"kestrow", kestrow.port()}, {"account", account.port()}, {"control", control_port}}.dump().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  control.stop();
  control_thread.join();
  return 0;
}
