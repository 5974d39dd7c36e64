/*
 * Checks a pasted key against the service, stores it once accepted, and builds the status object
 * from the service's account answer. Connecting ends in the same status function that the settings
 * screen uses, handing over the answer it already has. "Connected" means that a key is stored, not
 * that the service accepted it just now.
 */
#include "kestrow/status.hpp"

#include "kestrow/client.hpp"
#include "shell/secret_store.hpp"
#include "util/utf8.hpp"

namespace kavra::kestrow {

namespace {

Json status_json(bool connected, Json email, Json workspace, bool chunked, Json error) {
  Json out = Json::object();
  out["connected"] = connected;
  out["email"] = std::move(email);
  out["workspace"] = std::move(workspace);
  out["chunkedUpload"] = chunked;
  out["error"] = std::move(error);
  return out;
}

// Keeps a member of another type, such as a number, from reaching the screen as a name or email.
Json string_or_null(const Json& value) { return value.is_string() ? value : Json(nullptr); }

// The first workspace entry whose id is the key's workspace id decides.
Json workspace_name(const Json& me) {
  // Each missing or oddly typed step leads to null, so a strange answer costs only the workspace
  // name and not the whole status.
  if (!me.is_object()) return nullptr;
  std::string id;
  if (auto it = me.find("workspaceId"); it != me.end() && it->is_string()) id = it->get<std::string>();
  auto list = me.find("workspaces");
  if (list == me.end() || !list->is_array()) return nullptr;
  for (const Json& entry : *list) {
    if (!entry.is_object()) continue;
    auto entry_id = entry.find("id");
    if (entry_id == entry.end() || !entry_id->is_string() || entry_id->get<std::string>() != id) continue;
    auto name = entry.find("name");
    return name != entry.end() ? string_or_null(*name) : Json(nullptr);
  }
  return nullptr;
}

// A key goes into a request header: a control character in it can only be a
// pasting mistake, and must never reach the wire.
bool key_form_ok(std::string_view key) {
  if (!key.starts_with(kLiveKeyPrefix)) return false;
  for (char c : key) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
    // cast prevents that.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace

Json fetch_kestrow_status(std::string_view base, const std::optional<Json>& handed_in) {
  // Without a stored key nothing is asked of the service, and this is not reported as an error.
  if (!read_kestrow_key()) return status_json(false, nullptr, nullptr, false, nullptr);
  Json me;
  if (handed_in) {
    me = *handed_in;
  } else {
    auto request = kestrow_request("GET", base, "/v1/me");
    // A request that couldn't be built takes the same path as one that failed, so both end up in
    // `error` below.
    auto answer = request ? read_kestrow_response(http::send(*request)) : std::unexpected(request.error());
    if (!answer) return status_json(true, nullptr, nullptr, false, answer.error().message);
    me = *answer;
  }
  Json email = nullptr;
  if (me.is_object())
    if (auto user = me.find("user"); user != me.end() && user->is_object())
      if (auto e = user->find("email"); e != user->end()) email = string_or_null(*e);
  // The chunked-upload probe is made only once the account answer is there; the failure paths
  // above report false without probing.
  return status_json(true, std::move(email), workspace_name(me), probe_chunked_upload(base), nullptr);
}

std::expected<Json, std::string> kestrow_connect(std::string_view base, std::string_view token) {
  const std::string key(trim_unicode_space(token));
  // Checked before any request is built, so a mistyped key never leaves the machine.
  if (!key_form_ok(key))
    return std::unexpected("That doesn't look like a Kestrow API key. It starts with " + std::string(kLiveKeyPrefix) + ".");
  auto url = kestrow_url(base, "/v1/me");
  if (!url) return std::unexpected(url.error());
  // The new key is not stored yet, so kestrow_request (which sends the stored
  // one) can't be used.
  http::Request request;
  request.url = *url;
  request.settings = kestrow_http_settings();
  request.follow_redirects = true;
  request.headers.emplace_back("Authorization", "Bearer " + key);
  auto me = read_kestrow_response(http::send(request));
  if (!me) {
    if (me.error().status == 401)
      return std::unexpected(std::string("Kestrow didn't recognise that key. Copy it again from Kestrow > Settings > API keys."));
    return std::unexpected(me.error().message);
  }
  // Writing comes after the service has accepted the key, which is why a refused one can't replace
  // the key already stored.
  if (auto stored = shell::secret_store()->write(kKeyAccount, key); !stored)
    return std::unexpected("We couldn't save the key to the system keychain (" + stored.error() + ").");
  // Must follow the write: the status function first reads the stored key, and would otherwise
  // answer "not connected". Passing `*me` saves a second "/v1/me" request.
  return fetch_kestrow_status(base, *me);
}

void kestrow_disconnect() { (void)shell::secret_store()->remove(kKeyAccount); }

}  // namespace kavra::kestrow
