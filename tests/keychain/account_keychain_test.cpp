// Browser sign-in with the real keychain: the refresh token lives only there,
// never in account.json or the log; sign-out removes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "account/cache.hpp"
#include "account/client.hpp"
#include "account/loopback.hpp"
#include "account/session.hpp"
#include "account/sign_in.hpp"
#include "fakes/account_fake.hpp"
#include "log/log.hpp"
#include "support/temp_home.hpp"

namespace kavra {
namespace {

// Takes account::browser_sign_in through a full sign-in against AccountFake, with a thread as the
// browser, then looks at where the tokens ended up. The text of the files under the temporary home
// is joined into one string, so a single search covers the cached profile and the log. The two
// tests need opposite surroundings and each skips itself by DBUS_SESSION_BUS_ADDRESS, so one run
// exercises just one of them.
std::string whole_tree(const std::filesystem::path& folder) {
  std::string all;
  std::error_code ec;
  // With the error code a folder that can't be read ends the walk instead of throwing, and the
  // text gathered so far is returned.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != decltype(it)(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::stringstream text;
    text << std::ifstream(it->path(), std::ios::binary).rdbuf();
    all += text.str();
  }
  return all;
}

// Signs in with the test playing the browser: the service's page, then its
// redirect back to the listener.
std::expected<account::SessionStatus, std::string> sign_in_through(testing::AccountFake& fake) {
  std::thread browser;
  account::SignInOptions options;
  options.open_browser = [&](const std::string& address) -> std::expected<void, std::string> {
    // The requests run on their own thread so that this callback can return and the sign-in can go
    // on to wait for the redirect. The address is copied because the thread may outlive the
    // callback's argument.
    browser = std::thread([&fake, address] {
      httplib::Client service("127.0.0.1", fake.port());
      auto page = service.Get(address.substr(address.find("/desktop/")));
      if (!page) return;
      auto home_again = page->get_header_value("Location");
      auto query = account::decode_form(home_again.substr(home_again.find('?') + 1));
      // The listener's port is taken from the sign-in address itself, where it was passed to the
      // service as the port parameter.
      httplib::Client listener("127.0.0.1", std::stoi(account::decode_form(address.substr(address.find('?') + 1))["port"]));
      (void)listener.Get("/callback?code=" + query["code"] + "&state=" + query["state"]);
    });
    return {};
  };
  auto status = account::browser_sign_in(fake.base(), options);
  // The thread exists only if the browser was opened. Once started it must be joined, since
  // destroying a joinable thread ends the program.
  if (browser.joinable()) browser.join();
  return status;
}

TEST(SecretServiceKeychain, SignInKeepsTheRefreshTokenOnlyInTheKeychain) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "run under tests/keychain/with_test_keyring.sh";
  test::TempHome home;
  // The log is placed inside the temporary home so that the search of the tree below includes it.
  ASSERT_TRUE(log::init(home.root() / "logs", "account.log"));
  testing::AccountFake fake;
  auto status = sign_in_through(fake);
  ASSERT_TRUE(status) << status.error();

  auto token = account::read_refresh_token();
  ASSERT_TRUE(token);
  EXPECT_TRUE(fake.honours_refresh_token(*token));
  std::string everything = whole_tree(home.root());
  // These two finds come before the absence checks to show that the log and the cache were really
  // read. Without them an empty string would pass the rest.
  EXPECT_NE(everything.find("Signed in."), std::string::npos) << "the log was written";
  EXPECT_NE(everything.find("bea@example.com"), std::string::npos) << "the profile is cached";
  EXPECT_EQ(everything.find(*token), std::string::npos) << "no copy of the refresh token in a file or the log";
  EXPECT_EQ(everything.find("code_"), std::string::npos) << "nor the code";

  EXPECT_EQ(account::get_session(fake.base())["signedIn"], true);
  account::sign_out(fake.base());
  EXPECT_FALSE(account::read_refresh_token());
  EXPECT_EQ(account::get_session(fake.base())["signedIn"], false);
  log::shutdown();
}

TEST(NoSecretService, SignInSaysTheKeychainCantBeWrittenAndStaysSignedOut) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "run without a D-Bus session";
  test::TempHome home;
  testing::AccountFake fake;
  auto status = sign_in_through(fake);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("We couldn't save your sign-in to the system keychain (")) << status.error();
  EXPECT_FALSE(account::read_refresh_token());
  EXPECT_EQ(account::get_session(fake.base())["signedIn"], false);
  // The profile must not be requested once saving the token has failed, so the keychain write has
  // to come before that read.
  EXPECT_EQ(fake.count("GET", "/v1/me"), 0u) << "no profile read without a sign-in";
}

}  // namespace
}  // namespace kavra
