// The desktop window's loopback media route: a local file inside the scope
// answers ranges to the page's media player; anything without the token, with
// another Host or another Origin is refused.
#include "shell/gtk/media_route.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>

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

}  // namespace
}  // namespace kavra::shell::desktop
