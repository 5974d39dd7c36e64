// The one HTTP client against real servers on 127.0.0.1: the address rule,
// refused headers, exact bodies, redirects and what crosses them, TLS with a
// test CA, and the time and size limits.
#include <gtest/gtest.h>

#include <fstream>

#include "fakes/kestrow_fake.hpp"
#include "fakes/test_certificate.hpp"
#include "support/temp_home.hpp"
#include "util/http.hpp"

namespace kavra::http {
namespace {

using testing::KestrowFake;
using testing::KestrowFault;

// A one-second idle limit lets the stall test finish early, while connecting still gets five
// seconds on a slow machine.
Settings quick() {
  Settings s;
  s.connect_timeout = std::chrono::seconds(5);
  s.idle_timeout = std::chrono::seconds(1);
  return s;
}

TEST(HttpClient, SendsOnlyToHttpsOrThisMachine) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://kestrow.example/v1/me", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://localhost/x", true},
      {"http://[::1]:9/x", true},
      {"http://kestrow.example/x", false},
      {"http://localhost.kestrow.example/x", false},
      {"http://127.0.0.1@kestrow.example/x", false},
      {"ftp://127.0.0.1/x", false},
      {"not an address", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed_address(c.url), c.allowed) << c.url;

  // send() applies the rule itself, so a caller who never asked allowed_address is still stopped.
  auto refused = send({.url = "http://kestrow.example/v1/me"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::Refused);
}

TEST(HttpClient, RefusesHeaderValuesThatCouldSplitTheRequest) {
  KestrowFake fake;
  // A line break would end the header and let the rest pass as another one. The third value gives
  // its length because a string built from the bare literal would stop at the zero byte.
  for (std::string bad : {std::string("a\r\nX-Evil: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    Request r{.url = fake.base() + "/v1/me"};
    r.headers.emplace_back("Idempotency-Key", bad);
    auto answer = send(r);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, FailureKind::Refused);
  }
  EXPECT_TRUE(fake.seen().empty()) << "nothing may leave before the check";
}

TEST(HttpClient, SendsBodiesWithTheirExactLength) {
  KestrowFake fake;
  test::TempDir dir;
  {
    std::ofstream(dir / "video.bin", std::ios::binary) << "0123456789abcdef";
  }
  Request bytes{.method = "POST", .url = fake.base() + "/v1/posts"};
  bytes.set_json({{"action", "draft"}});
  ASSERT_TRUE(send(bytes));

  Request piece{.method = "PUT", .url = fake.base() + "/v1/media/uploads/u1"};
  // Offset 4 and length 8 select `456789ab`. With six bytes of head and six of tail the body is 20
  // bytes, the Content-Length expected below.
  piece.body = FileRange{.path = dir / "video.bin", .offset = 4, .length = 8, .head = "<head>", .tail = "<tail>"};
  ASSERT_TRUE(send(piece));

  auto seen = fake.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, R"({"action":"draft"})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].body, "<head>456789ab<tail>");
  EXPECT_EQ(seen[1].header("Content-Length"), "20");
  for (const auto& r : seen) {
    EXPECT_FALSE(r.has_header("Expect"));
    // A chunked body would carry no Content-Length, which the exact lengths above depend on.
    EXPECT_FALSE(r.has_header("Transfer-Encoding"));
  }

  Request missing{.method = "PUT", .url = fake.base() + "/v1/media/uploads/u1"};
  missing.body = FileRange{.path = dir / "gone.bin", .offset = 0, .length = 1};
  auto failed = send(missing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, FailureKind::LocalFile);
  Request too_far{.method = "PUT", .url = fake.base() + "/v1/media/uploads/u1"};
  // The file has 16 bytes and this range ends at 17, one too many.
  too_far.body = FileRange{.path = dir / "video.bin", .offset = 10, .length = 7};
  ASSERT_FALSE(send(too_far));
  // Still the two earlier requests: neither bad range reached the server as a request.
  EXPECT_EQ(fake.seen().size(), 2u);
}

TEST(HttpClient, OnlyGetFollowsRedirectsAndTheKeyStaysWithItsOrigin) {
  // Both servers are on this machine and differ by port, which is enough to make them separate
  // origins for the key.
  KestrowFake first, second;
  first.fault("GET /v1/me", {.redirect_to = second.base()});
  first.fault("POST /v1/posts", {.redirect_to = second.base()});
  Request get{.url = first.base() + "/v1/me", .follow_redirects = true};
  get.headers.emplace_back("Authorization", "Bearer kstlive_planted0key");
  auto answer = send(get);
  ASSERT_TRUE(answer) << answer.error().reason;
  // The status also proves that the redirect was followed, since the first server would have
  // answered with its 302.
  EXPECT_EQ(answer->status, 401) << "the second server never got the key";
  ASSERT_EQ(second.count("GET", "/v1/me"), 1u);
  EXPECT_FALSE(second.seen()[0].has_header("Authorization"));

  Request post{.method = "POST", .url = first.base() + "/v1/posts", .follow_redirects = true};
  post.set_json({{"action", "draft"}});
  auto posted = send(post);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 302) << "a POST answers its redirect as it came";
  // GET is counted as well because many clients turn a redirected POST into a GET.
  EXPECT_EQ(second.count("POST", "/v1/posts") + second.count("GET", "/v1/posts"), 0u);
}

TEST(HttpClient, HttpsWithATestCaAndNoStepDownToHttp) {
  testing::TestCertificate cert;
  if (!cert.ok()) GTEST_SKIP() << "no openssl command to make a test certificate";
  KestrowFake secure(cert.cert().string(), cert.key().string());
  KestrowFake plain;
  Settings settings = quick();
  settings.ca_file = cert.cert().string();
  // TLS compares the host name with the certificate, so the request uses the certificate's name
  // and this entry leads that name to the local port.
  settings.resolve = {cert.resolve(secure.port())};

  Request ok{.url = secure.base(cert.host()) + "/v1/openapi.json", .settings = settings};
  auto answer = send(ok);
  ASSERT_TRUE(answer) << answer.error().reason;
  EXPECT_EQ(answer->status, 200);

  Request untrusted{.url = secure.base(cert.host()) + "/v1/openapi.json", .settings = quick()};
  // Keeping the same resolve entry leaves the CA file as the one difference from the request that
  // worked, so the failure is about trust and not about finding the host.
  untrusted.settings.resolve = settings.resolve;
  auto refused = send(untrusted);
  ASSERT_FALSE(refused) << "a certificate no CA vouches for is refused";
  EXPECT_EQ(refused.error().kind, FailureKind::NoAnswer);

  // The plain address would be allowed if asked for directly, as it is on this machine. What gets
  // refused is the step from https down to http, which would send the request on unencrypted.
  secure.fault("GET /v1/me", {.redirect_to = plain.base()});
  Request down{.url = secure.base(cert.host()) + "/v1/me", .follow_redirects = true, .settings = settings};
  down.headers.emplace_back("Authorization", "Bearer kstlive_planted0key");
  auto stepped = send(down);
  ASSERT_FALSE(stepped);
  EXPECT_EQ(stepped.error().kind, FailureKind::NoAnswer);
  EXPECT_TRUE(plain.seen().empty());
}

TEST(HttpClient, AStallEndsAtTheIdleLimitAndAnswersHaveACap) {
  KestrowFake fake;
  fake.fault("GET /v1/me", {.stall = std::chrono::seconds(30)});
  auto started = std::chrono::steady_clock::now();
  auto stalled = send({.url = fake.base() + "/v1/me", .settings = quick()});
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, FailureKind::NoAnswer);
  // The idle limit is one second and the stall lasts 30, so 20 tells them apart and leaves room
  // for a slow machine.
  EXPECT_LT(took, std::chrono::seconds(20)) << "ended by the idle limit, not the stall's end";

  Settings small = quick();
  // An answer over the cap fails as a whole; the caller doesn't get its first ten bytes as if they
  // were everything.
  small.max_answer_bytes = 10;
  auto large = send({.url = fake.base() + "/v1/openapi.json", .settings = small});
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().kind, FailureKind::NoAnswer);

  std::string streamed;
  Request sink{.url = fake.base() + "/v1/openapi.json"};
  // The body may arrive in several pieces, so they are joined before the text is searched.
  sink.on_body = [&](long status, std::string_view chunk) {
    EXPECT_EQ(status, 200);
    streamed.append(chunk);
    return true;
  };
  auto whole = send(sink);
  ASSERT_TRUE(whole);
  // Bytes handed to on_body aren't also gathered in the answer.
  EXPECT_TRUE(whole->body.empty());
  EXPECT_NE(streamed.find("/media/uploads"), std::string::npos);
}

}  // namespace
}  // namespace kavra::http
