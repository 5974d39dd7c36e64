/*
 * Reads and writes one address: the read is left whole to account_get, while the write gets a
 * token, builds the address and sends the kit as JSON, stopping at the first step that fails.
 */
#include "account/team.hpp"

#include "account/client.hpp"

namespace kavra::account {

namespace {
constexpr std::string_view kLibraryPath = "/v1/team/library";
}

std::expected<Json, std::string> team_library(std::string_view api) { return account_get(api, kLibraryPath); }

std::expected<Json, std::string> share_with_team(std::string_view api, const std::string& name, const Json& data) {
  // The token comes first: no request is built without one.
  auto token = valid_access_token(api);
  if (!token) return std::unexpected(token.error());
  auto url = account_url(api, kLibraryPath);
  if (!url) return std::unexpected(url.error());
  http::Request request{.method = "PUT", .url = *url};
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  auto answer = send_account_request(request, Json{{"kind", "brandkit"}, {"name", name}, {"data", data}});
  // Only the message is passed on, so callers can't tell one status from another.
  if (!answer) return std::unexpected(answer.error().message);
  return *answer;
}

}  // namespace kavra::account
