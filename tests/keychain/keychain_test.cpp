// The real system keychain (Secret Service through libsecret), in a process of
// its own: run under with_test_keyring.sh for a headless unlocked keyring, and
// once more without any D-Bus session for the "no Secret Service" case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/kestrow_fake.hpp"
#include "kestrow/client.hpp"
#include "kestrow/status.hpp"
#include "shell/secret_store.hpp"
#include "support/temp_home.hpp"

namespace kavra {
namespace {

bool has_session_bus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

// Whether `needle` is in any file under `folder`.
bool found_in(const std::filesystem::path& folder, const std::string& needle) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != decltype(it)(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::stringstream text;
    text << std::ifstream(it->path(), std::ios::binary).rdbuf();
    if (text.str().find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(SecretServiceKeychain, StoresReadsAndClearsHeadless) {
  if (!has_session_bus()) GTEST_SKIP() << "run under tests/keychain/with_test_keyring.sh";
  auto store = shell::secret_store();
  ASSERT_TRUE(store->write("kavra-test-entry", "first"));
  ASSERT_TRUE(store->write("kavra-test-entry", "second")) << "a second write replaces the first";
  EXPECT_EQ(store->read("kavra-test-entry"), "second");
  EXPECT_FALSE(store->read("kavra-test-other"));
  ASSERT_TRUE(store->remove("kavra-test-entry"));
  EXPECT_FALSE(store->read("kavra-test-entry"));
  EXPECT_TRUE(store->remove("kavra-test-entry")) << "removing nothing is fine";
}

TEST(SecretServiceKeychain, ConnectKeepsTheKeyOnlyInTheKeychain) {
  if (!has_session_bus()) GTEST_SKIP() << "run under tests/keychain/with_test_keyring.sh";
  test::TempHome home;
  testing::KestrowFake fake;
  auto status = kestrow::kestrow_connect(fake.base(), testing::kFakeKestrowKey);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["connected"], true);
  EXPECT_EQ(kestrow::read_kestrow_key(), testing::kFakeKestrowKey);
  EXPECT_FALSE(found_in(home.root(), testing::kFakeKestrowKey)) << "no copy in the program's folders";

  kestrow::kestrow_disconnect();
  EXPECT_FALSE(kestrow::read_kestrow_key());
  EXPECT_EQ(kestrow::fetch_kestrow_status(fake.base())["connected"], false);
}

TEST(NoSecretService, ConnectSaysTheKeychainCantBeWrittenAndKeepsNothing) {
  if (has_session_bus()) GTEST_SKIP() << "run without a D-Bus session";
  test::TempHome home;
  testing::KestrowFake fake;
  auto status = kestrow::kestrow_connect(fake.base(), testing::kFakeKestrowKey);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("We couldn't save the key to the system keychain (")) << status.error();
  EXPECT_TRUE(status.error().ends_with(").")) << status.error();
  EXPECT_EQ(fake.count("GET", "/v1/me"), 1u) << "the key was checked first";
  EXPECT_FALSE(kestrow::read_kestrow_key());
  EXPECT_FALSE(found_in(home.root(), testing::kFakeKestrowKey));
  EXPECT_EQ(kestrow::fetch_kestrow_status(fake.base())["connected"], false);
}

}  // namespace
}  // namespace kavra
