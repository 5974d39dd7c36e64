// Serve mode: the page, its commands and its events over HTTP on 127.0.0.1.
//
// Every request must carry the per-run token (query parameter on the first page
// load, then an HttpOnly cookie, or the X-Kavra-Token header), name the exact
// loopback host it listens on, and, when it has an Origin, come from that same
// origin. Anything else gets 401 or 403 before it reaches the program.
#include <httplib.h>
#include <openssl/crypto.h>

#include <atomic>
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
#include "shell/page_requests.hpp"
#include "shell/shell.hpp"
#include "util/random.hpp"

namespace kavra::shell {

namespace {

constexpr const char* kTarget = "kavra_lib::shell::serve";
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
      if (colon != std::string::npos) port = std::atoi(address_.c_str() + colon + 1);
    }
    if (host != "127.0.0.1" && host != "localhost") {
      std::fprintf(stderr, "error while running Kavra: serve mode listens on 127.0.0.1 only\n");
      return 101;
    }
    host = "127.0.0.1";
    token_ = random_hex(16);
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    install_routes();
    if (port == 0) port = server_.bind_to_any_port(host);
    else if (!server_.bind_to_port(host, port)) port = -1;
    if (port <= 0) {
      std::fprintf(stderr, "error while running Kavra: could not listen on %s\n", address_.c_str());
      return 101;
    }
    origin_ = "http://" + host + ":" + std::to_string(port);
    host_header_ = host + ":" + std::to_string(port);
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);

    on_ready();
    std::thread listener([this] { server_.listen_after_bind(); });
    std::printf("Kavra Rozovav is ready at %s/?token=%s\n", origin_.c_str(), token_.c_str());
    std::fflush(stdout);

    while (!stop_requested && exit_code_ < 0) {
      std::function<void()> task;
      {
        std::unique_lock guard(queue_lock_);
        queue_wake_.wait_for(guard, std::chrono::milliseconds(200), [&] { return !tasks_.empty(); });
        if (tasks_.empty()) continue;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    run_quit_hook();
    close_streams();
    server_.stop();
    listener.join();
    return exit_code_ < 0 ? 0 : exit_code_.load();
  }

  void post_to_main(std::function<void()> task) override {
    std::lock_guard guard(queue_lock_);
    tasks_.push_back(std::move(task));
    queue_wake_.notify_one();
  }

  std::expected<Json, std::string> shell_op(const std::string& op, const Json& args, const std::string& label) override {
    // No windows here: window operations act on a remembered state, dialogs
    // answer from a script (KAVRA_DIALOG_ANSWERS: a JSON list, one answer a call).
    std::lock_guard guard(state_lock_);
    if (op == "window|maximize") maximized_[label] = true;
    else if (op == "window|unmaximize") maximized_[label] = false;
    else if (op == "window|toggle_maximize" || op == "window|internal_toggle_maximize") maximized_[label] = !maximized_[label];
    else if (op == "window|is_maximized") return Json(maximized_[label]);
    else if (op == "window|close" || op == "window|destroy") {
      if (label == "main") exit_code_ = 0;
    } else if (op == "dialog|open" || op == "dialog|save") return next_dialog_answer();
    else if (op == "dialog|message") return Json(true);
    return Json();
  }

  std::expected<void, std::string> open_window(const std::string& label, const Json&) override {
    std::lock_guard guard(state_lock_);
    open_windows_.insert(label);
    return {};
  }
  void close_window(const std::string& label) override {
    std::lock_guard guard(state_lock_);
    open_windows_.erase(label);
  }
  void quit(int code) override { exit_code_ = code; }

 private:
  Json next_dialog_answer() {
    const char* file = std::getenv("KAVRA_DIALOG_ANSWERS");
    if (!file) return Json();
    std::ifstream in(file);
    Json list = Json::parse(in, nullptr, false);
    if (!list.is_array() || dialog_index_ >= list.size()) return Json();
    return list[dialog_index_++];
  }

  // Empty: allowed. Otherwise the status to answer.
  int refusal(const httplib::Request& req) const {
    if (req.get_header_value("Host") != host_header_) return 403;
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin_) return 403;
    std::string presented = req.get_param_value("token");
    if (presented.empty()) presented = req.get_header_value("X-Kavra-Token");
    if (presented.empty()) presented = cookie_value(req.get_header_value("Cookie"), "kavra_token");
    if (presented.empty() || !same_secret(presented, token_)) return 401;
    return 0;
  }

  static PageRequest page_request(const httplib::Request& req, const std::string& origin) {
    PageRequest p;
    p.method = req.method;
    p.target = req.target;
    for (auto& [k, v] : req.headers) {
      std::string lower = k;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      p.headers[lower] = v;
    }
    p.body = req.body;
    std::string label = req.get_header_value("X-Kavra-Window");
    if (!label.empty()) p.window_label = label;
    p.origin = origin;
    return p;
  }

  static void write_answer(httplib::Response& res, const assets::HttpAnswer& a) {
    res.status = a.status;
    for (auto& [k, v] : a.headers) res.set_header(k, v);
    if (a.file) {
      auto span = *a.file;
      auto file = std::make_shared<std::ifstream>(span.path, std::ios::binary);
      res.set_content_provider(span.length, a.content_type,
                               [file, span](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::vector<char> buf(std::min<size_t>(length, 1 << 16));
                                 file->seekg(static_cast<std::streamoff>(span.offset + offset));
                                 file->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                 auto got = file->gcount();
                                 if (got <= 0) return false;
                                 return sink.write(buf.data(), static_cast<size_t>(got));
                               });
    } else {
      res.set_content(a.body, a.content_type.empty() ? "text/plain" : a.content_type);
    }
  }

  void install_routes() {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      int status = refusal(req);
      if (status == 0) return httplib::Server::HandlerResponse::Unhandled;
      res.status = status;
      res.set_content(status == 401 ? "This address needs the token printed at start-up." : "Forbidden.", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
    server_.Post(R"(/ipc/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      PageRequest page = page_request(req, origin_);
      auto answer = std::make_shared<std::promise<assets::HttpAnswer>>();
      auto future = answer->get_future();
      post_to_main([this, page, answer] {
        handle_ipc(*this, page, [answer](assets::HttpAnswer a) { answer->set_value(std::move(a)); });
      });
      write_answer(res, future.get());
    });
    server_.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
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
      std::string token = req.get_param_value("token");
      if (!token.empty() && same_secret(token, token_))
        res.set_header("Set-Cookie", "kavra_token=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
      write_answer(res, handle_get(page));
    });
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
  httplib::Server server_;
  std::mutex queue_lock_;
  std::condition_variable queue_wake_;
  std::deque<std::function<void()>> tasks_;
  std::atomic<int> exit_code_{-1};
  std::mutex state_lock_;
  std::map<std::string, bool> maximized_;
  std::set<std::string> open_windows_;
  size_t dialog_index_ = 0;
  std::mutex streams_lock_;
  std::vector<std::weak_ptr<EventStream>> streams_;
};

}  // namespace

std::unique_ptr<Shell> make_serve_shell(const std::string& address) { return std::make_unique<ServeShell>(address); }

}  // namespace kavra::shell
