// The cards Home hosts above its hero: news of this version and the first-episode checklist.

import { useEffect, useState } from "react";
import { Button } from "../kit/controls";
import { Icon } from "../kit/icons";
import { EDITION } from "../edition";
import { first_episode_visible, whats_new_for, type FirstEpisodeStep } from "../first_run";
import { update_settings, use_settings } from "../stores/settings";
import { app_version } from "../version";

export function WhatsNewCard() {
  const { seenVersion } = use_settings();
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    app_version()
      .then((running) => {
        if (!alive) return;
        setVersion(running);
        // a first run has nothing new to tell
        if (!seenVersion) update_settings({ seenVersion: running });
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, []);

  const entry = version ? whats_new_for(seenVersion, version) : undefined;
  if (!entry || !version) return null;
  return (
    <section className="card" aria-labelledby="whats-new-title">
      <div className="card__eyebrow">Updated</div>
      <h2 className="card__title" id="whats-new-title">
        New in {EDITION.name} {entry.version}
      </h2>
      <ul className="card__list">
        {entry.items.map((item) => (
          <li key={item}>
            <Icon name="check" size={16} />
            <span>{item}</span>
          </li>
        ))}
      </ul>
      <Button variant="primary" onClick={() => update_settings({ seenVersion: version })}>
        Got it
      </Button>
    </section>
  );
}

const STEPS: { step: FirstEpisodeStep; label: string }[] = [
  { step: "video", label: "Add your cameras" },
  { step: "captions", label: "Add captions" },
  { step: "export", label: "Export your episode" },
];

export function FirstEpisodeCard({ onStart }: { onStart: () => void }) {
  const { firstReel } = use_settings();
  const reel = firstReel ?? {};
  if (!first_episode_visible(reel)) return null;
  const done = STEPS.filter(({ step }) => reel[step] === true).length;
  return (
    <section className="card" aria-labelledby="first-episode-title">
      <h2 className="card__title" id="first-episode-title">
        Your first episode <span className="card__count">{done} of 3 done</span>
      </h2>
      <ul className="card__list">
        {STEPS.map(({ step, label }) => (
          <li key={step} className={reel[step] ? "is-done" : "is-todo"}>
            {reel[step] ? <Icon name="check-circle" size={16} /> : <Icon name="add" size={16} />}
            <span>{label}</span>
          </li>
        ))}
      </ul>
      <div className="card__actions">
        <Button variant="primary" onClick={onStart}>
          {done === 0 ? "Start" : "Carry on"}
        </Button>
        <Button variant="ghost" onClick={() => update_settings({ firstReel: { ...reel, hidden: true } })}>
          Hide
        </Button>
      </div>
    </section>
  );
}
