// Pieces the studio panels share: the one job each panel may run (kept in the
// session store, so a panel closed and opened again still shows it), applying
// an episode change as one undo step, and the empty states.

import type { ReactNode } from "react";
import { error_text } from "../../app/errors";
import { Button, ProgressBar, Toggle } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import { is_keyed_running, run_once, set_keyed_value, use_keyed_running, use_keyed_value } from "../../app/stores/session";
import { run_task } from "../../app/stores/tasks";
import { open_tab } from "../../editor/panels/Workspace";
import type { EditorStore } from "../../editor/screen/store";
import type { ProjectDocument } from "../../project/types";
import "./studio.css";

export type Report = (percent: number | undefined, label?: string) => void;

interface JobProgress {
  percent?: number;
  label: string;
}

export const PANEL_JOBS = ["cameras", "lineup", "autoedit", "chapters", "reels", "transcript", "sound", "look"] as const;

const job_key = (panel: string) => `rozovav:${panel}`;
const progress_key = (panel: string) => `rozovav:${panel}:progress`;

/** Whether any studio panel runs a job now. */
export function use_any_studio_job(): boolean {
  let any = false;
  for (const p of PANEL_JOBS) any = use_keyed_running(job_key(p)) || any;
  return any;
}

/**
 * Runs a panel's job unless one runs already: a task in the task list and a
 * progress bar in the panel; a failure becomes a danger toast with its text.
 */
export function run_panel_job(store: EditorStore, panel: string, label: string, work: (report: Report) => Promise<void>): Promise<void> {
  const key = job_key(panel);
  if (is_keyed_running(key)) return Promise.resolve();
  return run_once(key, () =>
    run_task(label, async (task) => {
      const report: Report = (percent, step) => {
        set_keyed_value<JobProgress | null>(progress_key(panel), null, { percent, label: step ?? label });
        task.update({ percent: percent === undefined ? undefined : Math.round(percent), step: step ?? null });
      };
      report(undefined, label);
      try {
        await work(report);
      } finally {
        set_keyed_value<JobProgress | null>(progress_key(panel), null, null);
      }
    }),
  ).catch((error) => {
    store.notify({ tone: "danger", text: error instanceof Error ? error.message : error_text(error) });
  });
}

export function PanelJob({ panel }: { panel: string }) {
  const running = use_keyed_running(job_key(panel));
  const [progress] = use_keyed_value<JobProgress | null>(progress_key(panel), null);
  if (!running || !progress) return null;
  return <ProgressBar value={progress.percent} label={progress.label} />;
}

/** One undo step with the message and an Undo action; a change that changes nothing only says the message. */
export function apply_episode(store: EditorStore, next: ProjectDocument | ((p: ProjectDocument) => ProjectDocument), message: string): void {
  if (store.apply_project(next)) store.notify({ tone: "success", text: message, action: { label: "Undo", run: () => store.undo() } });
  else store.notify({ tone: "info", text: message });
}

export function StudioPanel({ icon, title, lede, children }: { icon: string; title: string; lede?: ReactNode; children: ReactNode }) {
  return (
    <section className="studio-panel" aria-label={title}>
      <h2 className="panel-title">
        <Icon name={icon} size={16} /> {title}
      </h2>
      {lede ? <p className="panel-lede">{lede}</p> : null}
      {children}
    </section>
  );
}

export function NeedsCameras({ store, title, icon }: { store: EditorStore; title: string; icon: string }) {
  return (
    <StudioPanel icon={icon} title={title}>
      <div className="studio-empty">
        <p className="studio-empty__text">Add your cameras first</p>
        <Button variant="primary" icon="video" onClick={() => open_tab(store, "cameras")}>
          Add cameras and mics
        </Button>
      </div>
    </StudioPanel>
  );
}

export function NeedsTranscript({ store, title, icon }: { store: EditorStore; title: string; icon: string }) {
  return (
    <StudioPanel icon={icon} title={title}>
      <div className="studio-empty">
        <p className="studio-empty__text">This needs the transcript</p>
        <Button variant="primary" icon="transcript" onClick={() => open_tab(store, "transcript")}>
          Write the transcript
        </Button>
      </div>
    </StudioPanel>
  );
}

/** A labelled switch row with a hint and an optional reason it can't be used. */
export function SwitchRow({
  label,
  hint,
  checked,
  onChange,
  disabled,
  tip,
}: {
  label: string;
  hint?: string;
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  tip?: string;
}) {
  return (
    <div className={disabled ? "studio-switch is-disabled" : "studio-switch"} data-tip={tip}>
      <div className="studio-switch__text">
        <span className="studio-switch__label">{label}</span>
        {hint ? <span className="studio-switch__hint">{hint}</span> : null}
      </div>
      <Toggle checked={checked} onChange={onChange} label={label} disabled={disabled} />
    </div>
  );
}

/** A value kept for the page's life under a key. */
export function use_studio_value<T>(key: string, fallback: T) {
  return use_keyed_value<T>(key, fallback);
}

