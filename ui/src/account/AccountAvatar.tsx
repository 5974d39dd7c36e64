// The round account picture: the photo, else the first letter of the name or
// e-mail address, else the user icon.

import "./account.css";
import { Icon } from "../app/kit/icons";
import { use_account_session } from "./session";

/** The letter the picture shows, or null for the icon. */
export function avatar_initial(name: string | null, email: string | null): string | null {
  const text = (name ?? "").trim() || (email ?? "").trim();
  const first = Array.from(text)[0];
  return first ? first.toUpperCase() : null;
}

export function AccountAvatar({ large = false }: { large?: boolean }) {
  const { session, avatar } = use_account_session();
  const initial = avatar_initial(session.name, session.email);
  return (
    <span className={large ? "acct-avatar acct-avatar--lg" : "acct-avatar"}>
      {avatar ? (
        <img src={avatar} alt="" draggable={false} />
      ) : initial ? (
        initial
      ) : (
        <Icon name="user" size={large ? 20 : 16} />
      )}
    </span>
  );
}
