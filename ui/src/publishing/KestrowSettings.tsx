// The Settings section that connects a Kestrow workspace: the address (kept in
// local storage), the API key (sent once to the back end, which checks it and
// keeps it in the system keychain), the connection and Disconnect.

import { useEffect, useState, type KeyboardEvent } from "react";
import { error_text } from "../app/errors";
import { Button } from "../app/kit/controls";
import {
  KESTROW_EXAMPLE_ADDRESS,
  KESTROW_LIVE_KEY_PREFIX,
  kestrow_address_error,
  kestrow_connect,
  kestrow_disconnect,
  kestrow_page_url,
  kestrow_status,
  normalise_kestrow_base,
  open_link,
  set_kestrow_base,
  use_kestrow_base,
  type KestrowStatus,
} from "./client";

export function KestrowSettings() {
  const stored = use_kestrow_base();
  const [address, setAddress] = useState(stored);
  const [key, setKey] = useState("");
  const [status, setStatus] = useState<KestrowStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    if (!stored) return;
    // an answer for an address that has changed since, or after closing, is dropped
    let live = true;
    kestrow_status(stored)
      .then((answer) => live && setStatus(answer))
      .catch((failure) => live && setError(error_text(failure)));
    return () => {
      live = false;
    };
  }, [stored]);

  const save_address = () => {
    setError("");
    const refused = kestrow_address_error(address);
    if (refused) {
      setError(refused);
      return;
    }
    set_kestrow_base(address);
    // the field shows what was kept, so the user sees the address as it is used
    setAddress(normalise_kestrow_base(address));
  };

  const connect = () => {
    setBusy(true);
    setError("");
    kestrow_connect(key, stored)
      .then((answer) => {
        setStatus(answer);
        setKey("");
      })
      .catch((failure) => setError(error_text(failure)))
      .finally(() => setBusy(false));
  };

  const disconnect = () => {
    kestrow_disconnect()
      .catch(() => {})
      .then(() => setStatus((held) => (held ? { ...held, connected: false, email: null, workspace: null } : held)));
  };

  const open_kestrow = () => {
    open_link(kestrow_page_url("/settings"));
  };

  const on_address_key = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") save_address();
  };
  const on_key_key = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && key !== "" && !busy) connect();
  };

  const connected = Boolean(stored && status?.connected);
  const asks_for_key = Boolean(stored && status && !status.connected);

  return (
    <section className="settings__section publish-settings">
      <h2 className="settings__heading">Kestrow</h2>
      <p className="settings__text">
        Send finished reels to Kestrow, then schedule them there for Instagram, YouTube, TikTok and more.
      </p>
      <div className="settings__row">
        <div className="settings__label">
          <div className="settings__name">Kestrow address</div>
          <div className="settings__hint">{stored ? "Where your Kestrow workspace lives." : "Not set up yet."}</div>
        </div>
        <div className="settings__control">
          <input
            className="field__input publish-settings__input"
            aria-label="Kestrow address"
            spellCheck={false}
            placeholder={KESTROW_EXAMPLE_ADDRESS}
            value={address}
            onChange={(event) => setAddress(event.target.value)}
            onBlur={save_address}
            onKeyDown={on_address_key}
          />
        </div>
      </div>
      {connected && status ? (
        <div className="settings__row">
          <div className="settings__label">
            <div className="settings__name">{status.workspace ? `Connected to ${status.workspace}` : "Connected"}</div>
            <div className="settings__hint">
              {status.error || status.email || "Your key is saved in this computer's keychain."}
            </div>
          </div>
          <div className="settings__control">
            <Button variant="ghost" onClick={disconnect}>
              Disconnect
            </Button>
          </div>
        </div>
      ) : null}
      {asks_for_key ? (
        <div className="settings__row">
          <div className="settings__label">
            <div className="settings__name">API key</div>
            <div className="settings__hint">
              In Kestrow, open Settings, then API keys, and create a key for Kavra.{" "}
              <button type="button" className="link-btn settings__link" onClick={open_kestrow}>
                Open Kestrow
              </button>
            </div>
          </div>
          <div className="settings__control settings__buttons">
            <input
              type="password"
              className="field__input publish-settings__input"
              aria-label="Kestrow API key"
              autoComplete="off"
              spellCheck={false}
              placeholder={`${KESTROW_LIVE_KEY_PREFIX}…`}
              value={key}
              onChange={(event) => setKey(event.target.value)}
              onKeyDown={on_key_key}
            />
            <Button disabled={busy || key.trim() === ""} onClick={connect}>
              {busy ? "Checking…" : "Connect"}
            </Button>
          </div>
        </div>
      ) : null}
      {error ? (
        <p className="publish__error" role="alert">
          {error}
        </p>
      ) : null}
    </section>
  );
}
