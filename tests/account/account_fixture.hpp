#pragma once
// Shared set-up of the account tests: the app folders in a temporary home, the
// keychain in memory, a fresh access-token slot and the fake account service.
#include <gtest/gtest.h>

#include <mutex>

#include "account/account_state.hpp"
#include "account/client.hpp"
#include "fakes/account_fake.hpp"
#include "shell/secret_store.hpp"
#include "support/temp_home.hpp"

namespace kavra::account {

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::use_secret_store_for_tests(store_);
    forget_access_token();
  }
  void TearDown() override {
    forget_access_token();
    shell::use_secret_store_for_tests(nullptr);
  }
  static void forget_access_token() {
    std::lock_guard guard(account_state().token_lock);
    account_state().token.reset();
  }
  static void hold_access_token(const std::string& token, std::chrono::steady_clock::duration left) {
    std::lock_guard guard(account_state().token_lock);
    account_state().token = AccessToken{token, std::chrono::steady_clock::now() + left};
  }
  static std::optional<std::string> access_token_held() {
    std::lock_guard guard(account_state().token_lock);
    if (!account_state().token) return std::nullopt;
    return account_state().token->token;
  }
  // A refresh token the fake honours, stored as after a sign-in.
  std::string sign_in_quietly() {
    std::string token = fake_.issue_refresh_token();
    EXPECT_TRUE(store_->write(kRefreshTokenEntry, token));
    return token;
  }
  std::optional<std::string> stored() { return store_->read(kRefreshTokenEntry); }

  test::TempHome home_;
  std::shared_ptr<shell::MemorySecretStore> store_ = std::make_shared<shell::MemorySecretStore>();
  testing::AccountFake fake_;
};

}  // namespace kavra::account
