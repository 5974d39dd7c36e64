// The AI pack setup run as the page sees it: started once per page, its latest
// status mirrored into the task list, and a guard for features that would
// otherwise download a file the run is still fetching.

import { useEffect, useState, useSyncExternalStore } from "react";
import { invoke_command, listen_event } from "./bridge";
import { format_size_mb } from "./format";
import { listener_set } from "./stores/listeners";
import { start_task, type TaskHandle } from "./stores/tasks";

export interface SetupItem {
  key: string;
  state: "waiting" | "active" | "done" | string;
  doneBytes: number;
  totalBytes: number;
}

export interface ModelsSetupStatus {
  items: SetupItem[];
  doneBytes: number;
  totalBytes: number;
  speedBps: number;
  etaSec: number | null;
  phase: string;
  retryIn: number | null;
  note: string | null;
}

export const SETUP_GROUP_TEXTS: Record<string, { label: string; purpose: string }> = {
  captions: { label: "Captions", purpose: "Writes subtitles on your computer" },
  faces: { label: "Face tracking", purpose: "Keeps whoever is talking in the frame" },
  clean_voice: { label: "Clean voice", purpose: "Takes background noise out of speech" },
  background: { label: "Background", purpose: "Blurs or swaps what's behind you" },
  voices: { label: "Voices", purpose: "Reads your script aloud" },
  translate: { label: "Translate", purpose: "Captions and dubbing in other languages" },
};

export function group_label(key: string): string {
  return SETUP_GROUP_TEXTS[key]?.label ?? key;
}

let status: ModelsSetupStatus | null = null;
let paused = false;
let started = false;
let task: TaskHandle | null = null;
const listeners = listener_set();

export function setup_percent(s: { doneBytes: number; totalBytes: number }): number {
  return s.totalBytes > 0 ? (s.doneBytes / s.totalBytes) * 100 : 0;
}

/** The run is over: everything installed (`done`), or all it could (`incomplete`: the items not `done` can't be installed). */
export function setup_ended(s: { phase: string }): boolean {
  return s.phase === "done" || s.phase === "incomplete";
}

/** The labels of the groups a finished run left without all their files, lower case, as one phrase. */
function missing_text(s: ModelsSetupStatus): string {
  const labels = s.items.filter((item) => item.state !== "done").map((item) => group_label(item.key).toLowerCase());
  if (labels.length === 0) return "every AI tool";
  return labels.length === 1 ? labels[0] : `${labels.slice(0, -1).join(", ")} and ${labels[labels.length - 1]}`;
}

function first_active(s: ModelsSetupStatus): SetupItem | undefined {
  return s.items.find((item) => item.state === "active");
}

export function apply_setup_status(next: ModelsSetupStatus): void {
  status = next;
  if (setup_ended(next)) {
    task?.end();
    task = null;
  } else {
    if (!task) task = start_task("Getting the AI tools ready");
    const active = first_active(next);
    task.update({
      percent: setup_percent(next),
      step: active ? group_label(active.key) : "Checking",
      etaSec: next.etaSec ?? null,
    });
  }
  listeners.tell();
}

export async function start_models_setup(): Promise<void> {
  if (started) return;
  started = true;
  try {
    await listen_event<ModelsSetupStatus>("models://setup", (event) => apply_setup_status(event.payload));
    const reply = await invoke_command<ModelsSetupStatus>("models_setup_start");
    // The reply is the state from before the run did anything: an event that
    // arrived first is newer (a short run can even have ended already).
    if (reply && typeof reply === "object" && !status) apply_setup_status(reply);
  } catch {
    // no status: no screen and no task; not tried again on this page
  }
}

export async function pause_models_setup(next: boolean): Promise<void> {
  paused = next;
  listeners.tell();
  await invoke_command("models_setup_pause", { paused: next }).catch(() => {});
}

export function get_setup_status(): ModelsSetupStatus | null {
  return status;
}

export function use_setup_status(): ModelsSetupStatus | null {
  return useSyncExternalStore(listeners.subscribe, () => status, () => status);
}

export function use_setup_paused(): boolean {
  return useSyncExternalStore(listeners.subscribe, () => paused, () => paused);
}

/** The groups a status has not installed, in status order. */
export function missing_groups(s: ModelsSetupStatus): string[] {
  return s.items.filter((item) => item.state !== "done").map((item) => item.key);
}

/**
 * Whether the first status a page hears calls for the setup screen: not when
 * everything is installed, nor when all that is missing is what the screen
 * already said couldn't be installed (`seen`), so a file that can't be
 * installed doesn't bring the screen back at every launch.
 */
export function setup_screen_wanted(first: ModelsSetupStatus, seen: readonly string[] = []): boolean {
  if (first.phase === "done") return false;
  const missing = missing_groups(first);
  return missing.length === 0 || !missing.every((key) => seen.includes(key));
}

// The screen asked for by hand (from Settings), whatever the first status said.
let screen_asked = false;

export function show_setup_screen(): void {
  screen_asked = true;
  listeners.tell();
}

export function close_setup_screen(): void {
  screen_asked = false;
  listeners.tell();
}

export function get_setup_screen_asked(): boolean {
  return screen_asked;
}

export function use_setup_screen_asked(): boolean {
  return useSyncExternalStore(listeners.subscribe, () => screen_asked, () => screen_asked);
}

/** Whether a run that hasn't ended still has files of the group `key` to install. */
export function setup_group_pending(s: ModelsSetupStatus | null, key: string): boolean {
  if (!s || setup_ended(s)) return false;
  const item = s.items.find((entry) => entry.key === key);
  return !!item && item.state !== "done";
}

/** Fails while the run still works on `key`, so a feature doesn't fetch the same file at once. */
export function require_setup_group(key: string): void {
  if (status && setup_group_pending(status, key)) throw new Error(`Still getting ready, ${Math.floor(setup_percent(status))}%`);
}

/**
 * Whether the setup still has to install the group `key`: from this page's
 * run once it has reported, before that from `models_setup_status` (asked
 * once per caller).
 */
export function use_setup_group_pending(key: string): boolean {
  const live = use_setup_status();
  const [asked, setAsked] = useState<ModelsSetupStatus | null>(null);
  const known = live !== null;
  useEffect(() => {
    if (known) return;
    let gone = false;
    invoke_command<ModelsSetupStatus>("models_setup_status")
      .then((s) => !gone && s && typeof s === "object" && setAsked(s))
      .catch(() => {});
    return () => {
      gone = true;
    };
  }, [known]);
  return setup_group_pending(live ?? asked, key);
}

export function setup_bytes_text(done: number, total: number): string {
  return `${format_size_mb(done)} of ${format_size_mb(total)}`;
}

export function setup_speed_text(bps: number): string {
  if (bps >= 1_000_000) return `${(bps / 1_000_000).toFixed(1)} MB/s`;
  return `${Math.round(bps / 1_000)} KB/s`;
}

export function setup_phase_text(s: ModelsSetupStatus, page_paused: boolean): string {
  // A run that ended with files it can't install is over, paused or not.
  if (s.phase === "incomplete") return `Couldn't install ${missing_text(s)}`;
  if (page_paused || s.phase === "paused") return "Paused. Resume whenever you like.";
  switch (s.phase) {
    case "checking":
      return "Checking what's already on this computer";
    case "retrying":
      return `Couldn't connect. Trying again in ${s.retryIn ?? 0} s`;
    case "offline":
      return `You're offline. It carries on by itself (checking again in ${s.retryIn ?? 0} s)`;
    case "done":
      return "All set";
    default: {
      const active = first_active(s);
      return active ? `Downloading ${group_label(active.key).toLowerCase()}` : "Downloading";
    }
  }
}

/** Test hook: a fresh page. */
export function reset_setup_for_tests(): void {
  task?.end();
  status = null;
  paused = false;
  started = false;
  screen_asked = false;
  task = null;
  listeners.tell();
}
