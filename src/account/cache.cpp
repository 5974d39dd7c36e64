/*
 * Keeps the account record in one JSON file and turns it to and from text. The public load, save
 * and change functions take the cache lock once and leave the work to the unlocked helpers. The
 * lock is not recursive, so a change callback must not call any of those three. A load that finds
 * no usable record makes a device id and saves it at once, so that later loads find the same one.
 */
#include "account/cache.hpp"

#include <openssl/rand.h>

#include <mutex>
#include <system_error>

#include "app/paths.hpp"
#include "log/log.hpp"
#include "util/atomic_write.hpp"
#include "util/json.hpp"

namespace kavra::account {

namespace {

constexpr const char* kTarget = "account";
// Larger than any honest record; a bigger file counts as broken.
constexpr uint64_t kMaxCacheBytes = 1 << 20;

// A local static is built on first use, so the lock works even if called during start-up of other
// globals.
std::mutex& cache_lock() {
  static std::mutex lock;
  return lock;
}

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// Absent and null both mean "none"; any other type breaks the file.
bool read_optional(const Json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Sixteen random bytes become 32 hex digits. If the source fails the buffer holds nothing usable,
// so no id is made from it.
std::string new_device_id() {
  uint8_t raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("no random source");
  return hex_lower(raw);
}

// The caller must hold the cache lock.
std::expected<void, std::string> save_unlocked(const Cache& cache) {
  auto path = account_cache_path();
  if (!path) return std::unexpected(path.error());
  if (auto written = atomic_write(*path, account_cache_text(cache)); !written)
    return std::unexpected("We couldn't save your sign-in (" + written.error() + ").");
  return {};
}

// The caller must hold the cache lock. No path, an unreadable or oversized file and broken text
// all end the same way, with an empty record.
Cache load_unlocked() {
  Cache cache;
  if (auto path = account_cache_path()) {
    if (auto text = read_file(*path, kMaxCacheBytes)) {
      if (auto parsed = parse_account_cache(*text)) cache = std::move(*parsed);
    }
  }
  // Also catches a stored id of "", in which case the other fields are kept. If the save fails,
  // the new id lives just in the returned record and the next load makes another.
  if (cache.deviceId.empty()) {
    cache.deviceId = new_device_id();
    if (auto saved = save_unlocked(cache); !saved) log::warn(kTarget, "The device id could not be saved: " + saved.error());
  }
  return cache;
}

}  // namespace

// High half first, with leading zeros kept: the byte 0x0f gives "0f", so the text is exactly twice
// as long as the input.
std::string hex_lower(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string account_cache_text(const Cache& cache) {
  Json j = {{"deviceId", cache.deviceId},
            {"email", optional_text(cache.email)},
            {"name", optional_text(cache.name)},
            {"avatarUrl", optional_text(cache.avatarUrl)},
            {"avatarFile", optional_text(cache.avatarFile)}};
  return j.dump(2);
}

// The device id is required, and one field of the wrong type rejects the whole record. Unknown
// keys are ignored, so the next save drops them.
std::optional<Cache> parse_account_cache(std::string_view text) {
  auto parsed = json_read::parse_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  auto id = j.find("deviceId");
  if (id == j.end() || !id->is_string()) return std::nullopt;
  Cache cache;
  cache.deviceId = id->get<std::string>();
  if (!read_optional(j, "email", cache.email) || !read_optional(j, "name", cache.name) ||
      !read_optional(j, "avatarUrl", cache.avatarUrl) || !read_optional(j, "avatarFile", cache.avatarFile))
    return std::nullopt;
  return cache;
}

// Creates the folder if needed, so callers can write straight away. It takes no cache lock, which
// is why it can be called while that lock is held.
std::expected<std::filesystem::path, std::string> account_cache_path() {
  auto folder = paths::app_data_dir();
  if (!folder) return std::unexpected("We couldn't find the app data folder (" + folder.error() + ").");
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return std::unexpected("We couldn't create the app data folder (" + ec.message() + ").");
  return *folder / "account.json";
}

Cache load_account_cache() {
  std::lock_guard guard(cache_lock());
  return load_unlocked();
}

std::expected<void, std::string> save_account_cache(const Cache& cache) {
  std::lock_guard guard(cache_lock());
  return save_unlocked(cache);
}

// The lock is held from load to save, so a second caller starts from the first one's result. Keep
// the callback short. If the save fails, the file keeps the old record, but anything else the
// callback did, such as deleting a photo, stays done.
std::expected<Cache, std::string> change_account_cache(const std::function<void(Cache&)>& change) {
  std::lock_guard guard(cache_lock());
  Cache cache = load_unlocked();
  change(cache);
  if (auto saved = save_unlocked(cache); !saved) return std::unexpected(saved.error());
  return cache;
}

}  // namespace kavra::account
