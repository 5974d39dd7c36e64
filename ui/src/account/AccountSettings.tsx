// Settings' account section: who is signed in, and signing in or out.

import { Button } from "../app/kit/controls";
import { AccountAvatar } from "./AccountAvatar";
import { NOT_SET_UP } from "./api";
import { use_account_session } from "./session";

export function AccountSettings() {
  const account = use_account_session();
  const { session } = account;
  let body;
  if (!account.configured) {
    body = <p className="settings__text">{NOT_SET_UP}</p>;
  } else if (session.signedIn) {
    body = (
      <div className="acct-settings__who">
        <AccountAvatar large />
        <div className="acct-settings__names">
          {session.name ? <strong>{session.name}</strong> : null}
          <span className="settings__text">{session.email ?? "Signed in"}</span>
        </div>
        <Button onClick={account.signOut}>Sign out</Button>
      </div>
    );
  } else if (account.signingIn) {
    body = (
      <div className="acct-settings__who">
        <p className="settings__text">Finish signing in in your browser, then come back here.</p>
        <Button onClick={account.cancelSignIn}>Cancel</Button>
      </div>
    );
  } else {
    body = (
      <div className="acct-settings__who">
        <p className="settings__text">You're not signed in.</p>
        <Button variant="primary" onClick={account.signIn}>
          Sign in
        </Button>
      </div>
    );
  }
  return (
    <div className="acct-settings">
      {body}
      {account.error ? (
        <p className="acct-settings__error" role="alert">
          {account.error}
        </p>
      ) : null}
    </div>
  );
}
