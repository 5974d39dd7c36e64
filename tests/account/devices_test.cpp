// Signed-in devices against the fake service: the service's list passed on,
// remote sign-out with an id that can't change the path, and a 403 ending the
// sign-in here.
#include <gtest/gtest.h>

#include "account/account_fixture.hpp"
#include "account/devices.hpp"

namespace kavra::account {
namespace {

using testing::AccountFault;

// Sets only the scripted status and body; the rest of the fault keeps its defaults.
AccountFault answer(int status, std::string body) {
  AccountFault f;
  f.answer.status = status;
  f.answer.body = std::move(body);
  return f;
}

// A null path marks an id that must be refused locally. Underscore, space, slash, dots and bytes
// beyond ASCII all fall outside the allowed set. The empty id holds no forbidden character, so it
// is sent and leaves two slashes in a row.
TEST_F(AccountTest, SignOutSendsOnlyIdsOfLettersDigitsAndHyphens) {
  sign_in_quietly();
  struct Case {
    std::string id;
    const char* path;  // nullptr: refused without a request
  } cases[] = {
      {"Mac-mini-42", "/v1/me/devices/Mac-mini-42/sign-out"},
      {"", "/v1/me/devices//sign-out"},
      {"a/b", nullptr},
      {"a b", nullptr},
      {"a_b", nullptr},
      {"caf\xc3\xa9", nullptr},
      {"..", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Signing in and earlier rows may already have left requests, so a refusal is judged by the
    // count not growing, not by it being zero.
    size_t before = fake_.seen().size();
    auto got = sign_out_device(fake_.base(), c.id);
    if (!c.path) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), kInvalidDeviceSentence);
      EXPECT_EQ(fake_.seen().size(), before);
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, Json(nullptr)) << "204 answers null";
    auto last = fake_.seen().back();
    EXPECT_EQ(last.path, c.path);
    EXPECT_EQ(last.body, "{}");
    EXPECT_TRUE(last.header("Authorization").starts_with("Bearer "));
  }
}

TEST_F(AccountTest, DeviceListPassesThroughAndSignOutRemovesTheDevice) {
  sign_in_quietly();
  // Comparing the whole array, null name included, shows that the list is handed on without
  // reshaping or dropping members.
  Json devices = Json::array({{{"id", "this-one"}, {"name", "Studio"}, {"current", true}, {"lastSeenAt", 1}},
                              {{"id", "old-laptop"}, {"name", nullptr}, {"current", false}, {"lastSeenAt", 2}}});
  fake_.edit([&](testing::AccountData& d) { d.devices = devices; });
  auto listed = list_devices(fake_.base());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["devices"], devices);
  ASSERT_TRUE(sign_out_device(fake_.base(), "old-laptop"));
  // Two devices were set, so one left means the sign-out reached the fake's own data.
  EXPECT_EQ((*list_devices(fake_.base()))["devices"].size(), 1u);

  fake_.fault("GET /v1/me/devices", answer(200, R"({"other": 1})"));
  EXPECT_EQ(list_devices(fake_.base()), (Json{{"other", 1}})) << "no devices key still passes";
}

TEST_F(AccountTest, RefusalOf403EndsTheSignInOnBothDeviceCommands) {
  struct Case {
    const char* route;
    std::function<std::expected<Json, std::string>(const std::string&)> call;
  } cases[] = {
      {"GET /v1/me/devices", [](const std::string& api) { return list_devices(api); }},
      {"POST /v1/me/devices/x/sign-out", [](const std::string& api) { return sign_out_device(api, "x"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    // Each round needs a new sign-in, because the 403 of the round before removed the refresh
    // token.
    sign_in_quietly();
    fake_.fault(c.route, answer(403, R"({"message": "Signed out elsewhere."})"));
    auto got = c.call(fake_.base());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Signed out elsewhere.");
    EXPECT_FALSE(read_refresh_token());
    // Neither the fault nor a held access token may carry over, or the next round would not start
    // from its own sign-in.
    fake_.clear_faults();
    forget_access_token();
  }
  // The contrast to 403: a 429 fails the call but must leave the refresh token stored.
  sign_in_quietly();
  fake_.fault("GET /v1/me/devices", answer(429, "slow"));
  EXPECT_FALSE(list_devices(fake_.base()));
  EXPECT_TRUE(read_refresh_token()) << "other refusals keep the sign-in";
}

}  // namespace
}  // namespace kavra::account
