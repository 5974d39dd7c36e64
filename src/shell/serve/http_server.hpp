#pragma once
// The HTTP server under serve mode: cpp-httplib's request handling with our
// own connection loop, so that no client can starve or wedge it.
//
//   - A request's headers must arrive within kHeaderDeadline of its first byte,
//     with no line over kMaxHeaderLine and kMaxHeaderBytes in all; otherwise
//     the connection is closed. (The library parses a Range header with a
//     recursive regular expression: a line of tens of kilobytes would overflow
//     the thread's stack.)
//   - A request's body must arrive whole within kBodyDeadline of its headers.
//   - Connections are served by at most kMaxConnectionThreads threads; more wait
//     in a queue, and the listen queue is deep enough for a burst of hundreds.
//     While connections wait, those holding a thread without using it give way:
//     idle ones and those still sending headers after a quarter of a second,
//     and bodies trickling in far slower than any local client sends them, so
//     hundreds of idle or slow sockets can't keep a command waiting.
//   - A handler that turns its connection into a long-lived stream (Server-Sent
//     Events) calls enter_stream(): its thread then stops counting against the
//     connection threads, up to kMaxStreams streams at once.
//   - Handlers never see the Range header applied a second time: req.ranges is
//     cleared before routing, each route serves ranges itself.
//   - close_after_answer() ends the connection once the current answer is
//     written (used when a request body is refused unread).
//
// stop() closes the listener; listen_after_bind() then returns once every
// connection thread has ended.
#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace kavra::shell::serve {

inline constexpr std::chrono::seconds kHeaderDeadline{5};
inline constexpr std::chrono::seconds kBodyDeadline{60};
inline constexpr size_t kMaxHeaderLine = 8 * 1024;
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr size_t kMaxConnectionThreads = 256;
inline constexpr size_t kMaxStreams = 256;
inline constexpr int kListenBacklog = 1024;

class HttpServer : public httplib::Server {
 public:
  HttpServer();

  // Binds as bind_to_port/bind_to_any_port do, with the deeper listen queue.
  // Answers the port, or -1.
  int bind(const std::string& host, int port);

  // On the thread serving the current request: true when this connection may
  // become an event stream (the thread leaves the connection slots), false when
  // kMaxStreams are open already.
  static bool enter_stream();
  static void close_after_answer();

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace kavra::shell::serve
