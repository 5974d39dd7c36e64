#include "shell/serve/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "log/log.hpp"

namespace kavra::shell::serve {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kTarget = "kavra_lib::shell::serve";
// How often a waiting connection looks whether the server is stopping.
constexpr auto kWaitSlice = 100ms;
// A write still waiting this long after the server stopped gives up.
constexpr std::chrono::seconds kStoppedWriteGrace{2};
// Idle connection threads linger this long for the next connection.
constexpr auto kIdleThreadLife = 30s;
// While connections wait for a thread: an idle connection, or one still
// sending its headers, gives way after this long; a body that has been
// arriving for longer than kSlowBodyGivesWay at under kSlowBodyRate bytes a
// second gives way too (a real client on the loopback sends megabytes a second).
constexpr auto kWaitingGivesWay = 250ms;
constexpr auto kSlowBodyGivesWay = 1s;
constexpr double kSlowBodyRate = 64 * 1024;

class ConnectionPool;
thread_local ConnectionPool* t_pool = nullptr;
thread_local bool t_streaming = false;
thread_local bool t_close_after = false;

// Connection threads: at most `max_busy` serve ordinary connections, spawned
// when needed and ending after a while idle. A thread whose connection became
// an event stream no longer counts as busy (another thread may start in its
// place) and ends with its stream.
class ConnectionPool final : public httplib::TaskQueue {
 public:
  ConnectionPool(size_t max_busy, size_t max_streams) : max_busy_(max_busy), max_streams_(max_streams) {}
  ~ConnectionPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard guard(lock_);
    reap();
    jobs_.push_back(std::move(fn));
    if (idle_ >= jobs_.size()) wake_.notify_one();
    else if (!stopping_ && busy_ + idle_ < max_busy_) spawn();
    note_pressure();
  }

  // Whether accepted connections wait for a thread: then connections that
  // hold one without using it (idle, slow headers, a trickling body) give way.
  bool pressed() const { return pressed_.load(std::memory_order_relaxed); }

  void shutdown() override {
    std::map<std::thread::id, std::thread> threads;
    {
      std::lock_guard guard(lock_);
      if (stopping_ && threads_.empty()) return;
      stopping_ = true;
      wake_.notify_all();
    }
    // Threads still serving a connection end once it does: the server's
    // stop makes every wait give up.
    for (;;) {
      {
        std::lock_guard guard(lock_);
        reap();
        threads = std::move(threads_);
        threads_.clear();
        finished_.clear();
      }
      if (threads.empty()) break;
      for (auto& [id, thread] : threads) thread.join();
    }
    // Connections accepted but never started: close their sockets unserved.
    std::deque<std::function<void()>> left;
    {
      std::lock_guard guard(lock_);
      left.swap(jobs_);
    }
    for (auto& job : left) run(job);
  }

  bool enter_stream() {
    std::lock_guard guard(lock_);
    if (t_streaming) return true;
    if (streams_ >= max_streams_) return false;
    ++streams_;
    --busy_;
    t_streaming = true;
    if (!stopping_ && jobs_.size() > idle_ && busy_ + idle_ < max_busy_) spawn();
    return true;
  }

 private:
  static void run(std::function<void()>& job) {
    try {
      job();
    } catch (const std::exception& e) {
      log::error(kTarget, std::string("A connection failed: ") + e.what());
    } catch (...) {
      log::error(kTarget, "A connection failed.");
    }
  }

  // Called with the lock held, whenever the queue or the idle count changes.
  void note_pressure() { pressed_.store(jobs_.size() > idle_, std::memory_order_relaxed); }

  // Called with the lock held; the new thread starts as idle.
  void spawn() {
    ++idle_;
    try {
      std::thread thread([this] { work(); });
      threads_.emplace(thread.get_id(), std::move(thread));
    } catch (const std::system_error& e) {
      --idle_;
      log::error(kTarget, std::string("No thread for a connection: ") + e.what());
    }
  }

  // Joins threads that have ended; called with the lock held.
  void reap() {
    for (auto id : finished_) {
      auto it = threads_.find(id);
      if (it == threads_.end()) continue;
      it->second.join();
      threads_.erase(it);
    }
    finished_.clear();
  }

  void work() {
    t_pool = this;
    std::unique_lock guard(lock_);
    for (;;) {
      bool got = wake_.wait_for(guard, kIdleThreadLife, [&] { return stopping_ || !jobs_.empty(); });
      if (!got || jobs_.empty()) break;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      --idle_;
      ++busy_;
      note_pressure();
      guard.unlock();
      t_close_after = false;
      run(job);
      guard.lock();
      if (t_streaming) {
        t_streaming = false;
        --streams_;
        finished_.push_back(std::this_thread::get_id());
        return;
      }
      --busy_;
      ++idle_;
      note_pressure();
    }
    --idle_;
    note_pressure();
    finished_.push_back(std::this_thread::get_id());
  }

  const size_t max_busy_, max_streams_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
  size_t busy_ = 0, idle_ = 0, streams_ = 0;
  bool stopping_ = false;
  std::atomic<bool> pressed_{false};
};

bool pool_pressed() { return t_pool && t_pool->pressed(); }

// One client connection, kept across its keep-alive requests (so bytes of a
// pipelined request are never lost), with deadlines on every wait.
class Connection final : public httplib::Stream {
 public:
  Connection(socket_t sock, const std::atomic<socket_t>& listener, std::chrono::milliseconds read_timeout,
             std::chrono::milliseconds write_timeout)
      : sock_(sock), listener_(listener), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  // Waits up to `idle` for the first byte of the next request and starts its
  // header clock; false when none came or the server is stopping.
  bool next_request(std::chrono::milliseconds idle) {
    enter(Phase::Idle);
    if (begin_ == end_ && !wait(POLLIN, Clock::now() + idle, true)) return false;
    enter(Phase::Headers);
    in_headers_ = true;
    header_bytes_ = 0;
    line_bytes_ = 0;
    tail_ = 0;
    header_deadline_ = Clock::now() + kHeaderDeadline;
    body_expected_ = body_read_ = 0;
    body_unsized_ = false;
    return true;
  }

  // What the request's headers announce; a body left (partly) unread, or one
  // without a length, ends the connection after the answer, since what follows
  // on it could not be told apart from the next request.
  void expect_body(const httplib::Request& req) {
    body_unsized_ = req.has_header("Transfer-Encoding");
    std::string length = req.get_header_value("Content-Length");
    if (!length.empty() && std::from_chars(length.data(), length.data() + length.size(), body_expected_).ec != std::errc())
      body_unsized_ = true;
    if (body_consumed()) enter(Phase::Working);
  }
  bool body_consumed() const { return !body_unsized_ && body_read_ >= body_expected_; }

  bool is_readable() const override {
    return begin_ != end_ || wait(POLLIN, read_deadline(), true);
  }
  bool is_writable() const override { return wait(POLLOUT, Clock::now() + write_timeout_, false); }

  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_) {
      if (!wait(POLLIN, read_deadline(), true)) return -1;
      ssize_t n;
      do n = ::recv(sock_, buffer_, sizeof buffer_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    size_t n = std::min(size, end_ - begin_);
    if (in_headers_) {
      for (size_t i = 0; i < n && in_headers_; ++i) {
        unsigned char c = static_cast<unsigned char>(buffer_[begin_ + i]);
        tail_ = (tail_ << 8) | c;
        line_bytes_ = c == '\n' ? 0 : line_bytes_ + 1;
        if (line_bytes_ > kMaxHeaderLine) return -1;
        if (tail_ == 0x0D0A0D0A) {
          in_headers_ = false;
          body_read_ += n - i - 1;
          enter(Phase::Body);
        }
      }
      header_bytes_ += n;
      if (in_headers_ && header_bytes_ > kMaxHeaderBytes) return -1;
    } else {
      body_read_ += n;
      if (phase_ == Phase::Body && body_consumed()) enter(Phase::Working);
    }
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  // What the connection is doing, which decides whether it gives way when
  // connections wait for a thread.
  enum class Phase { Idle, Headers, Body, Working };
  void enter(Phase phase) {
    phase_ = phase;
    phase_since_ = Clock::now();
  }

  Clock::time_point read_deadline() const {
    auto deadline = Clock::now() + read_timeout_;
    if (in_headers_) return std::min(deadline, header_deadline_);
    // A body must arrive whole in time, however steadily its bytes trickle.
    if (phase_ == Phase::Body) return std::min(deadline, phase_since_ + kBodyDeadline);
    return deadline;
  }

  // Under pressure a connection that holds its thread without using it lets
  // go: idle or still sending headers for a moment, or sending a body far more
  // slowly than any real client on this machine does. A request being
  // answered never gives way.
  bool gives_way() const {
    if (!pool_pressed()) return false;
    const auto held = Clock::now() - phase_since_;
    switch (phase_) {
      case Phase::Idle:
      case Phase::Headers: return held > kWaitingGivesWay;
      case Phase::Body: {
        if (held <= kSlowBodyGivesWay) return false;
        const double seconds = std::chrono::duration<double>(held).count();
        return static_cast<double>(body_read_) / seconds < kSlowBodyRate;
      }
      case Phase::Working: return false;
    }
    return false;
  }

  // Polls in short slices; a read wait gives up as soon as the server stops,
  // a write wait a moment later (answers given while stopping still go out,
  // and a long write limit never holds up stopping).
  bool wait(short events, Clock::time_point deadline, bool reading) const {
    const auto began = Clock::now();
    for (;;) {
      if (reading && (listener_ == INVALID_SOCKET || gives_way())) return false;
      if (!reading && listener_ == INVALID_SOCKET && Clock::now() - began > kStoppedWriteGrace) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return false;
      pollfd p{sock_, events, 0};
      int rc = ::poll(&p, 1, static_cast<int>(std::min<std::chrono::milliseconds>(left, kWaitSlice).count()));
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return false;
    }
  }

  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    if (get(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&addr);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      auto* in = reinterpret_cast<sockaddr_in6*>(&addr);
      ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
      port = ntohs(in->sin6_port);
    }
    ip = text;
  }

  socket_t sock_;
  const std::atomic<socket_t>& listener_;
  std::chrono::milliseconds read_timeout_, write_timeout_;
  char buffer_[4096];
  size_t begin_ = 0, end_ = 0;
  bool in_headers_ = false;
  size_t header_bytes_ = 0, line_bytes_ = 0;
  uint64_t body_expected_ = 0, body_read_ = 0;
  bool body_unsized_ = false;
  uint32_t tail_ = 0;
  Clock::time_point header_deadline_{};
  Phase phase_ = Phase::Idle;
  Clock::time_point phase_since_ = Clock::now();
};

}  // namespace

HttpServer::HttpServer() {
  new_task_queue = [] { return new ConnectionPool(kMaxConnectionThreads, kMaxStreams); };
  // A kept-alive connection holds its thread between requests: a modest
  // count lets waiting connections in soon even when every thread is taken.
  set_keep_alive_max_count(20);
  // The library's default shares the port (SO_REUSEPORT): a second program on
  // the same port would then get half of the first one's requests. Only a
  // port that nothing listens on any more may be taken again.
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // An answer goes out as a header write and a body write; with Nagle's rule
  // the body waits for the client's delayed acknowledgement (about 40 ms a call).
  set_tcp_nodelay(true);
}

int HttpServer::bind(const std::string& host, int port) {
  int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  if (bound <= 0) return -1;
  // The library listens with a queue of 5; a second listen() only deepens it,
  // so a burst of connections waits instead of being reset.
  if (::listen(svr_sock_, kListenBacklog) != 0) log::warn(kTarget, std::string("Listen queue stays short: ") + std::strerror(errno));
  return bound;
}

bool HttpServer::enter_stream() { return t_pool && t_pool->enter_stream(); }

void HttpServer::close_after_answer() { t_close_after = true; }

bool HttpServer::process_and_close_socket(socket_t sock) {
  bool ok = false;
  {
    auto ms = [](time_t sec, time_t usec) { return std::chrono::milliseconds(sec * 1000 + usec / 1000); };
    Connection connection(sock, svr_sock_, ms(read_timeout_sec_, read_timeout_usec_),
                          ms(write_timeout_sec_, write_timeout_usec_));
    for (size_t served = 0; served < keep_alive_max_count_; ++served) {
      if (!connection.next_request(std::chrono::seconds(keep_alive_timeout_sec_))) break;
      bool closed = false;
      t_close_after = false;
      ok = process_request(connection, served + 1 == keep_alive_max_count_, closed, [&](httplib::Request& req) {
        connection.expect_body(req);
        // Each route answers ranges itself; the library must not cut its answer again.
        req.ranges.clear();
      });
      if (!ok || closed || t_close_after || t_streaming || !connection.body_consumed()) break;
    }
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace kavra::shell::serve
