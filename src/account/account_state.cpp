/*
 * Builds the state on first use and never frees it, so threads still running at exit can lock it.
 */
#include "account/account_state.hpp"

namespace kavra::account {

AccountState& account_state() {
  static AccountState* state = new AccountState();
  return *state;
}

}  // namespace kavra::account
