#pragma once
// The session commands' work: whether a sign-in survives here (checked with
// the service on the way), and signing out, which always succeeds here and
// revokes the session on the service when it can.
#include <string_view>

#include "account/sign_in.hpp"
#include "util/json.hpp"

namespace kavra::account {

// {signedIn, email}
Json get_session(std::string_view api);
SessionStatus sign_out(std::string_view api);

}  // namespace kavra::account
