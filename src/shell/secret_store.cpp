/*
 * Keeps secrets by account name behind one interface, with a libsecret implementation and one in
 * memory. `secret_store` hands out the current store and creates the libsecret one on first use;
 * tests can swap it. One lock guards that choice, while the memory store has its own lock for its
 * entries.
 */
#include "shell/secret_store.hpp"

#include <libsecret/secret.h>

namespace kavra::shell {

namespace {

// With no flags set, libsecret matches the schema name as well as the attributes, so changing the
// name would hide entries already stored.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.razozadud.kavra",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of the error and frees it, so callers must not touch it afterwards. Null is
// accepted.
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// The views are copied to strings first because libsecret needs null-terminated text. Each
// attribute list must end in nullptr, or the call would read past its arguments.
class SecretServiceStore : public SecretStore {
 public:
  std::optional<std::string> read(std::string_view account) override {
    const std::string service(kSecretService), name(account);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                                name.c_str(), nullptr);
    // The error is dropped: a failure and a missing entry look the same to the caller.
    if (error) g_error_free(error);
    if (!secret) return std::nullopt;
    std::string out(secret);
    secret_password_free(secret);  // wipes the copy libsecret made
    return out;
  }

  std::expected<void, std::string> write(std::string_view account, std::string_view secret) override {
    const std::string service(kSecretService), name(account), value(secret);
    const std::string label = "Kavra (" + name + ")";
    GError* error = nullptr;
    // Storing under the same service and account replaces the earlier secret.
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 nullptr, &error, "service", service.c_str(), "account", name.c_str(),
                                                 nullptr);
    if (!stored || error) return std::unexpected(take_message(error));
    return {};
  }

  std::expected<void, std::string> remove(std::string_view account) override {
    const std::string service(kSecretService), name(account);
    GError* error = nullptr;
    // The return value is false both on failure and when nothing matched, so only the error is
    // examined: removing an absent entry succeeds.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account", name.c_str(), nullptr);
    if (error) return std::unexpected(take_message(error));
    return {};
  }
};

// Guards the pointer below, not calls made on the store, so a slow keychain call doesn't hold up
// other callers here.
std::mutex store_lock;
// Call with `store_lock` held. The pointer is never destroyed, so it stays usable during program
// exit.
std::shared_ptr<SecretStore>& current() {
  static auto* store = new std::shared_ptr<SecretStore>();
  return *store;
}

}  // namespace

// The caller shares ownership, so a store replaced meanwhile lives until its last user lets go.
std::shared_ptr<SecretStore> secret_store() {
  std::lock_guard g(store_lock);
  if (!current()) current() = std::make_shared<SecretServiceStore>();
  return current();
}

void use_secret_store_for_tests(std::shared_ptr<SecretStore> store) {
  std::lock_guard g(store_lock);
  current() = std::move(store);
}

// The map's transparent comparison lets the view be looked up without building a string.
std::optional<std::string> MemorySecretStore::read(std::string_view account) {
  std::lock_guard g(lock_);
  auto it = entries_.find(account);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

// A refused write leaves the earlier entry as it was.
std::expected<void, std::string> MemorySecretStore::write(std::string_view account, std::string_view secret) {
  std::lock_guard g(lock_);
  if (refuse_writes_) return std::unexpected(std::string("the test keychain is read-only"));
  entries_[std::string(account)] = std::string(secret);
  return {};
}

std::expected<void, std::string> MemorySecretStore::remove(std::string_view account) {
  std::lock_guard g(lock_);
  entries_.erase(std::string(account));
  return {};
}

// Affects writes alone; reads and removals go on working.
void MemorySecretStore::refuse_writes(bool refuse) {
  std::lock_guard g(lock_);
  refuse_writes_ = refuse;
}

}  // namespace kavra::shell
