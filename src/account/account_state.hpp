#pragma once
// The account client's process-wide state: the access token held in memory
// with its expiry, and a lock that lets one token refresh run at a time.
//
// The expiry is on the monotonic clock: a change of the wall clock must not
// keep a dead token alive or renew a good one early.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace kavra::account {

struct AccessToken {
  std::string token;
  std::chrono::steady_clock::time_point expires;
};

struct AccountState {
  std::mutex token_lock;
  std::optional<AccessToken> token;  // a new value holds none
  // Taken before token_lock, never after it.
  std::mutex refresh_lock;
};

// The one value, created by run() before any thread can reach it.
AccountState& account_state();

}  // namespace kavra::account
