// Serve mode under load: 200 clients calling a cheap command (`perf_config`)
// as fast as they can, first alone (the reference) and then with 100 event
// streams held open, in one run against one server. Prints errors, calls per
// second, p50/p99 latency and the server's memory before and after.
//
//   cmake --build build --target bench_serve_load kavra-podcast
//   ./build/bench_serve_load ./build/kavra-podcast [seconds per phase, default 30]
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "util/subprocess.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Each client is a thread of its own with its own HTTP client, so this is also the largest number
// of calls in flight at once.
constexpr int kClients = 200;
// The second phase is meant to run with this many streams; the exit status is 1 if fewer could be
// opened.
constexpr int kStreams = 100;

// Scans the process's status file for its resident memory. The prefix is 6 characters long, and
// atol skips the blanks after it and stops at the unit, so "VmRSS:  5120 kB" gives 5120. Returns
// -1 when the process is gone or has no such line.
long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Opens an event stream over a plain blocking socket and returns only once the server has
// confirmed it. The caller owns the returned descriptor and must close it; on failure the socket
// is closed here and the result is -1.
int open_stream(int port, const std::string& token) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // The limit holds for each recv, not for the whole wait; when it runs out, recv returns -1 and
  // the stream counts as failed.
  timeval wait{5, 0};  // a server out of threads never answers
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string request = "GET /events?label=main HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nX-Kavra-Token: " + token + "\r\n\r\n";
  // MSG_NOSIGNAL turns a connection closed by the server into an error return; a SIGPIPE would end
  // the whole benchmark. A partial send is treated as a failure too.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  std::string seen;
  char buf[1024];
  // Searches everything received so far, because the marker may be split between two reads.
  while (seen.find(": open") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // 0 means the server closed the connection, a negative value an error or the timeout.
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    seen.append(buf, static_cast<size_t>(n));
  }
  // The reply must also begin with status 200; otherwise the comma expression closes the socket
  // and yields -1.
  return seen.rfind("HTTP/1.1 200", 0) == 0 ? fd : (::close(fd), -1);
}

// calls counts failed calls as well, while the latency fields describe successful calls only.
struct Figures {
  long calls = 0, errors = 0;
  double seconds = 0, p50_ms = 0, p99_ms = 0, max_ms = 0;
};

// Runs one phase: all clients call until a shared deadline, then their latencies are merged and
// sorted for the percentiles.
Figures load(int port, const std::string& token, int seconds) {
  std::mutex lock;
  std::vector<double> latencies;
  std::atomic<long> errors{0};
  auto end = Clock::now() + std::chrono::seconds(seconds);
  auto start = Clock::now();
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_default_headers({{"X-Kavra-Token", token}});
      client.set_read_timeout(30);
      // Kept per thread and merged once at the end, so clients do not wait for the mutex while
      // they are being measured.
      std::vector<double> mine;
      // The deadline is checked between calls, so a call under way may finish after it. That is
      // why the phase length is measured again after the joins.
      while (Clock::now() < end) {
        auto t0 = Clock::now();
        auto res = client.Post("/ipc/perf_config", "{}", "application/json");
        // No reply at all and any status but 200 both count as errors, and their times stay out of
        // the percentiles.
        if (!res || res->status != 200) ++errors;
        else mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      std::lock_guard guard(lock);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  // After the joins no client is left, so latencies can be read and sorted without the lock.
  for (auto& t : clients) t.join();
  Figures f;
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.errors = errors;
  f.calls = static_cast<long>(latencies.size()) + f.errors;
  std::sort(latencies.begin(), latencies.end());
  // Needs the sorted list. The index is rounded down: with 1000 latencies, p50 takes index 499 and
  // p99 index 989 (0.99 x 999 = 989.01). An empty list gives 0.
  auto at = [&](double q) { return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(q * (latencies.size() - 1))]; };
  f.p50_ms = at(0.50);
  f.p99_ms = at(0.99);
  f.max_ms = latencies.empty() ? 0.0 : latencies.back();
  return f;
}

void print(const char* name, const Figures& f) {
  std::printf("%-28s %8ld calls %6ld errors %8.0f calls/s   p50 %7.2f ms   p99 %7.2f ms   max %8.2f ms\n", name, f.calls,
              f.errors, f.calls / f.seconds, f.p50_ms, f.p99_ms, f.max_ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s KAVRA_PODCAST [seconds per phase]\n", argv[0]);
    return 2;
  }
  int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
  // mkdtemp replaces the X characters in place, so afterwards home holds the real folder name.
  std::string home = (fs::temp_directory_path() / "kavra-bench-serve-XXXXXX").string();
  if (!mkdtemp(home.data())) return 1;

  // Guards out, which the output callback appends to while the loop below searches it.
  std::mutex out_lock;
  std::string out;
  auto started = kavra::Subprocess::start({.argv = {argv[1], "--serve", "127.0.0.1:0"},
                                           .env = {{"XDG_DATA_HOME", home + "/data"},
                                                   {"XDG_CACHE_HOME", home + "/cache"},
                                                   {"XDG_CONFIG_HOME", home + "/config"}},
                                           .on_stdout = [&](std::string_view chunk) {
                                             std::lock_guard guard(out_lock);
                                             out += chunk;
                                           },
                                           .on_stderr = [](std::string_view) {}});
  if (!started) {
    std::fprintf(stderr, "could not start %s: %s\n", argv[1], started.error().c_str());
    return 1;
  }
  auto& server = **started;
  // wait() gets its own thread so that main can drive the load meanwhile. The thread must be
  // joined on each way out, since destroying a joinable std::thread terminates the program.
  std::thread waiter([&] { server.wait(); });
  // The server is started on port 0, so the system picks the port; it and the token are taken from
  // the address the server prints.
  const std::regex ready(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
  std::smatch m;
  // 300 tries, 100 ms apart, give the server about 30 seconds to print its address.
  for (int i = 0; i < 300; ++i) {
    {
      std::lock_guard guard(out_lock);
      if (std::regex_search(out, m, ready)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (m.empty()) {
    std::fprintf(stderr, "serve mode did not start\n");
    server.kill();
    waiter.join();
    return 1;
  }
  int port = std::stoi(m[1].str());
  std::string token = m[2].str();
  pid_t pid = server.pid();

  std::printf("%d clients calling perf_config for %d s per phase\n", kClients, seconds);
  long rss_start = rss_kib(pid);
  Figures alone = load(port, token, seconds);
  long rss_alone = rss_kib(pid);
  // Streams that fail to open are left out, so the size of this list is the number really held.
  std::vector<int> streams;
  for (int i = 0; i < kStreams; ++i)
    if (int fd = open_stream(port, token); fd >= 0) streams.push_back(fd);
  Figures with_streams = load(port, token, seconds);
  // Read before the streams are closed, so that their cost is part of the figure.
  long rss_streams = rss_kib(pid);
  for (int fd : streams) ::close(fd);

  print("reference: calls alone", alone);
  std::printf("%-28s %zu of %d open\n", "event streams", streams.size(), kStreams);
  print("with the event streams", with_streams);
  std::printf("server memory (RSS): %ld KiB at start, %ld KiB after the first phase, %ld KiB after the second\n",
              rss_start, rss_alone, rss_streams);

  ::kill(pid, SIGTERM);
  // Returns once the server has ended, so its data folders are not removed while it still runs.
  waiter.join();
  fs::remove_all(home);
  return alone.errors || with_streams.errors || static_cast<int>(streams.size()) != kStreams ? 1 : 0;
}
