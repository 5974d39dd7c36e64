// The one-tap edit runner: one automatic edit at a time, applied as a single
// undo step with a message and "Undo", credited with the minutes it saved
// the user, and cancellable (the edit's own back-end job is stopped too).

import { listener_set } from "../../app/stores/listeners";
import { estimate_eta, eta_text, type TaskEntry } from "../../app/stores/tasks";
import type { ToastMessage } from "../../app/kit/Toast";
import { duration } from "../../project/document";
import type { ProjectDocument, TimelineClip } from "../../project/types";

export interface OneTapContext {
  project: ProjectDocument;
  clip?: TimelineClip;
  /** Adds a sentence to the message shown when the edit is done. */
  note: (sentence: string) => void;
  /** Aborted when the user cancels: an edit that started a back-end job cancels it. */
  signal: AbortSignal;
}

export interface OneTapEdit {
  id: string;
  label: string;
  icon: string;
  message: string;
  hint?: string;
  /** Why the edit can't run on this project, or null when it can. */
  blocked: (project: ProjectDocument) => string | null;
  /**
   * The new project, or a change to make to the project as it is when the run
   * ends (for edits that only add their own part, so edits made meanwhile stay).
   */
  run: (context: OneTapContext) => Promise<ProjectDocument | ((current: ProjectDocument) => ProjectDocument)>;
}

/** Minutes an edit saves: per run, and per minute of the project where given. */
export const MINUTES_SAVED: Record<string, [number, number?]> = {
  captions: [2.5, 2.5],
  multicam: [5, 2],
  "remove-pauses": [12],
  "cut-to-beat": [10],
  "fit-9-16": [20],
  "follow-speaker": [5, 3],
  "clean-voice": [8],
  "hook-title": [5],
  "end-card": [8],
  "add-intro": [15],
  "add-lower-third": [8],
  "smooth-transitions": [6],
  "punch-ins": [15],
  "warm-look": [5],
  loudness: [5],
  mute: [0.5],
  "auto-cut": [45],
  "reel-plan": [20],
};

export function minutes_saved(id: string, project: ProjectDocument): number {
  const row = MINUTES_SAVED[id];
  if (!row) return 0;
  return row[0] + ((row[1] ?? 0) * duration(project)) / 60;
}

export const BUSY_REASON = "Another one-tap edit is running.";

export interface RunnerState {
  busy: string | null;
  step: string | null;
  progress: { index: number; count: number; startedAt: number } | null;
  /** Whether the screen that started the run shows its progress itself (no covering card). */
  inline: boolean;
}

const IDLE: RunnerState = { busy: null, step: null, progress: null, inline: false };

/** What the runner needs of the editor. */
export interface RunnerHost {
  project(): ProjectDocument;
  history: { set_credited(doc: ProjectDocument, minutes: number): void };
  notify(message: ToastMessage): void;
  undo(): void;
}

export class OneTapRunner {
  private state: RunnerState = IDLE;
  private token = 0;
  /** Counts series of runs (run-all); a cancel ends the one going on. */
  private series_token = 0;
  private controller: AbortController | null = null;
  private readonly listeners = listener_set();

  constructor(private readonly host: RunnerHost) {}

  readonly get = (): RunnerState => this.state;
  readonly subscribe = (listener: () => void) => this.listeners.subscribe(listener);

  private set(state: RunnerState): void {
    this.state = state;
    this.listeners.tell();
  }

  /** Why an edit can't start now: another is running, or the edit's own reason. */
  blocked_reason(edit: OneTapEdit): string | null {
    return this.state.busy ? BUSY_REASON : edit.blocked(this.host.project());
  }

  /** Starts a series of runs; it goes on until a cancel. */
  series(): number {
    return ++this.series_token;
  }

  series_running(series: number): boolean {
    return series === this.series_token;
  }

  /**
   * Runs an edit; resolves once it is over (done, failed, cancelled or
   * refused). `step` places it in a series of runs, for the progress shown.
   */
  async run(edit: OneTapEdit, clip?: TimelineClip, options: { inline?: boolean; step?: { index: number; count: number } } = {}): Promise<void> {
    const reason = this.blocked_reason(edit);
    if (reason) {
      this.host.notify({ tone: "info", text: reason });
      return;
    }
    const token = ++this.token;
    const controller = new AbortController();
    this.controller = controller;
    const { index, count } = options.step ?? { index: 0, count: 1 };
    this.set({ busy: edit.id, step: edit.label, progress: { index, count, startedAt: Date.now() }, inline: options.inline === true });
    const notes: string[] = [];
    const before = this.host.project();
    try {
      const result = await edit.run({ project: before, clip, note: (s) => notes.push(s), signal: controller.signal });
      if (token !== this.token) return;
      const now = this.host.project();
      if (typeof result !== "function" && now !== before) {
        // Changes made meanwhile would be lost under the result: refuse it.
        this.host.notify({ tone: "danger", text: "The project changed while this ran. Run it again." });
        return;
      }
      const after = typeof result === "function" ? result(now) : result;
      if (after === now) return;
      this.host.history.set_credited(after, minutes_saved(edit.id, after));
      this.host.notify({
        tone: notes.length ? "info" : "success",
        text: [edit.message, ...notes].join(" "),
        action: { label: "Undo", run: () => this.host.undo() },
      });
    } catch (error) {
      if (token === this.token) this.host.notify({ tone: "danger", text: error instanceof Error ? error.message : String(error) });
    } finally {
      if (token === this.token) {
        this.controller = null;
        this.set(IDLE);
      }
    }
  }

  cancel(): void {
    this.token++;
    this.series_token++;
    this.controller?.abort();
    this.controller = null;
    this.set(IDLE);
    this.host.notify({ tone: "info", text: "Stopped. Nothing was changed." });
  }
}

// ---- progress shown while busy ------------------------------------------------------------------

export interface RunnerProgress {
  percent?: number;
  label: string;
  left?: string;
}

/** The run's progress from the newest task that started with it. */
export function runner_progress(state: RunnerState, tasks: readonly TaskEntry[], now: number = Date.now()): RunnerProgress {
  const progress = state.progress;
  if (!progress) return { label: "Starting…" };
  let task: TaskEntry | undefined;
  for (const t of tasks) if (t.startedAt >= progress.startedAt && (!task || t.startedAt >= task.startedAt)) task = t;
  const single = progress.count === 1;
  const percent =
    single && task?.percent === undefined ? undefined : ((progress.index + (task?.percent ?? 0) / 100) / progress.count) * 100;
  const label = !task && !state.step ? "Starting…" : task?.step ? `${state.step} · ${task.step}` : state.step || "Working";
  const eta = single ? task?.etaSec : estimate_eta(percent, now - progress.startedAt);
  return { percent, label, left: eta_text(eta) };
}

/** The compact form: "Starting…" or the whole percent. */
export function compact_progress(p: RunnerProgress): string {
  return p.percent === undefined ? "Starting…" : `${Math.floor(p.percent)}%`;
}

// ---- one runner per editor ------------------------------------------------------------------------

const runners = new WeakMap<object, OneTapRunner>();

export function one_tap_runner(store: RunnerHost): OneTapRunner {
  let runner = runners.get(store);
  if (!runner) {
    runner = new OneTapRunner(store);
    runners.set(store, runner);
  }
  return runner;
}
