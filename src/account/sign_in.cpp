/*
 * Signs a user in through the browser and keeps the outcome in the account cache. browser_sign_in
 * opens a loopback listener, sends the browser to the service with a hashed secret, waits for the
 * code on the listener's port, trades code and secret for tokens, and last reads the profile. The
 * order is fixed: the address needs the port, the exchange needs the code, and the profile read
 * needs the stored tokens. A step that fails before the profile read ends the sign-in with its
 * error.
 */
#include "account/sign_in.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <stdexcept>

#include "account/account_state.hpp"
#include "account/cache.hpp"
#include "account/client.hpp"
#include "account/loopback.hpp"
#include "app/permissions.hpp"
#include "log/log.hpp"
#include "shell/shell.hpp"
#include "util/utf8.hpp"

namespace kavra::account {

namespace {

constexpr const char* kTarget = "account";

// Throws when OpenSSL can't supply random bytes, so no caller goes on with the zero-filled buffer.
// 32 bytes give 43 characters of text and 16 give 22.
std::string random_base64url(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
    throw std::runtime_error("no random source");
  return base64url(raw);
}

// The address passes check_open_url before the shell sees it; an opener set in SignInOptions is
// called without this step.
std::expected<void, std::string> open_with_shell(const std::string& url) {
  if (auto allowed = app::check_open_url(url); !allowed) return std::unexpected(allowed.error());
  shell::Shell* shell = shell::current();
  if (!shell) return std::unexpected(std::string("no window system"));
  auto opened = shell->shell_op("opener|open_url", Json{{"url", url}}, "main");
  if (!opened) return std::unexpected(opened.error());
  return {};
}

// The profile's e-mail and name into the cache, as the service sent them.
void take_profile(Cache& cache, const std::optional<Json>& profile) {
  if (!profile) return;
  const Json* user = profile->is_object() && profile->contains("user") && (*profile)["user"].is_object() ? &(*profile)["user"] : nullptr;
  if (user && user->contains("email") && (*user)["email"].is_string()) cache.email = (*user)["email"].get<std::string>();
  // A name that is missing, empty or not text clears the cached one, while an e-mail that is
  // missing leaves the cached one in place.
  if (user && user->contains("name") && (*user)["name"].is_string() && !(*user)["name"].get<std::string>().empty())
    cache.name = (*user)["name"].get<std::string>();
  else cache.name.reset();
}

}  // namespace

Json to_json(const SessionStatus& status) {
  auto text = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  return Json{{"signedIn", status.signedIn}, {"email", text(status.email)}, {"name", text(status.name)}};
}

std::string base64url(std::string_view bytes) {
  // Three bytes become four characters, rounded up, and EVP_EncodeBlock also writes a closing NUL,
  // hence the extra one. For 32 bytes that is 4 * 11 + 1 = 45; n comes back as 44, and dropping
  // one "=" leaves 43.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

std::string code_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string device_name() {
  // The array starts zeroed and gethostname gets one byte less, so the name ends in NUL even when
  // it is cut short.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) == 0 && name[0] && is_valid_utf8(name)) return name;
  return "linux computer";
}

std::expected<SessionStatus, std::string> browser_sign_in(std::string_view api, const SignInOptions& options) {
  auto listener = LoopbackListener::open();
  if (!listener) return std::unexpected("We couldn't start sign-in (" + listener.error() + ").");
  // Kept here until the exchange: the address carries only its hash, so the code alone isn't
  // enough to get tokens.
  const std::string verifier = random_base64url(32);
  const std::string state = random_base64url(16);
  Cache cache = load_account_cache();

  auto page = account_url(api, "/desktop/sign-in");
  if (!page) return std::unexpected(page.error());
  // State and challenge are base64url and fit a query as they are; the device id and name can hold
  // other characters and are encoded.
  std::string query = "port=" + std::to_string(listener->port()) + "&code_challenge=" + code_challenge(verifier) +
                      "&code_challenge_method=S256&state=" + state + "&device_id=" + form_encode(cache.deviceId) +
                      "&device_name=" + form_encode(device_name()) + "&platform=linux";
  std::string address = *page + (page->find('?') == std::string::npos ? "?" : "&") + query;

  auto opened = options.open_browser ? options.open_browser(address) : open_with_shell(address);
  if (!opened) return std::unexpected("We couldn't open your browser (" + opened.error() + ").");
  log::info(kTarget, "Sign-in is waiting for the browser.");

  auto code = listener->wait_for_code(state, std::chrono::steady_clock::now() + options.wait);
  if (!code) {
    log::info(kTarget, "Sign-in ended: " + code.error());
    return std::unexpected(code.error());
  }

  auto token_url = account_url(api, "/v1/auth/token");
  if (!token_url) return std::unexpected(token_url.error());
  http::Request exchange{.method = "POST", .url = *token_url};
  auto grant = send_account_request(
      exchange, Json{{"code", *code}, {"code_verifier", verifier}, {"grant_type", "authorization_code"}});
  if (!grant) return std::unexpected(grant.error().message);
  {
    // A sign-out waits for this store, so it can't leave a token behind.
    std::lock_guard serial(account_state().refresh_lock);
    if (auto stored = store_token_grant(*grant); !stored) return std::unexpected(stored.error());
  }

  std::optional<Json> profile;
  // By now the tokens are stored, so an unreadable profile is only logged and the sign-in still
  // counts.
  if (auto me = account_get(api, "/v1/me")) profile = std::move(*me);
  else log::info(kTarget, "The profile could not be read after sign-in: " + me.error());
  auto saved = change_account_cache([&](Cache& c) { take_profile(c, profile); });
  if (!saved) return std::unexpected(saved.error());
  log::info(kTarget, "Signed in.");
  return SessionStatus{true, saved->email, saved->name};
}

}  // namespace kavra::account
