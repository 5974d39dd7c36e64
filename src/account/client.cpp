/*
 * Talks to the account service and looks after the two tokens: the refresh token in the secret
 * store, the access token in memory. valid_access_token hands out the held token or trades the
 * refresh token for a new pair, which store_token_grant saves; account_get builds on it. When the
 * service refuses the sign-in, clear_session wipes both tokens and the personal part of the cache.
 * A renewal holds refresh_lock throughout, while token_lock is held just long enough to read or
 * replace the token.
 */
#include "account/client.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "account/account_state.hpp"
#include "account/avatar.hpp"
#include "account/cache.hpp"
#include "shell/secret_store.hpp"
#include "util/utf8.hpp"

namespace kavra::account {

namespace {

// A local form counts only as the whole host: "http://localhost.example" is
// another machine.
bool local_http(std::string_view address) {
  for (std::string_view local : {"http://localhost", "http://127.0.0.1"}) {
    if (!address.starts_with(local)) continue;
    std::string_view rest = address.substr(local.size());
    if (rest.empty() || rest.front() == ':' || rest.front() == '/' || rest.front() == '?') return true;
  }
  return false;
}

// Header names ignore case, so "content-type" matches "Content-Type". The casts matter because
// tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Whole non-negative seconds, capped so that adding it to the clock can't overflow.
std::chrono::seconds grant_lifetime(const Json& answer) {
  auto it = answer.find("expires_in");
  if (it == answer.end() || !it->is_number_integer()) return kDefaultLifetime;
  // Unsigned values are handled first because one above the int64 range would turn negative if
  // read as signed. A parsed 3600 takes this branch, -5 reaches the signed one and gets the
  // default, and 3600.0 is not an integer, so it got the default above.
  if (it->is_number_unsigned()) return std::chrono::seconds(std::min<uint64_t>(it->get<uint64_t>(), kLongestLifetime.count()));
  int64_t seconds = it->get<int64_t>();
  return seconds < 0 ? kDefaultLifetime : std::chrono::seconds(std::min<int64_t>(seconds, kLongestLifetime.count()));
}

}  // namespace

// The path must begin with "/": trailing slashes are cut from the base, so joining the two gives
// exactly one. Plain http is accepted for the local machine alone, since tokens travel in these
// requests.
std::expected<std::string, std::string> account_url(std::string_view api, std::string_view path) {
  std::string_view base = trim_unicode_space(api);
  while (base.ends_with('/')) base.remove_suffix(1);
  const std::string address(base);
  if (address.empty() || !(address.starts_with("https://") || local_http(address)) || !http::allowed_address(address))
    return std::unexpected(std::string(kNotSetUpSentence));
  return address + std::string(path);
}

// An error has status 0 when there was no answer or a successful one couldn't be read. Callers
// that end the session on 401 or 403 therefore don't mistake an outage for a refusal.
std::expected<Json, AccountError> send_account_request(http::Request request, const std::optional<Json>& body) {
  request.settings.total_timeout = std::chrono::seconds(20);
  request.settings.connect_timeout = std::chrono::seconds(20);
  if (body) {
    bool typed = false;
    // A content type set by the caller is kept; adding a second one would send the header twice.
    for (auto& [name, value] : request.headers) typed |= same_name(name, "content-type");
    request.body = body->dump();
    if (!typed) request.headers.emplace_back("Content-Type", "application/json");
  }
  auto outcome = http::send(request);
  if (!outcome) return std::unexpected(AccountError{0, std::string(kUnreachableSentence)});
  const auto status = static_cast<uint16_t>(outcome->status);
  if (outcome->status < 400) {
    // A 204 has no body, and parsing the empty text would report it as unreadable.
    if (outcome->status == 204) return Json(nullptr);
    Json value = Json::parse(outcome->body, nullptr, false);
    if (value.is_discarded()) return std::unexpected(AccountError{0, std::string(kUnreadableSentence)});
    return value;
  }
  Json value = Json::parse(outcome->body, nullptr, false);
  if (value.is_object()) {
    auto message = value.find("message");
    if (message != value.end() && message->is_string()) return std::unexpected(AccountError{status, message->get<std::string>()});
  }
  return std::unexpected(AccountError{status, std::string(kServerProblemSentence)});
}

std::optional<std::string> read_refresh_token() { return shell::secret_store()->read(kRefreshTokenEntry); }

// The refresh token is saved first. If the keychain refuses it, the access token isn't kept
// either, so there is no session that works now and is gone at the next start. This takes
// token_lock but not refresh_lock, which valid_access_token already holds when it calls here.
std::expected<std::string, std::string> store_token_grant(const Json& answer) {
  if (!answer.is_object() || !answer.contains("access_token") || !answer["access_token"].is_string() ||
      !answer.contains("refresh_token") || !answer["refresh_token"].is_string())
    return std::unexpected(std::string(kNoTokenSentence));
  const std::string refresh = answer["refresh_token"].get<std::string>();
  if (auto stored = shell::secret_store()->write(kRefreshTokenEntry, refresh); !stored)
    return std::unexpected("We couldn't save your sign-in to the system keychain (" + stored.error() + ").");
  const std::string access = answer["access_token"].get<std::string>();
  auto expires = std::chrono::steady_clock::now() + grant_lifetime(answer);
  AccountState& state = account_state();
  std::lock_guard guard(state.token_lock);
  state.token = AccessToken{access, expires};
  return access;
}

std::expected<std::string, std::string> valid_access_token(std::string_view api) {
  AccountState& state = account_state();
  // Held across the request, so a second caller waits and then finds the fresh token below instead
  // of sending the same refresh token again.
  std::lock_guard refresh(state.refresh_lock);
  {
    std::lock_guard guard(state.token_lock);
    // A token with less than the margin left counts as expired, so that it doesn't run out on its
    // way to the service.
    if (state.token && state.token->expires > std::chrono::steady_clock::now() + kRenewalMargin) return state.token->token;
  }
  auto stored = read_refresh_token();
  if (!stored) return std::unexpected(std::string(kSignedOutSentence));
  auto url = account_url(api, "/v1/auth/token");
  if (!url) return std::unexpected(url.error());
  http::Request request{.method = "POST", .url = *url};
  auto answer = send_account_request(request, Json{{"grant_type", "refresh_token"}, {"refresh_token", *stored}});
  if (!answer) {
    // The inner block has ended, so token_lock is free for clear_session to take. Other failures,
    // such as a 500 or no connection, keep the person signed in.
    if (answer.error().status == 401 || answer.error().status == 403) clear_session();
    return std::unexpected(answer.error().message);
  }
  return store_token_grant(*answer);
}

std::expected<Json, std::string> account_get(std::string_view api, std::string_view path) {
  auto token = valid_access_token(api);
  if (!token) return std::unexpected(token.error());
  auto url = account_url(api, path);
  if (!url) return std::unexpected(url.error());
  http::Request request{.method = "GET", .url = *url};
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  auto answer = send_account_request(request);
  if (!answer) {
    // A 403 ends the session here; any other error status is passed on as its message and leaves
    // the sign-in as it is.
    if (answer.error().status == 403) clear_session();
    return std::unexpected(answer.error().message);
  }
  return *answer;
}

// Must not take refresh_lock, because valid_access_token calls this while holding it. token_lock
// is released before the cache lock is taken, so the two are never nested. The device id stays, as
// it belongs to the installation and not to the person.
void clear_session() {
  (void)shell::secret_store()->remove(kRefreshTokenEntry);
  {
    AccountState& state = account_state();
    std::lock_guard guard(state.token_lock);
    state.token.reset();
  }
  (void)change_account_cache([](Cache& cache) {
    cache.email.reset();
    cache.name.reset();
    cache.avatarUrl.reset();
    // The file goes before the field is reset, since the field holds its path.
    if (cache.avatarFile) delete_avatar_copy(*cache.avatarFile);
    cache.avatarFile.reset();
  });
}

}  // namespace kavra::account
