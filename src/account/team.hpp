#pragma once
// The team library on the account service ("/v1/team/library"): read it, or
// put one named brand kit into it. Answers are the service's JSON, unchanged
// (null for 204). Blocking: run on a background thread.
#include <expected>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace kavra::account {

// A 403 ends the session here, as for every authorised read.
std::expected<Json, std::string> team_library(std::string_view api);
// Sends {kind: "brandkit", name, data}; no answer, 403 included, ends the session.
std::expected<Json, std::string> share_with_team(std::string_view api, const std::string& name, const Json& data);

}  // namespace kavra::account
