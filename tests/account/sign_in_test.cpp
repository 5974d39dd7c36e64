// Browser sign-in and the session commands, with the test playing the browser:
// it visits the loopback listener and the fake service's sign-in page, which
// redirects back to the listener's callback.
#include <gtest/gtest.h>

#include <thread>

#include "account/cache.hpp"
#include "account/loopback.hpp"
#include "account/session.hpp"
#include "account/sign_in.hpp"
#include "account/account_fixture.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::account {
namespace {

using testing::AccountFault;
using testing::KestrowFault;

// Gives the decoded value, or an empty string when the name is absent. With no question mark, npos
// + 1 wraps to 0 and the whole string is read as a query.
std::string param(const std::string& url, const std::string& name) {
  auto query = decode_form(url.substr(url.find('?') + 1));
  return query.contains(name) ? query[name] : "";
}

// A status of 0 means that no answer came at all.
struct Visit {
  int status = 0;
  std::string body;
  std::string location;
};

// The client doesn't follow redirects by default, which is what lets a test read the Location
// header and decide itself whether to go there.
Visit visit(int port, const std::string& target) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10);
  auto got = client.Get(target);
  if (!got) return {};
  return {got->status, got->body, got->get_header_value("Location")};
}

std::string target_of(const std::string& url) {
  size_t scheme = url.find("://");
  return url.substr(url.find('/', scheme + 3));
}

// Signing in blocks until the callback arrives, so the browser's part has to run on a thread of
// its own. One thread member serves the fixture, and a test that signs in twice must join it in
// between.
class SignIn : public AccountTest {
 protected:
  // Destroying a joinable thread ends the process. Joining here also comes before the base fixture
  // is torn down, so a script can use the fake service to its end.
  ~SignIn() override {
    if (browser_.joinable()) browser_.join();
  }
  // The browser runs `script` with the sign-in address and the listener's port.
  SignInOptions playing(std::function<void(const std::string& address, int port)> script,
                        std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    SignInOptions options;
    options.wait = wait;
    // Returns as soon as the thread has started, so that the sign-in can go on to wait for the
    // callback. The thread holds its own copies of the script and the address.
    options.open_browser = [this, script](const std::string& address) -> std::expected<void, std::string> {
      address_ = address;
      browser_ = std::thread([script, address] { script(address, std::stoi(param(address, "port"))); });
      return {};
    };
    return options;
  }
  // What a browser does with the service's page: follow its redirect home.
  Visit come_back(const std::string& address) {
    Visit page = visit(fake_.port(), target_of(address));
    EXPECT_EQ(page.status, 302);
    // Only the path and query come from the redirect; the port is taken from the sign-in address.
    return visit(std::stoi(param(address, "port")), target_of(page.location));
  }

  std::thread browser_;
  std::string address_;
};

TEST_F(SignIn, SignsInThroughTheBrowserAndKeepsTheProfile) {
  Visit icon, callback;
  // The base address ends in a slash here, and the expected start below shows that it isn't
  // doubled. The icon request comes first to prove that a stray visit gets a 404 without ending
  // the wait.
  auto status = browser_sign_in(fake_.base() + "/", playing([&](const std::string& address, int port) {
                                  icon = visit(port, "/favicon.ico");
                                  callback = come_back(address);
                                }));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(to_json(*status), (Json{{"signedIn", true}, {"email", "bea@example.com"}, {"name", "Bea Lund"}}));
  EXPECT_EQ(icon.status, 404) << "the wait went on";
  EXPECT_EQ(callback.status, 200);
  // loopback_reply builds a whole HTTP response, so the headers are cut off by starting at the
  // doctype.
  EXPECT_EQ(callback.body, loopback_reply("200 OK", kSignedInPage).substr(loopback_reply("200 OK", kSignedInPage).find("<!doctype")));
  EXPECT_NE(callback.body.find(std::string(kSignedInPage)), std::string::npos);

  // The address: the service's page with the members in order.
  Cache cache = load_account_cache();
  std::string expected_start = fake_.base() + "/desktop/sign-in?port=" + param(address_, "port") + "&code_challenge=";
  EXPECT_TRUE(address_.starts_with(expected_start)) << address_;
  EXPECT_NE(address_.find("&code_challenge_method=S256&state="), std::string::npos);
  EXPECT_TRUE(address_.ends_with("&device_id=" + cache.deviceId + "&device_name=" + form_encode(device_name()) + "&platform=linux"));
  // An S256 challenge is a SHA-256 digest in unpadded base64url: 256 bits at 6 per character round
  // up to 43.
  EXPECT_EQ(param(address_, "code_challenge").size(), 43u);
  EXPECT_EQ(param(address_, "state").size(), 22u);

  EXPECT_TRUE(stored());
  EXPECT_TRUE(access_token_held());
  EXPECT_EQ(cache.email, "bea@example.com");
  EXPECT_EQ(cache.name, "Bea Lund");
  // Request 0 is the visit to the service's sign-in page, so the token exchange is request 1. The
  // icon went to the listener and isn't counted here.
  auto exchange = fake_.seen()[1];
  EXPECT_EQ(exchange.path, "/v1/auth/token");
  auto body = Json::parse(exchange.body);
  // The code and verifier differ on each run, so they are copied from the request itself.
  // Comparing the text then proves the order of the members and that there are no others.
  EXPECT_EQ(exchange.body, Json({{"code", body["code"]}, {"code_verifier", body["code_verifier"]},
                                 {"grant_type", "authorization_code"}}).dump());
  EXPECT_EQ(body["code_verifier"].get<std::string>().size(), 43u);
  // No access token exists yet; the code and its verifier are the whole proof.
  EXPECT_FALSE(exchange.has_header("Authorization"));
}

TEST_F(SignIn, BadCallbacksEndTheSignInWithoutAnExchange) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& state)> query;
  } cases[] = {
      {"state one character off", [](const std::string& s) { return "code=c1&state=" + s.substr(0, 21) + (s[21] == 'A' ? "B" : "A"); }},
      {"no state", [](const std::string&) { return std::string("code=c1"); }},
      {"no code", [](const std::string& s) { return "state=" + s; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Visit callback;
    auto status = browser_sign_in(fake_.base(), playing([&](const std::string& address, int port) {
                                    callback = visit(port, "/callback?" + c.query(param(address, "state")));
                                  }));
    // The join makes the callback result complete before it is read. It also frees the thread
    // member, since assigning over a joinable thread ends the process.
    browser_.join();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), kNotFinishedSentence);
    EXPECT_EQ(callback.status, 400);
    EXPECT_NE(callback.body.find(std::string(kNotFinishedPage)), std::string::npos);
  }
  // Counted over all three rows: a bad callback must not reach the token route even once.
  EXPECT_EQ(fake_.count("POST", "/v1/auth/token"), 0u);
  EXPECT_FALSE(stored());
}

TEST_F(SignIn, ADuplicateCodeUsesTheLaterOne) {
  auto status = browser_sign_in(fake_.base(), playing([&](const std::string& address, int port) {
                                  // Reads the real code out of the redirect without following it,
                                  // so that the listener's first callback is the one with two
                                  // codes.
                                  Visit page = visit(fake_.port(), target_of(address));
                                  std::string real = param(page.location, "code");
                                  // The fake accepts only a code it issued, so success shows that
                                  // the second value replaced "wrong".
                                  visit(port, "/callback?code=wrong&state=" + param(address, "state") + "&code=" + real);
                                }));
  ASSERT_TRUE(status) << status.error();
}

TEST_F(SignIn, TheDeadlineEndsTheWait) {
  // The browser opens but never calls back, so only the 300 ms limit can end the wait.
  auto status = browser_sign_in(fake_.base(), playing([](const std::string&, int) {}, std::chrono::milliseconds(300)));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), kTimedOutSentence);
}

TEST_F(SignIn, AFailingProfileReadStillSignsInAndAnEmptyNameClearsTheCachedOne) {
  ASSERT_TRUE(change_account_cache([](Cache& c) {
    c.email = "old@example.com";
    c.name = "Old Name";
  }));
  // One failure only: the first sign-in's profile read gets the 500 and falls back to the cached
  // email and name, and the second one reaches the fake's data.
  fake_.fault("GET /v1/me", AccountFault{KestrowFault{.status = 500, .times = 1}, false});
  auto kept = browser_sign_in(fake_.base(), playing([&](const std::string& address, int) { come_back(address); }));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(to_json(*kept), (Json{{"signedIn", true}, {"email", "old@example.com"}, {"name", "Old Name"}}));
  // The second sign-in assigns a new thread to the same member, so the first must be joined by
  // now.
  browser_.join();

  // An empty name is an answer, unlike a failed read: it must come out as null and not as the
  // cached "Old Name".
  fake_.edit([](testing::AccountData& d) { d.user = Json{{"email", "new@example.com"}, {"name", ""}}; });
  auto cleared = browser_sign_in(fake_.base(), playing([&](const std::string& address, int) { come_back(address); }));
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(to_json(*cleared), (Json{{"signedIn", true}, {"email", "new@example.com"}, {"name", nullptr}}));
}

TEST_F(SignIn, FailsBeforeWaitingWhenItCannot) {
  // Blanks and slashes alone count as no service address.
  EXPECT_EQ(browser_sign_in(" / ").error(), kNotSetUpSentence);
  SignInOptions broken;
  broken.open_browser = [](const std::string&) -> std::expected<void, std::string> { return std::unexpected(std::string("no browser")); };
  // The opener's own error text is quoted inside the sentence.
  EXPECT_EQ(browser_sign_in(fake_.base(), broken).error(), "We couldn't open your browser (no browser).");
  EXPECT_TRUE(fake_.seen().empty());
}

TEST_F(AccountTest, GetSessionChecksWithTheServiceOnlyWhenItCan) {
  // This reply has no name member, unlike the one from signing in or out.
  EXPECT_EQ(get_session(fake_.base()), (Json{{"signedIn", false}, {"email", nullptr}}));
  sign_in_quietly();
  ASSERT_TRUE(change_account_cache([](Cache& c) { c.email = "bea@example.com"; }));
  EXPECT_EQ(get_session(""), (Json{{"signedIn", true}, {"email", "bea@example.com"}}));
  EXPECT_TRUE(fake_.seen().empty()) << "no api, no request";

  // A failed connection says nothing about the token, so the cached sign-in stands.
  EXPECT_EQ(get_session("http://127.0.0.1:1"), (Json{{"signedIn", true}, {"email", "bea@example.com"}}))
      << "an unreachable service keeps the sign-in";

  // Here the service itself refuses the refresh token, which does end the sign-in and removes the
  // token.
  fake_.fault("POST /v1/auth/token", AccountFault{KestrowFault{.status = 401, .body = R"({"message": "Expired."})"}, false});
  EXPECT_EQ(get_session(fake_.base()).dump(), R"({"signedIn":false,"email":null})");
  EXPECT_FALSE(stored());
}

TEST_F(AccountTest, SignOutRevokesWhenItCanAndAlwaysSignsOutHere) {
  std::string token = sign_in_quietly();
  ASSERT_TRUE(change_account_cache([](Cache& c) { c.email = "bea@example.com"; }));
  // Remembered because the device id has to outlive the sign-out that clears the email.
  std::string id = load_account_cache().deviceId;
  auto reply = ipc::call_command_blocking({.name = "sign_out", .payload = Json{{"api", fake_.base()}}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), R"({"signedIn":false,"email":null,"name":null})");
  EXPECT_EQ(fake_.seen().back().body, R"({"refresh_token":")" + token + "\"}");
  EXPECT_FALSE(fake_.honours_refresh_token(token));
  EXPECT_FALSE(stored());
  EXPECT_FALSE(load_account_cache().email);
  EXPECT_EQ(load_account_cache().deviceId, id);

  sign_in_quietly();
  // The revoke can't be delivered, yet the local token must go all the same.
  EXPECT_FALSE(sign_out("http://127.0.0.1:1").signedIn) << "offline";
  EXPECT_FALSE(stored());
  // With the token already gone there is nothing to revoke, so the next sign-out must not add a
  // request.
  size_t requests = fake_.seen().size();
  EXPECT_FALSE(sign_out(fake_.base()).signedIn) << "without a token";
  EXPECT_EQ(fake_.seen().size(), requests);
}

TEST_F(AccountTest, ASignOutRacingARenewalLeavesNoTokenBehind) {
  sign_in_quietly();
  // Holds the renewal's answer back for 400 ms. The loop below waits until the service has seen
  // the request, so the sign-out falls between request and answer.
  fake_.fault("POST /v1/auth/token", AccountFault{KestrowFault{.delay = std::chrono::milliseconds(400)}, false});
  std::thread renewal([&] { (void)valid_access_token(fake_.base()); });
  while (fake_.count("POST", "/v1/auth/token") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  sign_out("");  // offline: the renewal's answer still comes
  renewal.join();
  // The late answer brings new tokens for a sign-in that has ended. Storing them would quietly
  // sign the user in again.
  EXPECT_FALSE(stored());
  EXPECT_FALSE(access_token_held());
  EXPECT_EQ(get_session(fake_.base())["signedIn"], false);
}

}  // namespace
}  // namespace kavra::account
