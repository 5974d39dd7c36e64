// Serve mode: the page, its commands and its events over HTTP on 127.0.0.1.
//
// Every request must carry the per-run token (query parameter on the first page
// load, then an HttpOnly cookie, or the X-Kavra-Token header), name the exact
// loopback host it listens on, and, when it has an Origin, come from that same
// origin. Anything else gets 401 or 403 before it reaches the program.
#include <httplib.h>
#include <openssl/crypto.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <set>
#include <mutex>
#include <thread>

#include "ipc/events.hpp"
#include "log/log.hpp"
#include "output/output_window.hpp"
#include "recording/monitor.hpp"
#include "shell/dialog_answers.hpp"
#include "shell/http_answer_writer.hpp"
#include "shell/page_requests.hpp"
#include "shell/serve/http_server.hpp"
#include "shell/serve/remembered_port.hpp"
#include "shell/shell.hpp"
#include "util/random.hpp"
#include "util/subprocess.hpp"
#include "util/thread_pool.hpp"

namespace kavra::shell {

namespace {

constexpr const char* kTarget = "kavra_lib::shell::serve";
// The answer to every command that arrives, or still waits, once serve mode is closing.
constexpr const char* kClosing = "Kavra is closing.";
// No command needs a bigger body: the largest is a graphics frame of a
// 3840 x 2160 picture, at most 33,177,600 bytes of pixels plus PNG framing.
constexpr size_t kMaxBodyBytes = 64 * 1024 * 1024;
constexpr const char* kTooLarge = "This request is too large for Kavra.";
// While closing, a call still waiting for an asynchronous command waits this
// long for its answer before it is refused.
constexpr auto kCloseGrace = std::chrono::seconds(2);
std::atomic<bool> stop_requested{false};

void on_stop_signal(int) { stop_requested = true; }

bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string cookie_value(const std::string& cookies, const std::string& name) {
  size_t pos = 0;
  while (pos < cookies.size()) {
    size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    std::string part = cookies.substr(pos, end - pos);
    size_t start = part.find_first_not_of(' ');
    if (start != std::string::npos) part = part.substr(start);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return {};
}

// Work for the dispatcher thread; `refuse` answers it instead when serve mode
// closes before it ran.
struct MainTask {
  std::function<void()> run;
  std::function<void()> refuse;
};

bool is_page_load(const httplib::Request& req) {
  return (req.method == "GET" || req.method == "HEAD") && req.path.rfind("/ipc/", 0) != 0 && req.path != "/events" &&
         req.path.rfind("/asset/", 0) != 0;
}

void answer_sentence(httplib::Response& res, int status, const std::string& sentence, const std::string& origin) {
  res.status = status;
  res.set_header("Access-Control-Allow-Origin", origin);
  res.set_content(Json(sentence).dump(), "application/json");
}

// One open event stream: events for its window wait here until written.
struct EventStream {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::string> pending;
  bool closed = false;
};

class ServeShell final : public Shell {
 public:
  explicit ServeShell(std::string address) : address_(std::move(address)) {}

  int run(std::function<void()> on_ready) override {
    std::string host = "127.0.0.1";
    int port = 0;
    if (!address_.empty()) {
      auto colon = address_.rfind(':');
      host = address_.substr(0, colon);
      if (colon != std::string::npos) {
        // A port that is not a whole number from 0 to 65535 is refused, where
        // reading it loosely would listen on some other port.
        std::string_view text(address_.c_str() + colon + 1);
        auto read = std::from_chars(text.data(), text.data() + text.size(), port);
        if (text.empty() || read.ec != std::errc() || read.ptr != text.data() + text.size() || port < 0 || port > 65535) {
          std::fprintf(stderr, "error while running Kavra: the port must be a number from 1 to 65535 (or 0 for any free port)\n");
          return 101;
        }
      }
    }
    if (host != "127.0.0.1" && host != "localhost") {
      std::fprintf(stderr, "error while running Kavra: serve mode listens on 127.0.0.1 only\n");
      return 101;
    }
    host = "127.0.0.1";
    token_ = random_hex(16);
    install_routes();
    // Without an address: last run's port when it is still free, else any.
    const bool chosen_port = !address_.empty();
    const int asked = port;
    auto last = chosen_port ? std::nullopt : remembered_serve_port();
    port = last ? server_.bind(host, *last) : -1;
    if (port <= 0) port = server_.bind(host, asked);
    if (port <= 0) {
      std::fprintf(stderr, "error while running Kavra: could not listen on %s\n", address_.c_str());
      return 101;
    }
    if (!chosen_port) remember_serve_port(port);
    origin_ = "http://" + host + ":" + std::to_string(port);
    host_header_ = host + ":" + std::to_string(port);
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);

    on_ready();
    std::atomic<bool> listener_done{false};
    std::thread listener([this, &listener_done] {
      try {
        server_.listen_after_bind();
      } catch (...) {
        log::error(kTarget, "The listener failed.");
      }
      listener_done = true;
    });
    // Ready means listening: a stop before that would find nothing to stop.
    while (!server_.is_running() && !listener_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("Kavra Rozovav is ready at %s/?token=%s\n", origin_.c_str(), token_.c_str());
    std::fflush(stdout);

    while (!stop_requested && exit_code_ < 0) {
      MainTask task;
      {
        std::unique_lock guard(queue_lock_);
        queue_wake_.wait_for(guard, std::chrono::milliseconds(200), [&] { return !tasks_.empty(); });
        if (tasks_.empty()) continue;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task.run();
    }
    shut_down(listener);
    return exit_code_ < 0 ? 0 : exit_code_.load();
  }

  void post_to_main(std::function<void()> task) override { (void)post_task({std::move(task), nullptr}); }

  // False, with nothing queued, once serve mode is closing.
  bool post_task(MainTask task) {
    std::lock_guard guard(queue_lock_);
    if (closing_) return false;
    tasks_.push_back(std::move(task));
    queue_wake_.notify_one();
    return true;
  }

  std::expected<Json, std::string> shell_op(const std::string& op, const Json& args, const std::string& label) override {
    if (op == "opener|open_url") {
      // The address passed check_open_url on its way here. The desktop's
      // opener may wait on the browser, so it runs off the dispatcher thread.
      std::string url = args.is_object() && args.contains("url") && args["url"].is_string() ? args["url"].get<std::string>() : "";
      run_in_background([url] {
        try {
          auto opened = run_subprocess({.argv = {"xdg-open", url}, .timeout = std::chrono::seconds(30)});
          if (!opened || !opened->ok()) log::warn(kTarget, "A link could not be opened: " + log::redact_url(url));
        } catch (...) {
          log::warn(kTarget, "A link could not be opened.");
        }
      });
      return Json();
    }
    // No windows here: window operations act on a remembered state, dialogs
    // answer from a script (KAVRA_DIALOG_ANSWERS: a JSON list, one answer a call).
    std::lock_guard guard(state_lock_);
    if (op == "window|maximize") maximized_[label] = true;
    else if (op == "window|unmaximize") maximized_[label] = false;
    else if (op == "window|toggle_maximize" || op == "window|internal_toggle_maximize") maximized_[label] = !maximized_[label];
    else if (op == "window|is_maximized") return Json(maximized_[label]);
    else if (op == "window|minimize") minimized_[label] = true;
    else if (op == "window|unminimize") minimized_[label] = false;
    else if (op == "window|is_minimized") return Json(minimized_[label]);
    else if (op == "window|set_focus") focused_ = label;
    else if (op == "window|is_focused") return Json(focused_ == label);
    else if (op == "window|close" || op == "window|destroy") {
      if (label == "main") exit_code_ = 0;
    } else if (op == "dialog|open" || op == "dialog|save") return next_dialog_answer();
    else if (op == "dialog|message") return Json(true);
    else if (op == "window|available_monitors") return fake_monitors();
    else if (op == "window|primary_monitor") {
      // Without fake monitors, the X display's primary output, when there is one.
      if (!std::getenv("KAVRA_FAKE_MONITORS"))
        if (Json real = recording::xrandr_primary_monitor_json(); !real.is_null()) return real;
      return fake_monitors().at(0);
    }
    else if (op == "window|current_monitor") {
      // the main page stands on the first monitor, the output on the one it was opened for
      Json list = fake_monitors();
      if (label == "output" && output_monitor_ < list.size()) return list[output_monitor_];
      return list.at(0);
    }
    return Json();
  }

  std::expected<void, std::string> open_window(const std::string& label, const Json& geometry) override {
    std::lock_guard guard(state_lock_);
    if (open_windows_.contains(label)) return {};
    if (geometry.is_object() && geometry.value("physical", false)) {
      std::vector<output::MonitorGeometry> monitors;
      for (const Json& m : fake_monitors())
        monitors.push_back({m["position"]["x"].get<int>(), m["position"]["y"].get<int>(), m["size"]["width"].get<int>(),
                            m["size"]["height"].get<int>(), 1});
      int index = output::monitor_for_physical_point(monitors, geometry.value("x", 0LL), geometry.value("y", 0LL));
      if (index < 0) return std::unexpected(std::string("No monitor is at that position."));
      if (label == "output") output_monitor_ = static_cast<size_t>(index);
    }
    open_windows_.insert(label);
    return {};
  }
  void close_window(const std::string& label) override {
    bool was_open = false;
    {
      std::lock_guard guard(state_lock_);
      was_open = open_windows_.erase(label) > 0;
    }
    if (was_open) notify_window_destroyed(label);
  }
  void quit(int code) override { exit_code_ = code; }

 private:
  // The monitors serve mode pretends to have (physical pixels): KAVRA_FAKE_MONITORS,
  // a JSON list of {"name", "x", "y", "w", "h"}; one 1920 x 1080 monitor without it.
  static Json fake_monitors() {
    Json list = Json::array();
    const char* text = std::getenv("KAVRA_FAKE_MONITORS");
    Json given = text ? Json::parse(text, nullptr, false) : Json();
    if (given.is_array()) {
      for (const Json& m : given) {
        if (!m.is_object()) continue;
        auto number = [&](const char* key) { return m.contains(key) && m[key].is_number_integer() ? m[key].get<int>() : 0; };
        list.push_back({{"name", m.value("name", std::string("Monitor"))},
                        {"size", {{"width", number("w")}, {"height", number("h")}}},
                        {"position", {{"x", number("x")}, {"y", number("y")}}},
                        {"scaleFactor", 1}});
      }
    }
    if (list.empty())
      list.push_back({{"name", "Monitor"}, {"size", {{"width", 1920}, {"height", 1080}}}, {"position", {{"x", 0}, {"y", 0}}},
                      {"scaleFactor", 1}});
    return list;
  }

  Json next_dialog_answer() { return dialog_answers_.next().value_or(Json()); }

  // 0: allowed. Otherwise the status to answer. The token in the address is
  // taken only on a page load (which sets the cookie); commands, events and
  // local files need the cookie or the header, so an address seen elsewhere
  // (history, logs, a shared screen) opens nothing more than the page.
  int refusal(const httplib::Request& req) const {
    // Two Host headers make the request's address ambiguous: refused whole.
    if (req.get_header_value_count("Host") > 1) return 400;
    if (req.get_header_value("Host") != host_header_) return 403;
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin_) return 403;
    std::vector<std::string> presented = {req.get_header_value("X-Kavra-Token"),
                                          cookie_value(req.get_header_value("Cookie"), "kavra_token")};
    if (is_page_load(req)) presented.push_back(req.get_param_value("token"));
    for (const std::string& p : presented)
      if (!p.empty() && same_secret(p, token_)) return 0;
    return 401;
  }

  static PageRequest page_request(const httplib::Request& req, const std::string& origin, std::string body = {}) {
    PageRequest p;
    p.method = req.method;
    p.target = req.target;
    for (auto& [k, v] : req.headers) {
      std::string lower = k;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      p.headers[lower] = v;
    }
    p.body = body.empty() ? req.body : std::move(body);
    std::string label = req.get_header_value("X-Kavra-Window");
    if (!label.empty()) p.window_label = label;
    p.origin = origin;
    return p;
  }

  // Every answer is either compressed already (the embedded UI) or not worth
  // compressing on the loopback; left to itself the library would compress it
  // again at its slowest level, which cost most of a page load.
  static void keep_library_from_compressing(const httplib::Request& req) {
    // The request object is the server's own mutable one, handed to us as const.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
  }

  static void write_answer(httplib::Response& res, const assets::HttpAnswer& a) { write_http_answer(res, a); }

  void install_routes() {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      int status = refusal(req);
      if (status == 0) return httplib::Server::HandlerResponse::Unhandled;
      keep_library_from_compressing(req);
      res.status = status;
      res.set_content(status == 401   ? "This address needs the token printed at start-up."
                      : status == 400 ? "The request names its host more than once."
                                      : "Forbidden.",
                      "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
    server_.Post(R"(/ipc/.*)", [this](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& read_body) {
      if (closing_) return answer_sentence(res, 503, kClosing, origin_);
      // A body no command needs is refused before it is read.
      uint64_t declared = 0;
      std::string length = req.get_header_value("Content-Length");
      std::from_chars(length.data(), length.data() + length.size(), declared);
      bool too_large = declared > kMaxBodyBytes;
      std::string body;
      if (!too_large && !read_body([&](const char* data, size_t n) {
            if (body.size() + n > kMaxBodyBytes) return !(too_large = true);
            body.append(data, n);
            return true;
          })) {
        serve::HttpServer::close_after_answer();
        // Reading stops when serve mode closes: that call is refused as closing.
        if (closing_) return answer_sentence(res, 503, kClosing, origin_);
        if (!too_large) return answer_sentence(res, 400, "The request could not be read.", origin_);
      }
      if (too_large) {
        serve::HttpServer::close_after_answer();
        return answer_sentence(res, 413, kTooLarge, origin_);
      }
      keep_library_from_compressing(req);
      // Parsed here, on the connection's thread: the dispatcher only runs it.
      auto call = std::make_shared<PreparedIpc>(prepare_ipc(page_request(req, origin_, std::move(body))));
      auto answer = std::make_shared<std::promise<assets::HttpAnswer>>();
      auto future = answer->get_future();
      bool queued = post_task({[this, call, answer] {
                                 run_ipc(*this, std::move(*call),
                                         [answer](assets::HttpAnswer a) { answer->set_value(std::move(a)); });
                               },
                               [this, answer] {
                                 answer->set_value(sentence_answer(503, kClosing));
                               }});
      if (!queued) return answer_sentence(res, 503, kClosing, origin_);
      while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (closing_ && std::chrono::steady_clock::now() - closing_since_.load() > kCloseGrace)
          return answer_sentence(res, 503, kClosing, origin_);
      }
      write_answer(res, future.get());
    });
    server_.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
      if (closing_) return answer_sentence(res, 503, kClosing, origin_);
      // A stream holds its connection's thread for as long as it is open; it
      // leaves the threads that commands and page loads are served by.
      if (!serve::HttpServer::enter_stream())
        return answer_sentence(res, 503, "Too many event streams are open.", origin_);
      std::string label = req.get_param_value("label");
      if (label.empty()) label = "main";
      auto stream = std::make_shared<EventStream>();
      int sink_id = events::subscribe([stream, label](const std::string& event, const Json& payload,
                                                      const std::optional<std::string>& target) {
        if (target && *target != label) return;
        Json wire = {{"event", event}, {"payload", payload}};
        if (target) wire["target"] = *target;
        std::lock_guard guard(stream->lock);
        stream->pending.push_back("data: " + wire.dump() + "\n\n");
        stream->wake.notify_one();
      });
      {
        std::lock_guard guard(streams_lock_);
        streams_.push_back(stream);
      }
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider(
          "text/event-stream",
          [stream](size_t, httplib::DataSink& sink) {
            std::unique_lock guard(stream->lock);
            if (stream->pending.empty())
              stream->wake.wait_for(guard, std::chrono::seconds(15), [&] { return !stream->pending.empty() || stream->closed; });
            if (stream->closed) return false;
            if (stream->pending.empty()) return sink.write(": keep-alive\n\n", 14);
            std::string chunk;
            while (!stream->pending.empty()) {
              chunk += stream->pending.front();
              stream->pending.pop_front();
            }
            guard.unlock();
            return sink.write(chunk.data(), chunk.size());
          },
          [sink_id, stream](bool) {
            events::unsubscribe(sink_id);
            std::lock_guard guard(stream->lock);
            stream->closed = true;
          });
      // The opening comment lets the page know the stream is live.
      std::lock_guard guard(stream->lock);
      stream->pending.push_front(": open\n\n");
    });
    server_.Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      PageRequest page = page_request(req, origin_);
      keep_library_from_compressing(req);
      std::string token = req.get_param_value("token");
      if (!token.empty() && same_secret(token, token_))
        res.set_header("Set-Cookie", "kavra_token=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
      write_answer(res, handle_get(page));
    });
  }

  assets::HttpAnswer sentence_answer(int status, const std::string& sentence) const {
    assets::HttpAnswer a;
    a.status = status;
    a.content_type = "application/json";
    a.body = Json(sentence).dump();
    a.headers.emplace_back("Access-Control-Allow-Origin", origin_);
    return a;
  }

  // Ends serve mode, on the dispatcher thread once its loop has stopped, in an
  // order that cannot wedge however many calls are in flight.
  void shut_down(std::thread& listener) {
    // 1. No command starts any more: new calls, and those still queued for
    //    the dispatcher, are answered kClosing.
    std::deque<MainTask> queued;
    {
      std::lock_guard guard(queue_lock_);
      closing_since_ = std::chrono::steady_clock::now();
      closing_ = true;
      queued.swap(tasks_);
    }
    for (MainTask& task : queued)
      if (task.refuse) task.refuse();
    // 2. Jobs are cancelled and child processes ended, so nothing outlives us.
    run_quit_hook();
    // 3. Event streams end, which lets their connections go.
    close_streams();
    // 4. The listener stops. Each connection ends once its answer is written
    //    (a call waiting for an asynchronous command gives up after
    //    kCloseGrace) and the listener thread returns when all have ended.
    server_.stop();
    listener.join();
  }

  void close_streams() {
    std::lock_guard guard(streams_lock_);
    for (auto& weak : streams_) {
      if (auto s = weak.lock()) {
        std::lock_guard g(s->lock);
        s->closed = true;
        s->wake.notify_all();
      }
    }
  }

  std::string address_;
  std::string token_, origin_, host_header_;
  serve::HttpServer server_;
  std::mutex queue_lock_;
  std::condition_variable queue_wake_;
  std::deque<MainTask> tasks_;
  std::atomic<bool> closing_{false};
  std::atomic<std::chrono::steady_clock::time_point> closing_since_{};
  std::atomic<int> exit_code_{-1};
  std::mutex state_lock_;
  std::map<std::string, bool> maximized_;
  std::map<std::string, bool> minimized_;
  std::string focused_ = "main";
  std::set<std::string> open_windows_;
  DialogAnswers dialog_answers_;
  size_t output_monitor_ = 0;
  std::mutex streams_lock_;
  std::vector<std::weak_ptr<EventStream>> streams_;
};

}  // namespace

std::unique_ptr<Shell> make_serve_shell(const std::string& address) { return std::make_unique<ServeShell>(address); }

}  // namespace kavra::shell
