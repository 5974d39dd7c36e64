#include "account/session.hpp"

#include <mutex>

#include "account/account_state.hpp"
#include "account/cache.hpp"
#include "account/client.hpp"
#include "util/utf8.hpp"

namespace kavra::account {

Json get_session(std::string_view api) {
  if (read_refresh_token() && !trim_unicode_space(api).empty()) (void)valid_access_token(api);
  if (!read_refresh_token()) return Json{{"signedIn", false}, {"email", nullptr}};
  Cache cache = load_account_cache();
  return Json{{"signedIn", true}, {"email", cache.email ? Json(*cache.email) : Json(nullptr)}};
}

SessionStatus sign_out(std::string_view api) {
  // Under the refresh lock: a renewal in flight finishes first, so its new
  // refresh token is cleared too rather than stored after the sign-out.
  std::lock_guard serial(account_state().refresh_lock);
  auto token = read_refresh_token();
  auto url = account_url(api, "/v1/auth/logout");
  if (token && url) {
    http::Request revoke{.method = "POST", .url = *url};
    (void)send_account_request(revoke, Json{{"refresh_token", *token}});
  }
  clear_session();
  return SessionStatus{};
}

}  // namespace kavra::account
