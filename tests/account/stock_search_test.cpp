/*
 * Checks how search parameters become a query string, and how the stock_search command carries
 * that query to the account service. The command tests go through the dispatcher as a real caller
 * would, so argument checks are covered along with the request.
 */
#include <gtest/gtest.h>

#include "account/stock.hpp"
#include "account/account_fixture.hpp"
#include "ipc/dispatcher.hpp"

namespace kavra::account {
namespace {

// Byte order puts "Z" before "a". Values that aren't strings are written as JSON and then encoded,
// so [1,2] becomes %5B1%2C2%5D.
TEST(StockQuery, KeysInByteOrderNullsSkippedAndValuesFormEncoded) {
  struct Case {
    Json params;
    std::string query;
  } cases[] = {
      {Json{{"q", "city at night"}, {"n", 15}, {"m", nullptr}}, "n=15&q=city+at+night"},
      {Json{{"b", true}, {"a", Json::array({1, 2})}, {"Z", "x&y=z"}}, "Z=x%26y%3Dz&a=%5B1%2C2%5D&b=true"},
      {Json{{"m", nullptr}}, ""},
      {Json::object(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stock_query(c.params), c.query) << c.params.dump();
}

// A refusal returns null and hands its sentence to the caller only if asked; a success leaves the
// error string as it was.
Json search(const std::string& api, const std::string& kind, const Json& params, std::string* error = nullptr) {
  auto reply = ipc::call_command_blocking(
      {.name = "stock_search", .payload = Json{{"api", api}, {"kind", kind}, {"params", params}}});
  if (!reply) {
    if (error) *error = reply.error();
    return nullptr;
  }
  return *reply;
}

TEST_F(AccountTest, StockSearchGoesThroughTheAccountServiceWithTheToken) {
  sign_in_quietly();
  auto answer = search(fake_.base(), "videos", Json{{"q", "city at night"}, {"n", 15}, {"m", nullptr}});
  // The fake echoes the query it received, so this shows the text as sent: sorted, with the null
  // "m" left out.
  EXPECT_EQ(answer.dump(), R"({"kind":"videos","query":"n=15&q=city+at+night","items":[]})");
  ASSERT_EQ(fake_.count("GET", "/v1/stock/videos"), 1u);
  auto seen = fake_.seen().back();
  EXPECT_TRUE(seen.header("Authorization").starts_with("Bearer at_"));
  // No pairs: no "?".
  EXPECT_EQ(search(fake_.base(), "photos", Json{{"q", nullptr}})["query"], "");
  EXPECT_EQ(fake_.seen().back().target, "/v1/stock/photos");
}

TEST_F(AccountTest, StockSearchRefusalsComeBeforeAnyRequest) {
  sign_in_quietly();
  std::string error;
  // Kinds are matched with their case, so the capital alone makes this one unknown.
  search(fake_.base(), "Videos", Json::object(), &error);
  EXPECT_EQ(error, kUnknownStockKind);
  search(fake_.base(), "videos", Json::array(), &error);
  EXPECT_TRUE(error.starts_with("invalid args `params` for command `stock_search`")) << error;
  EXPECT_TRUE(fake_.seen().empty());

  // Signed out: the client's own sentence, still no stock request.
  ASSERT_TRUE(store_->remove(kRefreshTokenEntry));
  // Both arguments are valid now, so the missing refresh token is the only reason left to refuse.
  search(fake_.base(), "videos", Json::object(), &error);
  EXPECT_EQ(error, kSignedOutSentence);
  EXPECT_EQ(fake_.count("GET", "/v1/stock/videos"), 0u);
}

}  // namespace
}  // namespace kavra::account
