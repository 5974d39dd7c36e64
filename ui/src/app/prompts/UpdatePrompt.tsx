// Offers a ready update, or a way back when this version has a problem.

import { useEffect, useId, useState } from "react";
import { invoke_command } from "../bridge";
import { error_text } from "../errors";
import { Button } from "../kit/controls";
import { use_settings } from "../stores/settings";

export const UPDATE_CHECK_DELAY_MS = 5000;

export interface UpdateStatus {
  configured: boolean;
  version: string | null;
  notes: string | null;
  rollback: boolean;
}

export function UpdatePrompt() {
  const { autoUpdate } = use_settings();
  const [offer, setOffer] = useState<{ version: string; rollback: boolean } | null>(null);
  const [updating, setUpdating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const title = useId();

  useEffect(() => {
    if (!autoUpdate) return;
    let live = true;
    const timer = setTimeout(() => {
      invoke_command<UpdateStatus>("check_for_update")
        .then((status) => {
          if (!live) return;
          setError(null);
          setOffer(status && status.version ? { version: status.version, rollback: status.rollback === true } : null);
        })
        .catch(() => {});
    }, UPDATE_CHECK_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [autoUpdate]);

  if (!offer) return null;

  const install = () => {
    setUpdating(true);
    setError(null);
    // success restarts the program: the card keeps "Updating…" until then
    invoke_command("install_update").catch((failure) => {
      setError(error_text(failure));
      setUpdating(false);
    });
  };

  return (
    <div className="prompt-card prompt-card--update" role="alertdialog" aria-labelledby={title}>
      <p id={title} className="prompt-card__title">
        {offer.rollback
          ? `This version of Kavra has a problem. Go back to version ${offer.version}?`
          : "A new version of Kavra is ready. Restart to update."}
      </p>
      <p className="prompt-card__muted">
        {offer.rollback ? "Your projects stay as they are. Save your work first." : `Version ${offer.version}. Save your work first.`}
      </p>
      {error ? <p className="prompt-card__error">{error}</p> : null}
      <div className="prompt-card__actions">
        <Button variant="ghost" disabled={updating} onClick={() => setOffer(null)}>
          Later
        </Button>
        <Button variant="primary" disabled={updating} onClick={install}>
          {updating ? "Updating…" : offer.rollback ? "Go back" : "Restart to update"}
        </Button>
      </div>
    </div>
  );
}
