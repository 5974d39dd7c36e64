#pragma once
// account.json in the app data folder: this installation's device id and what
// is known of the signed-in person (e-mail, name, profile photo), kept across
// runs. Never the refresh token: that lives in the keychain only.
//
// Every load-change-save goes through change_account_cache under one lock, and
// the file is replaced atomically, so a crash or two callers at once never
// lose the device id or each other's change.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace kavra::account {

struct Cache {
  std::string deviceId;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> avatarUrl;
  std::optional<std::string> avatarFile;
};

// Fails with "We couldn't find/create the app data folder ({e})."
std::expected<std::filesystem::path, std::string> account_cache_path();
// Never fails: a missing or broken file gives a new device id, saved at once.
Cache load_account_cache();
// Fails with the folder sentences or "We couldn't save your sign-in ({e})."
std::expected<void, std::string> save_account_cache(const Cache& cache);
// Loads, lets `change` edit the record and saves it, under the cache lock.
std::expected<Cache, std::string> change_account_cache(const std::function<void(Cache&)>& change);

// The record as stored: keys in field order, absent values as null.
std::string account_cache_text(const Cache& cache);
// The record a stored text holds, or nothing when it is broken.
std::optional<Cache> parse_account_cache(std::string_view text);

std::string hex_lower(std::span<const uint8_t> bytes);

}  // namespace kavra::account
