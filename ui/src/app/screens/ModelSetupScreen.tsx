// The AI pack setup's own screen: what downloads, why, how far it is, with
// Pause and Resume, and at the end what couldn't be installed and why. The run
// goes on when the screen closes.

import { useEffect } from "react";
import { EDITION } from "../edition";
import { Button, ProgressBar } from "../kit/controls";
import { Icon } from "../kit/icons";
import { eta_text } from "../stores/tasks";
import { update_settings } from "../stores/settings";
import {
  SETUP_GROUP_TEXTS,
  missing_groups,
  pause_models_setup,
  setup_bytes_text,
  setup_ended,
  setup_percent,
  setup_phase_text,
  setup_speed_text,
  use_setup_paused,
  use_setup_status,
} from "../setup_store";

const STATUS_WORDS: Record<string, string> = { done: "Ready", active: "Downloading", waiting: "Waiting" };

export function ModelSetupScreen({ onClose }: { onClose: () => void }) {
  const status = use_setup_status();
  const paused = use_setup_paused();
  const incomplete = status?.phase === "incomplete" ? missing_groups(status).join(",") : null;
  // The end state that says what couldn't be installed is shown once: later launches don't open the screen for it.
  useEffect(() => {
    if (incomplete !== null) update_settings({ setupMissingSeen: incomplete ? incomplete.split(",") : [] });
  }, [incomplete]);
  if (!status) return null;
  const done = status.phase === "done";
  const ended = setup_ended(status);
  const count = status.items.length;
  const ready = status.items.filter((item) => item.state === "done").length;
  const step = ended ? count : Math.min(count, ready + 1);
  const status_word = (state: string) => (ended && state !== "done" ? "Not installed" : (STATUS_WORDS[state] ?? ""));
  const details = [setup_bytes_text(status.doneBytes, status.totalBytes)];
  if (status.phase === "downloading" && !paused && status.speedBps > 0) details.push(setup_speed_text(status.speedBps));
  const eta = ended
    ? undefined
    : [details.join(" · "), eta_text(status.etaSec ?? undefined)].filter((part) => part).join(" · ") || undefined;

  return (
    <div className="ready" role="dialog" aria-modal="true" aria-labelledby="ready-title">
      <div className="ready__card">
        <img className="ready__logo" src={EDITION.logo} alt={EDITION.name} />
        <h2 id="ready-title" className="ready__title">
          {done ? `${EDITION.name} is ready` : ended ? "Some AI tools couldn't be installed" : `Getting ${EDITION.name} ready`}
        </h2>
        <p className="ready__lede">
          {done
            ? "Every AI tool is installed and works offline."
            : ended
              ? "The tools marked Ready are installed and work offline."
              : "We're setting up the AI tools once, so they run on your computer and work offline. You can keep editing while this finishes."}
        </p>
        <ProgressBar
          value={setup_percent(status)}
          label={`Step ${step} of ${count} · ${setup_phase_text(status, paused)}`}
          eta={eta}
        />
        {status.note && status.phase !== "downloading" ? <p className="ready__note">{status.note}</p> : null}
        <ol className="ready__items">
          {status.items.map((item) => {
            const texts = SETUP_GROUP_TEXTS[item.key] ?? { label: item.key, purpose: "" };
            const percent = item.totalBytes > 0 ? Math.floor((item.doneBytes / item.totalBytes) * 100) : 0;
            return (
              <li key={item.key} className={`ready__item is-${item.state}`}>
                <span className="ready__state">
                  {item.state === "done" ? <Icon name="check" size={16} /> : item.state === "active" ? `${percent}%` : ""}
                </span>
                <span className="ready__text">
                  <span className="ready__label">{texts.label}</span>
                  <span className="ready__purpose">{texts.purpose}</span>
                </span>
                <span className="ready__status">{status_word(item.state)}</span>
              </li>
            );
          })}
        </ol>
        <div className="ready__actions">
          {ended ? null : (
            <Button variant="ghost" onClick={() => pause_models_setup(!paused)}>
              {paused ? "Resume" : "Pause"}
            </Button>
          )}
          <Button onClick={onClose}>{ended ? "Start editing" : "Keep editing"}</Button>
        </div>
      </div>
    </div>
  );
}
