// The body of "Your account": who is signed in and their photo, the computers
// signed in to the account with a remote sign-out, and signing this one out.

import { useCallback, useEffect, useState } from "react";
import { invoke_command } from "../app/bridge";
import { error_text } from "../app/errors";
import { Button } from "../app/kit/controls";
import { AccountAvatar } from "./AccountAvatar";
import { account_api, NOT_SET_UP } from "./api";
import { PhotoActions } from "./PhotoActions";
import { use_account_session } from "./session";
import { time_ago } from "./time_ago";

export interface Device {
  id?: string;
  name?: string | null;
  current?: boolean;
  lastSeenAt?: number;
}

function DeviceRow({ device, onSignOut }: { device: Device; onSignOut: (id: string) => void }) {
  const id = device.id;
  return (
    <li>
      <span>
        {device.name ?? "Unnamed computer"}
        {device.current ? <span className="acct-muted"> · this computer</span> : null}
      </span>
      <span className="acct-muted">{time_ago(device.lastSeenAt ?? 0)}</span>
      {!device.current && typeof id === "string" ? (
        <Button variant="ghost" onClick={() => onSignOut(id)}>
          Sign out
        </Button>
      ) : null}
    </li>
  );
}

export function AccountPanel() {
  const account = useAccountPanelState();
  const { session } = account.session;
  if (!account.session.configured) {
    return (
      <div className="acct-section">
        <p className="acct-lead">{NOT_SET_UP}</p>
      </div>
    );
  }
  if (!session.signedIn) {
    const { signingIn, error, signIn, cancelSignIn } = account.session;
    return (
      <div className="acct-section">
        <p className="acct-muted">We'll open your browser so you can sign in safely.</p>
        {error ? <p className="acct-error">{error}</p> : null}
        <div className="acct-actions">
          {signingIn ? (
            <>
              <span className="acct-muted">Waiting for your browser…</span>
              <Button variant="ghost" onClick={cancelSignIn}>
                Cancel
              </Button>
            </>
          ) : (
            <Button onClick={signIn}>Sign in</Button>
          )}
        </div>
      </div>
    );
  }
  return (
    <div className="acct-section">
      <div className="acct-row">
        <AccountAvatar large />
        <div>
          <p className="acct-lead">{session.name || session.email || "Signed in"}</p>
          {session.name && session.email ? <p className="acct-muted">{session.email}</p> : null}
          <PhotoActions />
        </div>
      </div>
      {account.session.error ? <p className="acct-error">{account.session.error}</p> : null}
      <p className="acct-subtitle">Devices</p>
      {account.devices ? (
        <ul className="acct-devices">
          {account.devices.map((device, index) => (
            <DeviceRow key={device.id ?? `entry-${index}`} device={device} onSignOut={account.signOutDevice} />
          ))}
        </ul>
      ) : (
        <p className="acct-muted">Your devices show up here when you're online.</p>
      )}
      {account.deviceError ? <p className="acct-error">{account.deviceError}</p> : null}
      <div className="acct-actions">
        <Button variant="ghost" onClick={account.session.signOut}>
          Sign out
        </Button>
      </div>
    </div>
  );
}

// The panel's own state: the device list and the last remote sign-out failure.
function useAccountPanelState() {
  const session = use_account_session();
  const api = account_api();
  const ready = session.configured && session.session.signedIn;
  const [devices, setDevices] = useState<Device[] | null>(null);
  const [deviceError, setDeviceError] = useState("");

  const loadDevices = useCallback(() => {
    let current = true;
    invoke_command<{ devices?: unknown } | null>("list_devices", { api })
      .then((answer) => current && setDevices(Array.isArray(answer?.devices) ? (answer.devices as Device[]) : null))
      .catch(() => current && setDevices(null));
    return () => {
      current = false;
    };
  }, [api]);

  useEffect(() => {
    if (ready) return loadDevices();
  }, [ready, loadDevices]);

  const signOutDevice = useCallback(
    (id: string) => {
      invoke_command("sign_out_device", { api, id })
        .then(() => loadDevices())
        .catch((failure) => setDeviceError(error_text(failure)));
    },
    [api, loadDevices],
  );

  return { session, devices, deviceError, signOutDevice };
}
