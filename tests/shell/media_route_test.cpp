// The desktop window's loopback media route: a local file inside the scope
// answers ranges to the page's media player; anything without the token, with
// another Host or another Origin is refused.
#include "shell/gtk/media_route.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "assets/local_scope.hpp"
#include "support/percent_encoded.hpp"
#include "support/temp_home.hpp"

namespace kavra::shell::desktop {
namespace {

TEST(MediaRoute, AnswersRangesOfScopedFilesToTheTokenOnly) {
  test::TempDir dir;
  const auto file = dir / "clip.mp4";
  std::ofstream(file) << "0123456789";
  const auto outside = dir / "other.mp4";
  std::ofstream(outside) << "secret";
  ASSERT_TRUE(assets::allow_asset_file(file));

  MediaRoute route;
  ASSERT_TRUE(route.start());
  const std::string base = route.base();
  ASSERT_EQ(base.rfind("http://127.0.0.1:", 0), 0u) << base;
  const auto after_host = base.find('/', 7);
  const std::string host = base.substr(7, after_host - 7);
  const std::string path = base.substr(after_host);
  httplib::Client client("127.0.0.1", std::stoi(host.substr(host.find(':') + 1)));
  auto encoded = [](const std::filesystem::path& p) { return test::percent_encoded(p.string()); };

  auto part = client.Get(path + "/asset/" + encoded(file), {{"Range", "bytes=2-5"}, {"Origin", "kavra://app"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "2345");
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 2-5/10");
  EXPECT_EQ(part->get_header_value("Access-Control-Allow-Origin"), "kavra://app");

  const std::string wrong_token = path.substr(0, path.size() - 4) + "0000";
  struct Case {
    const char* name;
    std::string target;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"another token", wrong_token + "/asset/" + encoded(file), {}, 403},
      {"another origin", path + "/asset/" + encoded(file), {{"Origin", "http://evil.example"}}, 403},
      {"another host", path + "/asset/" + encoded(file), {{"Host", "localhost"}}, 403},
      {"outside the scope", path + "/asset/" + encoded(outside), {}, 403},
      {"no such route", "/asset/" + encoded(file), {}, 404},
  };
  for (const Case& c : cases) {
    auto answer = client.Get(c.target, c.headers);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_EQ(answer->body.find("secret"), std::string::npos) << c.name;
  }
  route.stop();
  assets::reset_asset_scope_for_tests();
}

// A paused player stops reading its answer, for as long as the pause lasts:
// the route keeps the answer open, so playing on finds the rest of the file
// (closing it after a few seconds left the picture stuck where the buffer ran out).
TEST(MediaRoute, AnAnswerWaitsForAPlayerThatStopsReading) {
  test::TempDir dir;
  const auto file = dir / "big.mp4";
  const size_t size = 24u << 20;
  {
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, 'v');
    for (size_t i = 0; i < size / block.size(); ++i) out << block;
  }
  ASSERT_TRUE(assets::allow_asset_file(file));
  MediaRoute route;
  ASSERT_TRUE(route.start());
  const std::string base = route.base();
  const auto after_host = base.find('/', 7);
  const std::string host = base.substr(7, after_host - 7);
  const int port = std::stoi(host.substr(host.find(':') + 1));

  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request = "GET " + base.substr(after_host) + "/asset/" + test::percent_encoded(file.string()) +
                              " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=0-\r\n\r\n";
  ASSERT_EQ(::send(sock, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::vector<char> buffer(1 << 16);
  size_t got = 0;
  auto read_some = [&] {
    const ssize_t n = ::recv(sock, buffer.data(), buffer.size(), 0);
    if (n > 0) got += static_cast<size_t>(n);
    return n;
  };
  while (got < (1u << 20) && read_some() > 0) {
  }
  // Longer than any write limit a server keeps for a live peer by default.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  while (read_some() > 0) {
  }
  ::close(sock);
  EXPECT_GT(got, size) << "the answer ended after " << got << " bytes of " << size;

  // Such a wait never holds up the program's end: stopping lets it go.
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::send(held, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  ASSERT_GT(::recv(held, buffer.data(), buffer.size(), 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto stopping = std::chrono::steady_clock::now();
  route.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10));
  ::close(held);
  assets::reset_asset_scope_for_tests();
}

}  // namespace
}  // namespace kavra::shell::desktop
