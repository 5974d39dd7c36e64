#pragma once
// Browser sign-in: a loopback listener, the service's sign-in page opened in
// the default browser with a PKCE challenge and a state, the code that comes
// back exchanged for a token grant, and the profile read into the cache.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace kavra::account {

struct SessionStatus {
  bool signedIn = false;
  std::optional<std::string> email;
  std::optional<std::string> name;
};
Json to_json(const SessionStatus& status);

struct SignInOptions {
  // Opens the sign-in address in the browser; fails with the opener's text.
  // Unset: the shell's link opener.
  std::function<std::expected<void, std::string>(const std::string& url)> open_browser;
  std::chrono::steady_clock::duration wait = std::chrono::seconds(300);
};

std::expected<SessionStatus, std::string> browser_sign_in(std::string_view api, const SignInOptions& options = {});

// The PKCE pieces: base64url without padding, and its S256 challenge.
std::string base64url(std::string_view bytes);
std::string code_challenge(std::string_view verifier);
// This computer's name for the service's list of devices.
std::string device_name();

}  // namespace kavra::account
