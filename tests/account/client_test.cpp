// The account service client against the fake service over real HTTP: service
// addresses, answers into values or one sentence, and the access token renewed
// with the refresh token, once at a time, ending the session when refused.
#include <gtest/gtest.h>

#include <thread>

#include "account/cache.hpp"
#include "account/client.hpp"
#include "account/session.hpp"
#include "account/account_fixture.hpp"

namespace kavra::account {
namespace {

using testing::AccountFault;
using testing::KestrowFault;

// With `times` at 1 only the next request to the route gets this answer, and later ones meet the
// fake's normal behaviour.
AccountFault answer(int status, std::string body, int times = -1) {
  AccountFault f;
  f.answer.status = status;
  f.answer.body = std::move(body);
  f.answer.times = times;
  return f;
}

TEST(AccountClient, JoinsServiceAddressesAndRefusesOthers) {
  const std::string refused(kNotSetUpSentence);
  struct Case {
    const char* api;
    const char* address;  // nullptr: refused
  } cases[] = {
      {"  https://account.example/  ", "https://account.example/v1/me"},
      {"https://account.example/base//", "https://account.example/base/v1/me"},
      {"///", nullptr},
      {"", nullptr},
      {" \t ", nullptr},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/v1/me"},
      {"http://localhost:9", "http://localhost:9/v1/me"},
      {"http://account.example", nullptr},
      {"http://localhost.account.example", nullptr},
      {"http://127.0.0.1:9@account.example", nullptr},
  };
  for (const auto& c : cases) {
    auto url = account_url(c.api, "/v1/me");
    if (c.address) {
      ASSERT_TRUE(url) << c.api;
      EXPECT_EQ(*url, c.address);
    } else {
      ASSERT_FALSE(url) << c.api;
      EXPECT_EQ(url.error(), refused);
    }
  }
}

// The status is nonzero only when the service answered with an error status; an unreadable 200 and
// a dropped connection both carry 0. An empty "message" is still text and is passed on as it is,
// while a missing or numeric one gives the general sentence.
TEST_F(AccountTest, RequestAnswersBecomeValuesOrOneSentence) {
  struct Case {
    const char* name;
    AccountFault fault;
    // Nothing here means the row must fail. The 204 row holds a JSON null, which is a value, so it
    // must succeed.
    std::optional<Json> value;
    uint16_t status;
    std::string message;
  } cases[] = {
      {"204", answer(204, ""), Json(nullptr), 0, ""},
      {"empty 200", answer(200, ""), std::nullopt, 0, std::string(kUnreadableSentence)},
      {"html 200", answer(200, "<html></html>"), std::nullopt, 0, std::string(kUnreadableSentence)},
      {"message", answer(409, R"({"message": "That device is gone."})"), std::nullopt, 409, "That device is gone."},
      {"empty message", answer(410, R"({"message": ""})"), std::nullopt, 410, ""},
      {"no message", answer(429, R"({"error": "slow down"})"), std::nullopt, 429, std::string(kServerProblemSentence)},
      {"message not text", answer(500, R"({"message": 5})"), std::nullopt, 500, std::string(kServerProblemSentence)},
      {"not json", answer(500, "<html>oops</html>"), std::nullopt, 500, std::string(kServerProblemSentence)},
      {"dropped", AccountFault{KestrowFault{.cut = true}, false}, std::nullopt, 0, std::string(kUnreachableSentence)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.fault("POST /v1/echo", c.fault);
    http::Request request{.method = "POST", .url = fake_.base() + "/v1/echo"};
    auto got = send_account_request(request, Json{{"a", 1}});
    if (c.value) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, *c.value);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().status, c.status);
      EXPECT_EQ(got.error().message, c.message);
    }
  }
  // All rows send the same request, so the last one logged stands for the headers and body of
  // each.
  auto last = fake_.seen().back();
  EXPECT_EQ(last.header("Content-Type"), "application/json");
  EXPECT_EQ(last.body, R"({"a":1})");

  // A connection that never opens must give the same sentence as one cut by the fake.
  http::Request nobody{.method = "GET", .url = "http://127.0.0.1:1/v1/me"};
  auto unreachable = send_account_request(nobody);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message, kUnreachableSentence);
}

TEST_F(AccountTest, RenewsATokenWithSixtySecondsLeftAndUsesOneWithSixtyOne) {
  std::string first = sign_in_quietly();
  // A little time passes before the check, so 61 seconds has become slightly less but is still
  // above the limit of 60. The 60 seconds set further down are at or just below it by then.
  hold_access_token("at_old", std::chrono::seconds(61));
  EXPECT_EQ(valid_access_token(fake_.base()), "at_old");
  EXPECT_EQ(fake_.renewals(), 0);

  hold_access_token("at_old", std::chrono::seconds(60));
  auto renewed = valid_access_token(fake_.base());
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_NE(*renewed, "at_old");
  EXPECT_EQ(fake_.renewals(), 1);
  EXPECT_TRUE(fake_.honours_refresh_token(*stored())) << "the rotated refresh token replaced the old one";
  // The body must carry the token from the sign-in; the store already holds its replacement by
  // now.
  EXPECT_EQ(fake_.seen().back().body, R"({"grant_type":"refresh_token","refresh_token":")" + first + "\"}")
      << "members in key order";
  // The refresh token in the body is the only credential: the old access token isn't sent along.
  EXPECT_FALSE(fake_.seen().back().has_header("Authorization"));
}

TEST_F(AccountTest, TwoThreadsWithAStaleTokenMakeOneRenewal) {
  sign_in_quietly();
  // The delay keeps the first renewal open long enough for the second thread to arrive during it.
  // Without it, the second could simply find a finished token, and the test would say little about
  // waiting.
  KestrowFault slow{.delay = std::chrono::milliseconds(300)};
  fake_.fault("POST /v1/auth/token", AccountFault{slow, false});
  // Each thread writes only its own result, and both are read after the joins, so no lock is
  // needed.
  std::expected<std::string, std::string> a, b;
  std::thread first([&] { a = valid_access_token(fake_.base()); });
  std::thread second([&] { b = valid_access_token(fake_.base()); });
  first.join();
  second.join();
  // The fault has no status, so the fake answers normally after the delay.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(fake_.count("POST", "/v1/auth/token"), 1u);
}

// A 401 or 403 on the renewal means the refresh token is no longer accepted, so both tokens and
// the cached profile go. A 429 or 500 says nothing about the token, and everything stays. The
// caller gets the service's message either way.
TEST_F(AccountTest, RefusedRenewalEndsTheSessionOthersKeepIt) {
  struct Case {
    int status;
    bool signed_out;
  } cases[] = {{401, true}, {403, true}, {429, false}, {500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Signed in again for each row, because a refused row has removed the stored token.
    std::string token = sign_in_quietly();
    ASSERT_TRUE(change_account_cache([](Cache& cache) {
      cache.email = "bea@example.com";
      cache.name = "Bea";
    }));
    // Ten seconds is below the limit of 60, so the call has to renew and meets the fault.
    hold_access_token("at_stale", std::chrono::seconds(10));
    fake_.fault("POST /v1/auth/token", answer(c.status, R"({"message": "No."})", 1));
    auto got = valid_access_token(fake_.base());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "No.");
    Cache cache = load_account_cache();
    if (c.signed_out) {
      EXPECT_FALSE(stored());
      EXPECT_FALSE(access_token_held());
      EXPECT_FALSE(cache.email);
      EXPECT_FALSE(cache.name);
    } else {
      EXPECT_EQ(stored(), token);
      EXPECT_EQ(access_token_held(), "at_stale");
      EXPECT_EQ(cache.email, "bea@example.com");
    }
  }
}

TEST_F(AccountTest, RenewalWithoutAnAnswerKeepsTheOldTokenButDoesNotUseIt) {
  std::string token = sign_in_quietly();
  // The token would still be valid for 30 seconds, but once a renewal is due and fails, the caller
  // gets the error and not the old token. The slot is left as it was.
  hold_access_token("at_old", std::chrono::seconds(30));
  fake_.fault("POST /v1/auth/token", AccountFault{KestrowFault{.cut = true}, false});
  auto got = valid_access_token(fake_.base());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), kUnreachableSentence);
  EXPECT_EQ(access_token_held(), "at_old");
  EXPECT_EQ(stored(), token);
}

TEST_F(AccountTest, LostRenewalReplyKeepsTheStoredTokenAndTheNextRefusalSignsOut) {
  std::string token = sign_in_quietly();
  // With true as the second member, the fake carries out the rotation and only then loses the
  // reply. The client sees the same failure as with a cut connection, but its stored token has
  // been used up.
  fake_.fault("POST /v1/auth/token", AccountFault{KestrowFault{.times = 1}, true});
  auto lost = valid_access_token(fake_.base());
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), kUnreachableSentence);
  EXPECT_EQ(stored(), token) << "the rotated token never arrived";
  EXPECT_FALSE(fake_.honours_refresh_token(token));

  // The fault was good for one request, so this one is handled normally: the old token is sent
  // again, refused as expired, and the session ends.
  auto next = valid_access_token(fake_.base());
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), testing::kExpiredSignIn);
  EXPECT_FALSE(stored());
  EXPECT_EQ(get_session(fake_.base()), (Json{{"signedIn", false}, {"email", nullptr}}));
}

TEST_F(AccountTest, GrantsWithoutARefreshTokenAreRefusedAndLifetimesDefault) {
  std::string token = sign_in_quietly();
  // The missing refresh token is noticed before anything is stored, so the keychain keeps the old
  // one and no access token appears in the slot.
  auto refused = store_token_grant(Json{{"access_token", "at"}, {"expires_in", 5000}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNoTokenSentence);
  EXPECT_EQ(stored(), token);
  EXPECT_FALSE(access_token_held());

  // Only a positive whole number counts as a lifetime, so 120 gives 120 seconds; a missing,
  // negative, fractional or text value gives the default. 2^63 doesn't fit a signed 64-bit count
  // and is held to the longest lifetime.
  struct Case {
    Json expires_in;
    std::chrono::seconds lifetime;
  } cases[] = {{nullptr, kDefaultLifetime},      {-5, kDefaultLifetime},
               {2.5, kDefaultLifetime},          {"60", kDefaultLifetime},
               {120, std::chrono::seconds(120)}, {uint64_t(1) << 63, kLongestLifetime}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires_in.dump());
    Json grant = {{"access_token", "at_new"}, {"refresh_token", "rt_new"}};
    if (!c.expires_in.is_null()) grant["expires_in"] = c.expires_in;
    // Taken before the grant is stored, so the time left measured from here can't be less than the
    // lifetime. The five seconds above it allow for a slow run.
    auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(store_token_grant(grant), "at_new");
    std::lock_guard guard(account_state().token_lock);
    auto left = account_state().token->expires - before;
    EXPECT_GE(left, c.lifetime);
    EXPECT_LT(left, c.lifetime + std::chrono::seconds(5));
  }
  EXPECT_EQ(stored(), "rt_new");
}

TEST_F(AccountTest, KeychainRefusingTheGrantKeepsEverything) {
  std::string token = sign_in_quietly();
  hold_access_token("at_old", std::chrono::seconds(600));
  // Switched on after sign_in_quietly(), whose own write has to succeed.
  store_->refuse_writes(true);
  auto refused = store_token_grant(Json{{"access_token", "at"}, {"refresh_token", "rt"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("We couldn't save your sign-in to the system keychain (")) << refused.error();
  EXPECT_EQ(stored(), token);
  // The access token slot changes only if the keychain took the refresh token. Otherwise a new
  // access token would sit beside a refresh token from an earlier grant.
  EXPECT_EQ(access_token_held(), "at_old");
}

TEST_F(AccountTest, AuthorisedReadsEndTheSessionOnlyOn403) {
  sign_in_quietly();
  auto me = account_get(fake_.base(), "/v1/me");
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ((*me)["user"]["email"], "bea@example.com");
  // No access token was held at the start, so account_get() renewed first and then sent the token
  // that is now in the slot.
  EXPECT_EQ(fake_.seen().back().header("Authorization"), "Bearer " + *access_token_held());

  // Unlike a 401 on the renewal, a 401 on an ordinary read only passes on the message and the
  // sign-in stays. The 403 that follows clears both tokens.
  fake_.fault("GET /v1/me", answer(401, R"({"message": "Who?"})", 1));
  EXPECT_EQ(account_get(fake_.base(), "/v1/me").error(), "Who?");
  EXPECT_TRUE(stored());
  fake_.fault("GET /v1/me", answer(403, R"({"message": "Banned."})", 1));
  EXPECT_EQ(account_get(fake_.base(), "/v1/me").error(), "Banned.");
  EXPECT_FALSE(stored());
  EXPECT_FALSE(access_token_held());
}

TEST_F(AccountTest, TheRefreshTokenNeverGoesToAPlainHttpHost) {
  sign_in_quietly();
  auto got = valid_access_token("http://account.example");
  ASSERT_FALSE(got);
  // The sentence is the one for a refused address, not for an unreachable service: the call ends
  // at the address check, and the sign-in is kept.
  EXPECT_EQ(got.error(), kNotSetUpSentence);
  EXPECT_TRUE(stored());
}

}  // namespace
}  // namespace kavra::account
