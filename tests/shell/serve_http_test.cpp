// Serve mode over real HTTP: local files in byte ranges, where the token is
// taken, request bodies, starvation by streams and slow clients, and shutdown
// with calls in flight.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <iomanip>
#include <thread>

#include "assets/serve.hpp"
#include "shell/serve_session.hpp"
#include "util/json.hpp"
#include "support/percent_encoded.hpp"

namespace kavra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::connect_to;
using test::read_until;
using test::send_all;
using test::ServeSession;
using test::status_of;

std::string encode(const std::string& path) { return test::percent_encoded(path); }

// One server for the cases that leave nothing behind in it.
class ServeHttp : public ::testing::Test {
 protected:
  // Runs once before the first test of the class. A failed start leaves the pointer null, because
  // this function has no single test to fail.
  static void SetUpTestSuite() {
    server = new ServeSession();
    if (!server->start()) {
      delete server;
      server = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // A null server stops the test here with a clear message, before its body can use the pointer.
  void SetUp() override { ASSERT_TRUE(server) << "serve mode did not start"; }
  static ServeSession* server;
};
ServeSession* ServeHttp::server = nullptr;

TEST_F(ServeHttp, ByteRangesAreServedExactlyOnce) {
  constexpr size_t kSize = 2'500'000;
  std::string bytes(kSize, '\0');
  // i * 7 alone repeats every 256 bytes, so a piece from the wrong place could look right. Adding
  // i / 251 shifts the pattern as it goes: byte 0 is 0, but byte 256 is 1792 + 1, which leaves 1.
  for (size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  fs::create_directories(server->cache() / "proxies");
  const fs::path file = server->cache() / "proxies" / "ranges.bin";
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string route = "/asset/" + encode(file.string());
  auto client = server->client();

  std::string many_same = "bytes=0-";
  // All 1501 ranges name the whole file. Answered one by one they would come to about 3.75 GB, so
  // they have to be folded into one.
  for (int i = 0; i < 1500; ++i) many_same += ",0-";
  std::string many_apart = "bytes=0-0";
  // Forty single bytes, 1000 apart: they neither overlap nor touch, so they can't be folded, and
  // the request is refused.
  for (int i = 1; i < 40; ++i) many_apart += "," + std::to_string(i * 1000) + "-" + std::to_string(i * 1000);
  struct Case {
    std::string range;
    int status;
    std::string content_range;
    size_t from, length;  // the body, when one piece
  };
  // An end past the file is cut to the last byte, 2499999. A suffix counts from the end, so -500
  // starts at 2500000 - 500 = 2499500, and one longer than the file gives all of it. A start equal
  // to the size is already outside. 0-99, 50-149 and 150-199 overlap or touch, so they become
  // 0-199. Where the expected Content-Range is left empty, it isn't compared.
  for (const Case& c : std::vector<Case>{
           {"bytes=0-", 206, "bytes 0-2499999/2500000", 0, kSize},
           {"bytes=100-199", 206, "bytes 100-199/2500000", 100, 100},
           {"bytes=500000-", 206, "bytes 500000-2499999/2500000", 500'000, 2'000'000},
           {"bytes=2499000-2600000", 206, "bytes 2499000-2499999/2500000", 2'499'000, 1000},
           {"bytes=-500", 206, "bytes 2499500-2499999/2500000", 2'499'500, 500},
           {"bytes=-5000000", 206, "bytes 0-2499999/2500000", 0, kSize},
           {"bytes=2500000-", 416, "bytes */2500000", 0, 0},
           {"bytes=5-2", 416, "", 0, 0},
           {"bytes=99999999999999999999999-", 416, "", 0, 0},
           {many_same, 206, "bytes 0-2499999/2500000", 0, kSize},
           {"bytes=0-99,50-149,150-199", 206, "bytes 0-199/2500000", 0, 200},
           {many_apart, 416, "bytes */2500000", 0, 0},
           {"", 200, "", 0, kSize},
       }) {
    httplib::Headers headers;
    // The last case sends no Range header at all, which is why it expects 200 and the whole file.
    if (!c.range.empty()) headers.emplace("Range", c.range);
    auto res = client.Get(route.c_str(), headers);
    ASSERT_TRUE(res) << c.range.substr(0, 40);
    EXPECT_EQ(res->status, c.status) << c.range.substr(0, 40);
    if (!c.content_range.empty()) {
      EXPECT_EQ(res->get_header_value("Content-Range"), c.content_range) << c.range.substr(0, 40);
    }
    // A refused range has an error answer as its body, so there are no file bytes to compare.
    if (c.status == 416) continue;
    ASSERT_EQ(res->body.size(), c.length) << c.range.substr(0, 40);
    // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch doesn't print megabytes of binary data.
    EXPECT_TRUE(res->body == bytes.substr(c.from, c.length)) << c.range.substr(0, 40);
  }

  // A header line long enough to hurt a parser ends the connection, not the server.
  std::string huge = "bytes=0-";
  // 25,000 repeats of three characters make a header line of about 75 KB.
  for (int i = 0; i < 25000; ++i) huge += ",0-";
  int fd = connect_to(server->port);
  ASSERT_GE(fd, 0);
  send_all(fd, "GET " + route + " HTTP/1.1\r\nHost: " + server->host() + "\r\nX-Kavra-Token: " + server->token +
                   "\r\nRange: " + huge + "\r\n\r\n");
  bool closed = false;
  // The condition is never met, so this reads until the connection ends or 10 s pass, and closed
  // tells which of the two it was.
  read_until(fd, [](const std::string&) { return false; }, 10s, &closed);
  EXPECT_TRUE(closed);
  ::close(fd);
  auto after = client.Get(route.c_str(), {{"Range", "bytes=0-0"}});
  ASSERT_TRUE(after) << "the server is gone";
  EXPECT_EQ(after->status, 206);

  // Two pieces: one multipart answer, each part once, with its own range.
  auto two = client.Get(route.c_str(), {{"Range", "bytes=10-19, 1000-1009"}});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->status, 206);
  std::string type = two->get_header_value("Content-Type");
  ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u) << type;
  // The server picks the boundary, so it is taken from the header and the expected body is built
  // around it. That allows a comparison byte for byte, including the line breaks and the closing
  // boundary.
  std::string boundary = type.substr(type.find('=') + 1);
  std::string expected = "--" + boundary + "\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 10-19/2500000\r\n\r\n" +
                         bytes.substr(10, 10) + "\r\n--" + boundary +
                         "\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 1000-1009/2500000\r\n\r\n" +
                         bytes.substr(1000, 10) + "\r\n--" + boundary + "--\r\n";
  EXPECT_TRUE(two->body == expected);
  fs::remove(file);
}

// The server's resident memory, from the kernel's account of the process.
uint64_t resident_bytes(pid_t pid) {
  // The line gives the value in kB after the name; stoull skips the blanks before the number and
  // stops at the unit. A process that is gone gives 0, which the caller refuses as a starting
  // value.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

TEST_F(ServeHttp, AnOpenRangeOfALargeFileStreamsWholeInLittleMemory) {
  // 200 MB, sparse but for a marker every 10 MB, so the bytes can be checked.
  constexpr uint64_t kSize = 200'000'000, kStep = 10'000'000;
  fs::create_directories(server->cache() / "proxies");
  const fs::path file = server->cache() / "proxies" / "episode.bin";
  {
    std::ofstream out(file, std::ios::binary);
    // Twenty markers, mark0000 to mark0019. Seeking past the end leaves a hole that reads as
    // zeros, so little is written to disk.
    for (uint64_t at = 0; at < kSize; at += kStep) {
      out.seekp(static_cast<std::streamoff>(at));
      out << "mark" << std::setw(4) << std::setfill('0') << at / kStep;
    }
  }
  // The last marker ends at byte 190,000,008; this stretches the file to its full size.
  fs::resize_file(file, kSize);
  const pid_t pid = server->app.process->pid();
  // Measured before the download, so only the growth during it counts, whatever earlier tests left
  // in memory.
  const uint64_t before = resident_bytes(pid);
  ASSERT_GT(before, 0u);
  uint64_t peak = before, received = 0;
  std::vector<std::string> marks(kSize / kStep);  // the 8 bytes at each marker's place, however the reads split them
  auto client = server->client();
  client.set_read_timeout(120);
  auto res = client.Get(("/asset/" + encode(file.string())).c_str(), {{"Range", "bytes=0-"}},
                        [&](const char* data, size_t length) {
                          const uint64_t end = received + length;
                          // Starts at the last marker place at or before this piece, because a
                          // marker may be split between two reads. With received at 10,000,003 and
                          // 100 new bytes, at is 10,000,000, from is 10,000,003 and to is
                          // 10,000,008: the marker's last five bytes are added to the three
                          // already there.
                          for (uint64_t at = received / kStep * kStep; at < end && at < kSize; at += kStep) {
                            const uint64_t from = std::max(at, received), to = std::min(at + 8, end);
                            if (from < to) marks[at / kStep].append(data + (from - received), to - from);
                          }
                          received = end;
                          // True when this piece reached or passed a multiple of 8 MiB, so memory
                          // is sampled about 23 times over the 200 MB and not on every small read.
                          if (received % (8 * 1024 * 1024) < length) peak = std::max(peak, resident_bytes(pid));
                          // Returning false would break off the download.
                          return true;
                        });
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 206);
  EXPECT_EQ(res->get_header_value("Content-Range"), "bytes 0-199999999/200000000");
  EXPECT_EQ(received, kSize);
  for (size_t i = 0; i < marks.size(); ++i) {
    char expected[9];
    std::snprintf(expected, sizeof expected, "mark%04zu", i);
    EXPECT_EQ(marks[i], expected);
  }
  // peak starts at before and never falls, so the unsigned subtraction can't wrap. A server that
  // read the file into memory would grow by far more than 16 MiB.
  EXPECT_LT(peak - before, 16u * 1024 * 1024) << "the server grew from " << before << " to " << peak << " bytes";
  fs::remove(file);
}

TEST_F(ServeHttp, TheVideosFolderIsAnsweredAndMadeWhenMissing) {
  // The folder the desktop's user-dirs names, not yet there.
  const fs::path videos = server->home / "My Videos";
  fs::create_directories(server->home / "config");
  // The shared server is already running when this is written, so a correct answer shows that the
  // folder isn't settled once at start-up.
  std::ofstream(server->home / "config" / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"" << videos.string() << "\"\n";
  auto client = server->client();
  auto answer = client.Post("/ipc/plugin:path%7Cvideo_dir", "{}", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_EQ(Json::parse(answer->body, nullptr, false), Json(videos.string()));
  EXPECT_TRUE(fs::is_directory(videos));
}

TEST_F(ServeHttp, TheEmbeddedPageGoesOutAsStoredToBrowsersThatReadBrotli) {
  // The stored bytes come from the assets linked into this test, and serve as the reference for
  // both the compressed and the plain answers.
  auto stored = assets::app_assets().compressed("/index.html");
  ASSERT_TRUE(stored);
  auto client = server->client();
  client.set_decompress(false);  // see the bytes as they travel
  struct Case {
    const char* accept;
    bool brotli;
  } cases[] = {{"gzip, deflate, br", true}, {"br;q=0.5", true}, {"gzip, br;q=0", false}, {"gzip", false},
               {"identity", false}};
  for (auto& c : cases) {
    auto page = client.Get("/", {{"Accept-Encoding", c.accept}});
    ASSERT_TRUE(page) << c.accept;
    EXPECT_EQ(page->status, 200) << c.accept;
    EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/html", 0), 0u) << c.accept;
    // Expected on the plain answers too: without it a cache could hand the compressed page to a
    // browser that can't read it.
    EXPECT_EQ(page->get_header_value("Vary"), "Accept-Encoding") << c.accept;
    if (c.brotli) {
      EXPECT_EQ(page->get_header_value("Content-Encoding"), "br") << c.accept;
      EXPECT_EQ(page->body, *stored) << c.accept;
    } else {
      EXPECT_FALSE(page->has_header("Content-Encoding")) << c.accept;
      EXPECT_EQ(page->body, *assets::brotli_decompress(*stored)) << c.accept;
    }
  }
  // Command answers are not compressed on the loopback, whatever is accepted.
  auto call = client.Post("/ipc/perf_config", {{"Accept-Encoding", "br, gzip"}}, "{}", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
  EXPECT_FALSE(call->has_header("Content-Encoding"));
  EXPECT_TRUE(Json::accept(call->body));
}

TEST(ServeStart, WithoutAnAddressTheLastRunsPortIsTakenAgainWhileFree) {
  test::TempDir folders;
  int first = 0;
  {
    // The inner block ends the first session, so its port is free again before the next one
    // starts. The data folder is all that the sessions share.
    ServeSession a;
    ASSERT_TRUE(a.start("", folders.path()));
    first = a.port;
  }
  ServeSession again;
  ASSERT_TRUE(again.start("", folders.path()));
  EXPECT_EQ(again.port, first);
  // While that port is taken, another start still serves, on a port of its own.
  ServeSession beside;
  // again is still running here and holds the remembered port.
  ASSERT_TRUE(beside.start("", folders.path()));
  EXPECT_NE(beside.port, first);
  auto answer = beside.client().Post("/ipc/perf_config", "{}", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST_F(ServeHttp, TokenInTheAddressOpensOnlyThePage) {
  // This client has no token header, so the address is the only place where the server can find
  // one.
  httplib::Client bare("127.0.0.1", server->port);
  const std::string t = "?token=" + server->token;
  auto page = bare.Get(("/" + t).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Set-Cookie").find("kavra_token=" + server->token), std::string::npos);
  // HttpOnly keeps the cookie out of reach of scripts in the page.
  EXPECT_NE(page->get_header_value("Set-Cookie").find("HttpOnly"), std::string::npos);

  fs::create_directories(server->cache());
  // The file really exists, so the 401 below is about the token and not about a missing file. The
  // last request reads the same file with the header and gets 200.
  std::ofstream(server->cache() / "token.txt") << "x";
  const std::string asset = "/asset/" + encode((server->cache() / "token.txt").string());
  auto call = bare.Post(("/ipc/perf_config" + t).c_str(), "{}", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 401);
  auto file = bare.Get((asset + t).c_str());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 401);
  // A raw socket with a time limit: if the stream were accepted by mistake it would stay open, and
  // an ordinary GET would go on waiting for its end.
  int fd = connect_to(server->port);
  ASSERT_GE(fd, 0);
  send_all(fd, "GET /events" + t + " HTTP/1.1\r\nHost: " + server->host() + "\r\n\r\n");
  EXPECT_EQ(status_of(read_until(fd, [](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; }, 5s)), 401);
  ::close(fd);

  // The cookie and the header open everything.
  auto cookie = bare.Post("/ipc/perf_config", {{"Cookie", "kavra_token=" + server->token}}, "{}", "application/json");
  ASSERT_TRUE(cookie);
  EXPECT_EQ(cookie->status, 200);
  auto header = server->client().Get(asset.c_str());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->status, 200);
}

TEST_F(ServeHttp, OversizedBodiesAreRefusedUnread) {
  // Declared too large: refused from the headers alone.
  int fd = connect_to(server->port);
  ASSERT_GE(fd, 0);
  // 300,000,000 bytes are announced but only a few are sent, so an answer can only come from a
  // server that doesn't wait for the rest.
  send_all(fd, "POST /ipc/set_caption_words HTTP/1.1\r\nHost: " + server->host() + "\r\nX-Kavra-Token: " +
                   server->token + "\r\nContent-Type: application/json\r\nContent-Length: 300000000\r\n\r\n{\"words\":[");
  bool closed = false;
  std::string answer = read_until(fd, [](const std::string&) { return false; }, 10s, &closed);
  EXPECT_EQ(status_of(answer), 413) << answer;
  EXPECT_NE(answer.find("This request is too large for Kavra."), std::string::npos);
  // The connection can't be used again, because whatever followed would still be part of the
  // announced body.
  EXPECT_TRUE(closed);
  ::close(fd);

  // Sent in chunks without a length: cut off once past the cap.
  fd = connect_to(server->port);
  ASSERT_GE(fd, 0);
  send_all(fd, "POST /ipc/set_caption_words HTTP/1.1\r\nHost: " + server->host() + "\r\nX-Kavra-Token: " +
                   server->token + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
  std::atomic<bool> stop{false};
  // Sending needs its own thread. If one thread did both, the server could stop reading and this
  // side would stay stuck in a send without seeing the answer.
  std::thread sender([&] {
    // Chunk sizes are hexadecimal: 100000 is 1,048,576 bytes, the same number as the 0x100000
    // blanks behind it.
    const std::string chunk = "100000\r\n" + std::string(0x100000, ' ') + "\r\n";  // 1 MiB each
    // At most 200 MiB go out and the closing empty chunk is never sent, so a server that waited
    // for the end of the body would not answer.
    for (int i = 0; i < 200 && !stop; ++i)
      if (!send_all(fd, chunk)) break;
  });
  answer = read_until(fd, [](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; }, 30s);
  stop = true;
  ::shutdown(fd, SHUT_RDWR);
  // The shutdown before this wakes a sender blocked in a send. The descriptor is closed only after
  // the join, so the thread can't write to a number that has been given out again.
  sender.join();
  ::close(fd);
  EXPECT_EQ(status_of(answer), 413) << answer.substr(0, 200);

  // A body under the cap is still a command.
  auto ok = server->client().Post("/ipc/set_caption_words", R"({"words":["Kavra"]})", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST_F(ServeHttp, StreamsAndSlowClientsLeaveCommandsTheirThreads) {
  // 100 open event streams ...
  std::vector<int> streams;
  for (int i = 0; i < 100; ++i) {
    int fd = connect_to(server->port);
    ASSERT_GE(fd, 0);
    send_all(fd, "GET /events?label=main HTTP/1.1\r\nHost: " + server->host() + "\r\nX-Kavra-Token: " + server->token +
                     "\r\n\r\n");
    // Waiting for the opening line proves that this stream is being served before the next one is
    // added. Otherwise some might still be queued when the commands are timed.
    std::string opened = read_until(fd, [](const std::string& s) { return s.find(": open") != std::string::npos; }, 10s);
    ASSERT_EQ(status_of(opened), 200) << "stream " << i << ": " << opened;
    streams.push_back(fd);
  }
  // ... and 70 clients sending their headers a byte at a time ...
  std::vector<int> slow;
  for (int i = 0; i < 70; ++i) {
    int fd = connect_to(server->port);
    ASSERT_GE(fd, 0);
    // One byte makes the server see a request that has begun; nothing more follows until the
    // commands have been timed.
    send_all(fd, "G");
    slow.push_back(fd);
  }
  // ... while commands still answer promptly.
  auto client = server->client();
  for (int i = 0; i < 20; ++i) {
    auto start = Clock::now();
    auto res = client.Post("/ipc/perf_config", "{}", "application/json");
    ASSERT_TRUE(res) << "call " << i;
    EXPECT_EQ(res->status, 200);
    EXPECT_LT(Clock::now() - start, 2s) << "call " << i;
  }
  // A client still in its headers after a few seconds is cut off.
  auto start = Clock::now();
  std::vector<bool> cut(slow.size(), false);
  size_t left = slow.size();
  // The loop gives up at 15 s while the check below asks for 12 s, so a late cut is still seen and
  // reported with its time.
  while (left > 0 && Clock::now() - start < 15s) {
    for (size_t i = 0; i < slow.size(); ++i) {
      if (cut[i]) continue;
      // The clients keep sending a letter every half second, so a limit that started anew with
      // each byte would never cut them off. A failed send means that the connection is gone.
      if (!send_all(slow[i], "E")) {
        cut[i] = true;
        --left;
        continue;
      }
      pollfd p{slow[i], POLLIN, 0};
      char c;
      // Looks without waiting. A result of 0 is a close by the server and a negative one an error;
      // bytes of an answer don't count as a cut, and the close behind them is found on a later
      // round.
      if (::poll(&p, 1, 0) > 0 && ::recv(slow[i], &c, 1, MSG_DONTWAIT) <= 0) {
        cut[i] = true;
        --left;
      }
    }
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_EQ(left, 0u) << "slow clients still connected after " << std::chrono::duration<double>(Clock::now() - start).count() << " s";
  EXPECT_LT(Clock::now() - start, 12s);
  for (int fd : slow) ::close(fd);

  // Events still reach an open stream.
  auto sent = client.Post("/ipc/" + std::string("plugin%3Aevent%7Cemit"), R"({"event":"test://ping","payload":{"n":1}})",
                          "application/json");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, 200);
  std::string got = read_until(streams.front(), [](const std::string& s) { return s.find("test://ping") != std::string::npos; }, 5s);
  EXPECT_NE(got.find("test://ping"), std::string::npos);
  for (int fd : streams) ::close(fd);
}

TEST_F(ServeHttp, BurstOfConnectionsIsNotReset) {
  constexpr int kCalls = 200;
  std::atomic<int> answered{0};
  // Each thread writes only its own element, so the vector needs no lock.
  std::vector<std::string> failures(kCalls);
  std::vector<std::thread> callers;
  std::atomic<bool> go{false};
  for (int i = 0; i < kCalls; ++i) {
    // The index is copied, because the loop changes i while the threads run; the rest is shared by
    // reference and outlives them, as they are joined below.
    callers.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      auto start = Clock::now();
      int fd = connect_to(server->port);
      if (fd < 0) {
        failures[i] = "connect refused";
        return;
      }
      // On loopback the handshake is the kernel's alone; a second means the
      // listen queue was full and dropped the first attempt.
      if (Clock::now() - start >= 900ms) failures[i] = "the listen queue dropped the connection";
      // Connection: close makes the end of the connection the end of the answer, which is what the
      // read below waits for.
      send_all(fd, "POST /ipc/perf_config HTTP/1.1\r\nHost: " + server->host() + "\r\nX-Kavra-Token: " + server->token +
                       "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
      bool closed = false;
      std::string answer = read_until(fd, [](const std::string&) { return false; }, 30s, &closed);
      ::close(fd);
      if (status_of(answer) == 200) ++answered;
      else failures[i] += answer.empty() ? " reset or no answer" : " " + answer.substr(0, 60);
    });
  }
  // Opened only after all threads exist, so the connections arrive together rather than at the
  // pace of thread creation.
  go = true;
  for (auto& t : callers) t.join();
  EXPECT_EQ(answered, kCalls);
  for (int i = 0; i < kCalls; ++i)
    if (!failures[i].empty()) ADD_FAILURE() << "call " << i << ": " << failures[i];
}

TEST(ServeShutdown, SigtermWithCallsInFlightEndsWithinSeconds) {
  // A server of its own, because this test ends it and the shared one must go on.
  ServeSession server;
  ASSERT_TRUE(server.start());
  // Every call checks many paths on the dispatcher thread, so most of them are
  // still queued when the signal comes.
  std::string paths = R"({"paths":[)";
  for (int i = 0; i < 20000; ++i) paths += (i ? "," : "") + std::string("\"/nonexistent/") + std::to_string(i) + "\"";
  paths += "]}";
  constexpr int kCalls = 50;
  std::vector<int> sockets;
  for (int i = 0; i < kCalls; ++i) {
    int fd = connect_to(server.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, "POST /ipc/files_exist HTTP/1.1\r\nHost: " + server.host() + "\r\nX-Kavra-Token: " +
                                 server.token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(paths.size()) + "\r\nConnection: close\r\n\r\n" + paths));
    sockets.push_back(fd);
  }
  // Gives the server time to take in the requests, so that the signal meets calls already in its
  // queue.
  std::this_thread::sleep_for(300ms);
  auto signalled = Clock::now();
  ASSERT_EQ(::kill(server.app.process->pid(), SIGTERM), 0);
  EXPECT_TRUE(server.app.wait_until([&] { return server.app.finished(); }, 5s)) << "still running 5 s after SIGTERM";
  EXPECT_LT(Clock::now() - signalled, 5s);
  // The answers are read only after the process has ended. What it sent before leaving is still
  // held by the kernel for these sockets, so a missing answer means that it was never sent.
  int answered = 0, refused = 0;
  for (int fd : sockets) {
    std::string answer = read_until(fd, [](const std::string&) { return false; }, 2s);
    ::close(fd);
    if (status_of(answer) == 200) ++answered;
    else if (status_of(answer) == 503 && answer.find("\"Kavra is closing.\"") != std::string::npos) ++refused;
    else ADD_FAILURE() << "neither answered nor refused: " << answer.substr(0, 80);
  }
  // A call may finish or be turned away with the closing sentence, but none may be left without a
  // reply.
  EXPECT_EQ(answered + refused, kCalls);
  EXPECT_GT(refused, 0) << "every call finished before the signal; the test proves nothing";
  ASSERT_TRUE(server.app.finished());
  // The exit code must be 0: being told to stop counts as a normal end.
  EXPECT_EQ(server.app.result->exit_code, 0);
}

}  // namespace
}  // namespace kavra
