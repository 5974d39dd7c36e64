/*
 * Wraps the service's device paths: listing is a single account_get, while signing out builds its
 * own POST with the same kind of token. The id is checked before a token is fetched or an address
 * made, so a bad one costs no request.
 */
#include "account/devices.hpp"

#include "account/client.hpp"

namespace kavra::account {

bool valid_device_id(std::string_view id) {
  for (char c : id) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::expected<Json, std::string> list_devices(std::string_view api) { return account_get(api, "/v1/me/devices"); }

std::expected<Json, std::string> sign_out_device(std::string_view api, std::string_view id) {
  if (!valid_device_id(id)) return std::unexpected(std::string(kInvalidDeviceSentence));
  const std::string path = "/v1/me/devices/" + std::string(id) + "/sign-out";
  auto token = valid_access_token(api);
  if (!token) return std::unexpected(token.error());
  auto url = account_url(api, path);
  if (!url) return std::unexpected(url.error());
  http::Request request{.method = "POST", .url = *url};
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  auto answer = send_account_request(request, Json::object());
  if (!answer) {
    // account_get clears the session on a 403 itself; this POST doesn't go through it, so the same
    // rule is kept here.
    if (answer.error().status == 403) clear_session();
    return std::unexpected(answer.error().message);
  }
  return *answer;
}

}  // namespace kavra::account
