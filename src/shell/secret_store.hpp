#pragma once
// The system keychain: secrets of this program kept by the desktop's Secret
// Service (libsecret), one entry per account name under the one service name
// "com.razozadud.kavra", shared with the sibling editor.
//
// Contract: a read answers the secret, or nothing on any failure (no entry, no
// Secret Service, a locked or refusing store); writes and removals answer the
// store's own error text. A secret never goes to a file, a log line or an error
// text, and there is no fallback to a file when no Secret Service runs.
// The calls block on D-Bus: make them from a background thread, never from the
// main thread.
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kavra::shell {

inline constexpr std::string_view kSecretService = "com.razozadud.kavra";

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual std::optional<std::string> read(std::string_view account) = 0;
  virtual std::expected<void, std::string> write(std::string_view account, std::string_view secret) = 0;
  virtual std::expected<void, std::string> remove(std::string_view account) = 0;
};

// The store in use: the Secret Service unless a test put another in its place.
std::shared_ptr<SecretStore> secret_store();
// nullptr puts the Secret Service back.
void use_secret_store_for_tests(std::shared_ptr<SecretStore> store);

// A store in memory, for tests only; `refuse_writes` stands for a keychain
// that can't be written.
class MemorySecretStore : public SecretStore {
 public:
  std::optional<std::string> read(std::string_view account) override;
  std::expected<void, std::string> write(std::string_view account, std::string_view secret) override;
  std::expected<void, std::string> remove(std::string_view account) override;
  void refuse_writes(bool refuse);

 private:
  std::mutex lock_;
  std::map<std::string, std::string, std::less<>> entries_;
  bool refuse_writes_ = false;
};

}  // namespace kavra::shell
