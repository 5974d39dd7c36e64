// The page's one account session: who is signed in, a sign-in waiting for the
// browser, the last failure, and whether the account panel is shown.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { asset_url, invoke_command, shell_op } from "../app/bridge";
import { error_text } from "../app/errors";
import { open_settings } from "../app/settings_open";
import { account_api } from "./api";

export interface SessionStatus {
  signedIn: boolean;
  email: string | null;
  name: string | null;
}

export interface AccountSession {
  session: SessionStatus;
  configured: boolean;
  signingIn: boolean;
  error: string | null;
  accountOpen: boolean;
  avatar: string | null;
  signIn(): void;
  cancelSignIn(): void;
  signOut(): void;
  openAccount(): void;
  closeAccount(): void;
  openServerPage(path: string): void;
  setAvatar(picture: Blob): Promise<void>;
  removeAvatar(): Promise<void>;
}

export const SIGNED_OUT: SessionStatus = { signedIn: false, email: null, name: null };

const SessionContext = createContext<AccountSession | null>(null);

function as_status(value: unknown): SessionStatus {
  const v = (value ?? {}) as Partial<SessionStatus>;
  return {
    signedIn: v.signedIn === true,
    email: typeof v.email === "string" ? v.email : null,
    name: typeof v.name === "string" ? v.name : null,
  };
}

export function AccountSessionProvider({ children }: { children: ReactNode }) {
  const api = account_api();
  const configured = api !== "";
  const [session, setSession] = useState<SessionStatus>(SIGNED_OUT);
  const [signingIn, setSigningIn] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [photo, setPhoto] = useState<string | null>(null);
  const [accountOpen, setAccountOpen] = useState(false);
  const attempt = useRef(0);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // A sign-in kept from an earlier run; any sign-in or sign-out started here wins.
  useEffect(() => {
    if (!configured) return;
    const asked = attempt.current;
    invoke_command<{ signedIn: boolean; email: string | null }>("get_session", { api })
      .then((found) => {
        if (!live.current || attempt.current !== asked || !found?.signedIn) return;
        setSession((now) => (now.signedIn ? now : { signedIn: true, email: typeof found.email === "string" ? found.email : null, name: null }));
      })
      .catch(() => {});
  }, [api, configured]);

  useEffect(() => {
    setPhoto(null);
    if (!session.signedIn || !configured) return;
    let current = true;
    invoke_command<string | null>("account_avatar", { api })
      .then((path) => current && live.current && setPhoto(typeof path === "string" ? path : null))
      .catch(() => {});
    return () => {
      current = false;
    };
  }, [session.signedIn, session.email, api, configured]);

  const signIn = useCallback(() => {
    if (!configured) {
      open_settings();
      return;
    }
    const mine = ++attempt.current;
    setSigningIn(true);
    setError(null);
    invoke_command("start_sign_in", { api })
      .then((reply) => {
        if (live.current && attempt.current === mine) setSession(as_status(reply));
      })
      .catch((failure) => {
        if (live.current && attempt.current === mine) setError(error_text(failure));
      })
      .finally(() => {
        if (live.current && attempt.current === mine) setSigningIn(false);
      });
  }, [api, configured]);

  const cancelSignIn = useCallback(() => {
    attempt.current += 1;
    setSigningIn(false);
  }, []);

  const signOut = useCallback(() => {
    invoke_command("sign_out", { api })
      .then((reply) => live.current && setSession(as_status(reply)))
      .catch((failure) => live.current && setError(error_text(failure)));
  }, [api]);

  const openAccount = useCallback(() => setAccountOpen(true), []);
  const closeAccount = useCallback(() => setAccountOpen(false), []);

  const openServerPage = useCallback(
    (path: string) => {
      if (!configured) return;
      shell_op("opener|open_url", { url: api + path }).catch((failure) => live.current && setError(error_text(failure)));
    },
    [api, configured],
  );

  const setAvatar = useCallback(
    async (picture: Blob) => {
      const bytes = Array.from(new Uint8Array(await picture.arrayBuffer()));
      const path = await invoke_command<string | null>("account_set_avatar", { api, bytes, mime: picture.type });
      if (live.current) setPhoto(typeof path === "string" ? path : null);
    },
    [api],
  );

  const removeAvatar = useCallback(async () => {
    await invoke_command("account_remove_avatar", { api });
    if (live.current) setPhoto(null);
  }, [api]);

  const value = useMemo<AccountSession>(
    () => ({
      session,
      configured,
      signingIn,
      error,
      accountOpen,
      avatar: session.signedIn && photo ? asset_url(photo) : null,
      signIn,
      cancelSignIn,
      signOut,
      openAccount,
      closeAccount,
      openServerPage,
      setAvatar,
      removeAvatar,
    }),
    [session, configured, signingIn, error, accountOpen, photo, signIn, cancelSignIn, signOut, openAccount, closeAccount, openServerPage, setAvatar, removeAvatar],
  );
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}

export function use_account_session(): AccountSession {
  const session = useContext(SessionContext);
  if (!session) throw new Error("use_account_session needs an AccountSessionProvider above it");
  return session;
}
