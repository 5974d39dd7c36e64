#pragma once
// The account service client: addresses of service paths, one request with a
// fixed time limit and every failure as one sentence, the short-lived access
// token in memory (renewed with the refresh token from the keychain, one
// renewal at a time), and the reset when the service ends the sign-in.
//
// The base address (`api`) comes from the page; only https, or plain http to
// this machine, is accepted, so a token never travels in the clear.
// All calls block: run them on background threads. Nothing here logs a token.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "util/http.hpp"
#include "util/json.hpp"

namespace kavra::account {

inline constexpr std::string_view kRefreshTokenEntry = "refresh-token";

inline constexpr std::string_view kNotSetUpSentence = "Sign-in isn't set up yet.";
inline constexpr std::string_view kUnreachableSentence =
    "We couldn't reach Kavra. Check your internet connection and try again.";
inline constexpr std::string_view kUnreadableSentence = "The server sent an answer we couldn't read.";
inline constexpr std::string_view kServerProblemSentence = "Something went wrong on our side. Please try again.";
inline constexpr std::string_view kSignedOutSentence = "You're signed out.";
inline constexpr std::string_view kNoTokenSentence = "The server didn't send a sign-in token.";

// A token with this much life or less left is renewed before use.
inline constexpr auto kRenewalMargin = std::chrono::seconds(60);
// A grant's lifetime when it names none, and the longest one believed.
inline constexpr auto kDefaultLifetime = std::chrono::seconds(900);
inline constexpr auto kLongestLifetime = std::chrono::seconds(86400);

struct AccountError {
  uint16_t status = 0;  // 0: no answer, or one that couldn't be read
  std::string message;
};

std::expected<std::string, std::string> account_url(std::string_view api, std::string_view path);
// Sends with a 20-second limit for the whole exchange; 204 answers null.
std::expected<Json, AccountError> send_account_request(http::Request request, const std::optional<Json>& body = {});
// An authorised GET; a 403 ends the session here.
std::expected<Json, std::string> account_get(std::string_view api, std::string_view path);
std::expected<std::string, std::string> valid_access_token(std::string_view api);
// Stores the grant's refresh token in the keychain and its access token in memory.
std::expected<std::string, std::string> store_token_grant(const Json& answer);
std::optional<std::string> read_refresh_token();
// Forgets the sign-in here: keychain entry, access token, profile. Never fails.
void clear_session();

}  // namespace kavra::account
