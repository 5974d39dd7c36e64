// The Boost tab: the reel check-up with its fixes, and hook ideas for a
// stronger start.

import { useMemo, useRef, useState } from "react";
import { Button } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import { use_waveform } from "../../media/waveform";
import type { ProjectDocument } from "../../project/types";
import { MoreSettings } from "../panels/blocks";
import { open_tab } from "../panels/Workspace";
import { use_editor, use_visible_document } from "../screen/store";
import { reel_checkup, type Check } from "./checkup";
import { add_cold_open, add_hook_title, hook_ideas, type HookIdea } from "./hooks";
import "./smart.css";

export function verdict(score: number): string {
  return score >= 75 ? "Looking strong" : score >= 50 ? "Almost there" : "Needs a stronger hook";
}

function first_sound(project: ProjectDocument) {
  for (const track of project.tracks) {
    if (track.kind !== "audio") continue;
    const clip = [...track.clips].sort((a, b) => a.start - b.start).find((c) => c.source);
    if (clip) return clip.source;
  }
  return undefined;
}

function ScoreRing({ score }: { score: number }) {
  const r = 34;
  const length = 2 * Math.PI * r;
  return (
    <div className="boost-ring" role="img" aria-label={`Watch-time score ${score}`}>
      <svg viewBox="0 0 80 80" width="88" height="88" aria-hidden="true">
        <circle cx="40" cy="40" r={r} className="boost-ring__track" />
        <circle
          cx="40"
          cy="40"
          r={r}
          className="boost-ring__value"
          strokeDasharray={`${(length * score) / 100} ${length}`}
          transform="rotate(-90 40 40)"
        />
      </svg>
      <span className="boost-ring__score">{score}</span>
    </div>
  );
}

export function BoostPanel() {
  const store = use_editor();
  const project = use_visible_document(store);
  const wave = use_waveform(first_sound(project));
  const result = useMemo(() => reel_checkup(project, wave.peaks.length ? wave.peaks : undefined), [project, wave]);
  const [round, setRound] = useState(0);
  const ideas = useMemo(() => hook_ideas(project), [project, round]); // eslint-disable-line react-hooks/exhaustive-deps
  const ideasRef = useRef<HTMLDivElement>(null);

  const fix = (check: Check) => {
    switch (check.fix) {
      case "captions":
        return open_tab(store, "captions");
      case "pauses":
        return open_tab(store, "magic");
      case "music":
        return open_tab(store, "audio");
      case "aspect":
        store.apply_with_undo((d) => (d.aspect === "9:16" ? d : { ...d, aspect: "9:16", updatedAt: Date.now() }), "Switched to full-screen vertical.");
        return;
      case "trim":
        return store.notify({ tone: "info", text: "Trim the slow parts: drag a clip edge or split with S." });
      case "hook":
        // The ideas below are the fix: bring them into view.
        ideasRef.current?.scrollIntoView({ block: "start", behavior: "smooth" });
        ideasRef.current?.querySelector("button")?.focus();
        return;
    }
  };

  const idea_row = (idea: HookIdea) => (
    <li key={idea.id} className="boost-idea">
      <strong className="boost-idea__title">{idea.title}</strong>
      <span className="help">{idea.why}</span>
      <div className="boost-idea__actions">
        <Button onClick={() => store.apply_with_undo((d) => add_hook_title(d, idea.title), "Title added to the first 3 seconds.")}>Use as title</Button>
        {idea.coldOpen ? (
          <Button onClick={() => store.apply_with_undo((d) => add_cold_open(d, idea.coldOpen!), "Your reel now opens on its strongest line.")}>
            Open on this line
          </Button>
        ) : null}
      </div>
    </li>
  );

  return (
    <section className="smart-panel" aria-label="Boost">
      <h2 className="panel-title">
        <Icon name="boost" size={16} /> Boost
      </h2>
      <p className="panel-lede">See how well this reel holds attention, and get ideas for a stronger start.</p>
      <div className="boost-score">
        <ScoreRing score={result.score} />
        <div className="boost-score__text">
          <span className="boost-score__label">Watch-time score</span>
          <strong className="boost-score__verdict">{verdict(result.score)}</strong>
          <p className="help">{`We think viewers will watch about ${result.predictedWatchPercent}% of it. This is an estimate from what usually works, not a promise.`}</p>
        </div>
      </div>
      <ul className="boost-checks" aria-label="Checks">
        {result.checks.map((check) => (
          <li key={check.id} className={check.ok ? "boost-check is-ok" : "boost-check is-failed"}>
            <Icon name={check.ok ? "check-circle" : "alert"} size={16} />
            <div className="boost-check__text">
              <strong>{check.label}</strong>
              <span className="help">{check.detail}</span>
            </div>
            {!check.ok && check.fix ? (
              <Button variant="ghost" onClick={() => fix(check)} aria-label={`Fix: ${check.label}`}>
                Fix
              </Button>
            ) : null}
          </li>
        ))}
      </ul>
      <div className="boost-ideas" ref={ideasRef}>
        <h3 className="smart-setting__title">Hook ideas</h3>
        <ul className="boost-idea-list">{ideas.slice(0, 3).map(idea_row)}</ul>
        <MoreSettings label="More hook ideas" defaultOpen={false}>
          <ul className="boost-idea-list">{ideas.slice(3).map(idea_row)}</ul>
          <Button onClick={() => setRound(round + 1)}>New ideas</Button>
        </MoreSettings>
      </div>
    </section>
  );
}
