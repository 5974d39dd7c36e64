// The account button of the top bars: "Sign in" while signed out, the account
// picture once signed in.

import "./account.css";
import { AccountAvatar } from "./AccountAvatar";
import { use_account_session } from "./session";

export function AccountButton() {
  const account = use_account_session();
  if (!account.session.signedIn) {
    return (
      <button
        type="button"
        className="btn btn--secondary acct-signin"
        onClick={account.signingIn ? account.openAccount : account.signIn}
      >
        {account.signingIn ? "Finish in your browser…" : "Sign in"}
      </button>
    );
  }
  const tip = account.session.name || account.session.email || "Your account";
  return (
    <button type="button" className="acct-btn" aria-label="Your account" data-tip={tip} onClick={account.openAccount}>
      <AccountAvatar />
    </button>
  );
}
