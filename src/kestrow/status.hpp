#pragma once
// The connection to a Kestrow workspace: checking a key and keeping it in the
// system keychain, the status the settings screen shows, and forgetting it.
// The key is never logged, answered or written anywhere but the keychain.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace kavra::kestrow {

// {connected, email, workspace, chunkedUpload, error}, every key present, in
// that order. Never a failure: a stored key whose check fails is still
// connected, with the failure's sentence in `error`. `me` is an answer of
// "/v1/me" the caller already holds (it is then not asked again).
Json fetch_kestrow_status(std::string_view base, const std::optional<Json>& me = std::nullopt);

// Checks the key (trimmed) with the service and keeps it; answers the status,
// or one sentence. A failed connect leaves an earlier key as it was.
std::expected<Json, std::string> kestrow_connect(std::string_view base, std::string_view token);

// Forgets the key; every failure is ignored.
void kestrow_disconnect();

}  // namespace kavra::kestrow
