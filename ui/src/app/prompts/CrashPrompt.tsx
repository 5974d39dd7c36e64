// Offers to send the crash reports of earlier runs to the account service.

import { useEffect, useId, useState } from "react";
import { account_api } from "../../account/api";
import { invoke_command } from "../bridge";
import { error_text } from "../errors";
import { Button } from "../kit/controls";

/** Without an account service (an empty base address) there is no crash card. */
export function CrashPrompt({ api = account_api() }: { api?: string }) {
  const [pending, setPending] = useState(0);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const title = useId();

  useEffect(() => {
    if (!api) return;
    let live = true;
    invoke_command<number>("pending_crash_reports")
      .then((count) => live && setPending(typeof count === "number" ? count : 0))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [api]);

  if (!api || pending <= 0) return null;

  const discard = () => {
    invoke_command("discard_crash_reports")
      .catch(() => {})
      .finally(() => setPending(0));
  };
  const send = () => {
    setSending(true);
    setError(null);
    invoke_command("send_crash_reports", { api })
      .then(() => setPending(0))
      .catch((failure) => setError(error_text(failure)))
      .finally(() => setSending(false));
  };

  return (
    <div className="prompt-card prompt-card--crash" role="alertdialog" aria-labelledby={title}>
      <p id={title} className="prompt-card__title">
        Kavra ran into a problem last time. Send a report to help us fix it?
      </p>
      <p className="prompt-card__muted">
        It includes the app version, your system type and where the error happened. No files or personal info.
      </p>
      {error ? <p className="prompt-card__error">{error}</p> : null}
      <div className="prompt-card__actions">
        <Button variant="ghost" disabled={sending} onClick={discard}>
          Don't send
        </Button>
        <Button variant="primary" disabled={sending} onClick={send}>
          {sending ? "Sending…" : "Send report"}
        </Button>
      </div>
    </div>
  );
}
