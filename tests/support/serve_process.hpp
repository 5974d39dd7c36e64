#pragma once
// Test support: the real program in serve mode, with folders of its own, and
// its commands and events over HTTP on 127.0.0.1, as a browser meets them.
//
//   ServeProcess server;                      // started; its URL line was seen
//   auto answer = server.call("files_exist", {{"paths", {"/x"}}});
//   auto events = server.events();            // collects events from now on
//   server.signal(SIGTERM);                   // then server.wait_exit(5s)
//   auto raw = server.post("%FF", "{}");      // any name and body, as sent
#include "support/build_paths.hpp"
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_home.hpp"
#include "util/json.hpp"
#include "util/subprocess.hpp"

namespace kavra::test {

// The ids of the processes whose parent is `parent`, from /proc.
inline std::vector<pid_t> child_pids(pid_t parent) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": comm may hold spaces, so read after the last ")".
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

// Whether the process still runs (a zombie counts as ended).
inline bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The program name of a process ("" when it is gone).
inline std::string process_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The events of one open /events stream.
class EventStream {
 public:
  EventStream(int port, std::string token) : client_("127.0.0.1", port) {
    reader_ = std::thread([this, token] {
      httplib::Client& client = client_;
      client.set_read_timeout(std::chrono::seconds(120));
      std::string pending;
      client.Get("/events", {{"X-Kavra-Token", token}}, [&](const char* data, size_t n) {
        pending.append(data, n);
        for (size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
          std::string block = pending.substr(0, end);
          pending.erase(0, end + 2);
          std::lock_guard guard(lock_);
          if (block.starts_with(": open")) open_ = true;
          if (block.starts_with("data: ")) seen_.push_back(Json::parse(block.substr(6), nullptr, false));
          changed_.notify_all();
        }
        return !stop_;
      });
      std::lock_guard guard(lock_);
      ended_ = true;
      changed_.notify_all();
    });
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(10), [&] { return open_ || ended_; });
  }
  ~EventStream() {
    stop_ = true;
    client_.stop();  // ends a read that waits for the next event
    if (reader_.joinable()) reader_.join();
  }
  bool open() {
    std::lock_guard guard(lock_);
    return open_ && !ended_;
  }
  // The payloads of the events named `name` seen so far, in order.
  std::vector<Json> payloads(const std::string& name) {
    std::lock_guard guard(lock_);
    std::vector<Json> out;
    for (auto& e : seen_)
      if (e.is_object() && e.value("event", "") == name) out.push_back(e["payload"]);
    return out;
  }
  // The first event named `name` whose payload's `jobId` is `job`, waiting up to `limit`.
  std::optional<Json> wait_for(const std::string& name, const std::string& job, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    std::optional<Json> found;
    changed_.wait_for(guard, limit, [&] {
      for (auto& e : seen_)
        if (e.is_object() && e.value("event", "") == name && e["payload"].value("jobId", "") == job)
          return found = e["payload"], true;
      return ended_;
    });
    return found;
  }

 private:
  httplib::Client client_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false, ended_ = false;
  std::vector<Json> seen_;
};

class ServeProcess {
 public:
  struct Answer {
    int status = 0;  // 0: no answer (connection failed or timed out)
    Json body;
    std::string error;  // why there was no answer
  };

  explicit ServeProcess(std::map<std::string, std::string> env = {}) {
    std::filesystem::create_directories(tmp());
    SubprocessOptions o;
    o.argv = {::kavra::test::kavra_exe(), "--serve", "127.0.0.1:0"};
    o.env = {{"XDG_DATA_HOME", (dir_ / "data").string()},
             {"XDG_CACHE_HOME", (dir_ / "cache").string()},
             {"XDG_CONFIG_HOME", (dir_ / "config").string()},
             {"TMPDIR", tmp().string()}};
    for (auto& [k, v] : env) o.env[k] = v;
    o.on_stdout = [this](std::string_view chunk) {
      std::lock_guard guard(lock_);
      output_.append(chunk);
      std::smatch m;
      static const std::regex url(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
      if (port_ == 0 && std::regex_search(output_, m, url)) {
        port_ = std::stoi(m[1]);
        token_ = m[2];
      }
      changed_.notify_all();
    };
    o.on_stderr = [](std::string_view) {};
    auto child = Subprocess::start(std::move(o));
    if (!child) {
      ADD_FAILURE() << "the program did not start: " << child.error();
      return;
    }
    child_ = std::move(*child);
    pid_ = child_->pid();
    waiter_ = std::thread([this] {
      SubprocessResult r = child_->wait();
      std::lock_guard guard(lock_);
      result_ = r;
      changed_.notify_all();
    });
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(30), [&] { return port_ != 0 || result_; });
    if (port_ == 0) ADD_FAILURE() << "the program did not print its address:\n" << output_;
  }

  ~ServeProcess() {
    if (!child_) return;
    if (!wait_exit(std::chrono::milliseconds(0))) {
      signal(SIGTERM);
      if (!wait_exit(std::chrono::seconds(10))) child_->kill();
    }
    waiter_.join();
  }

  // Whether it printed its address (and so serves).
  bool started() const { return port_ != 0; }
  bool running() { return started() && !result(); }
  std::string output() {
    std::lock_guard guard(lock_);
    return output_;
  }
  std::filesystem::path log_file() const {
    return dir_ / "cache/com.razozadud.kavra.rozovav/logs/Kavra Rozovav.log";
  }
  std::filesystem::path crash_folder() const { return dir_ / "cache/com.razozadud.kavra.rozovav/logs/crashes"; }

  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path tmp() const { return dir_ / "tmp"; }

  Answer call(const std::string& command, const Json& args,
              std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    httplib::Client client("127.0.0.1", port_);
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit);
    client.set_read_timeout(secs.count() > 0 ? secs : std::chrono::seconds(1));
    client.set_connection_timeout(std::chrono::seconds(5));
    auto res = client.Post("/ipc/" + command, {{"X-Kavra-Token", token_}}, args.dump(), "application/json");
    Answer a;
    if (!res) {
      a.error = httplib::to_string(res.error());
      return a;
    }
    a.status = res->status;
    a.body = Json::parse(res->body, nullptr, false);
    return a;
  }

  // POST /ipc/<encoded name> with any body, exactly as given.
  httplib::Result post(const std::string& encoded_name, const std::string& body,
                       const std::string& content_type = "application/json") const {
    httplib::Client client("127.0.0.1", port_);
    client.set_default_headers({{"X-Kavra-Token", token_}});
    client.set_read_timeout(std::chrono::seconds(60));
    return client.Post("/ipc/" + encoded_name, body, content_type);
  }

  std::unique_ptr<EventStream> events() const { return std::make_unique<EventStream>(port_, token_); }

  void signal(int sig) const { ::kill(pid_, sig); }

  // Waits until the program has ended (and is reaped); answers whether it has.
  bool wait_exit(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return result_.has_value(); });
  }
  std::optional<SubprocessResult> result() {
    std::lock_guard guard(lock_);
    return result_;
  }

 private:
  TempDir dir_;
  std::unique_ptr<Subprocess> child_;
  pid_t pid_ = -1;
  std::thread waiter_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string output_;
  int port_ = 0;
  std::string token_;
  std::optional<SubprocessResult> result_;
};

// A fixture whose tests share one serve-mode server, started once per suite
// (each suite deriving from it, named as `Suite`, gets its own).
template <class Suite>
class ServedSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new ServeProcess(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_->started()); }
  static inline ServeProcess* server_ = nullptr;
};

}  // namespace kavra::test
