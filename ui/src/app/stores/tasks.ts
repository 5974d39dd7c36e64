// The list of work running in the background. Every change replaces the list
// (and a changed entry) with a new object so subscribers can compare by identity.

import { useSyncExternalStore } from "react";
import { listen_event, type Unlisten } from "../bridge";
import { listener_set } from "./listeners";

export interface TaskEntry {
  id: number;
  label: string;
  cancel?: () => void;
  startedAt: number;
  updatedAt: number;
  percent?: number;
  step?: string;
  etaSec?: number;
}

export interface TaskUpdate {
  percent?: number | null;
  step?: string | null;
  etaSec?: number | null;
}

export interface TaskHandle {
  update(update: TaskUpdate): void;
  end(): void;
}

let tasks: readonly TaskEntry[] = [];
let next_task_id = 1;
const listeners = listener_set();

function publish(next: readonly TaskEntry[]): void {
  tasks = next;
  listeners.tell();
}

export function get_tasks(): readonly TaskEntry[] {
  return tasks;
}

export const subscribe_tasks = listeners.subscribe;

/** Seconds left on a straight line through the start, or nothing while too early to tell. */
export function estimate_eta(percent: number | undefined, elapsedMs: number): number | undefined {
  if (percent === undefined || percent === null || !Number.isFinite(percent)) return undefined;
  if (percent < 5 || percent >= 100 || elapsedMs < 3000) return undefined;
  return ((elapsedMs / percent) * (100 - percent)) / 1000;
}

export function eta_text(seconds: number | undefined): string | undefined {
  if (seconds === undefined || seconds === null || !Number.isFinite(seconds)) return undefined;
  if (seconds < 60) return "Less than a minute left";
  const minutes = Math.floor(seconds / 60 + 0.5);
  return minutes === 1 ? "About 1 minute left" : `About ${minutes} minutes left`;
}

export function start_task(label: string, cancel?: () => void): TaskHandle {
  const id = next_task_id++;
  const now = Date.now();
  const entry: TaskEntry = { id, label, startedAt: now, updatedAt: now };
  if (cancel) entry.cancel = cancel;
  publish([...tasks, entry]);
  return {
    update({ percent, step, etaSec }: TaskUpdate) {
      const index = tasks.findIndex((task) => task.id === id);
      if (index < 0) return;
      const current = tasks[index];
      const next: TaskEntry = { ...current, updatedAt: Date.now() };
      if (percent !== undefined && percent !== null) next.percent = percent;
      if (step !== undefined && step !== null) next.step = step;
      const eta =
        etaSec !== undefined && etaSec !== null ? etaSec : estimate_eta(next.percent, next.updatedAt - next.startedAt);
      if (eta === undefined) delete next.etaSec;
      else next.etaSec = eta;
      const list = tasks.slice();
      list[index] = next;
      publish(list);
    },
    end() {
      if (!tasks.some((task) => task.id === id)) return;
      publish(tasks.filter((task) => task.id !== id));
    },
  };
}

export async function run_task<T>(
  label: string,
  work: (handle: TaskHandle) => Promise<T>,
  cancel?: () => void,
): Promise<T> {
  const handle = start_task(label, cancel);
  try {
    return await work(handle);
  } finally {
    handle.end();
  }
}

/** Runs a call that reports progress on a topic while it runs; listens exactly as long as the call. */
export function run_task_with_progress<T, P = unknown>(
  label: string,
  topic: string,
  mapping: (payload: P) => { percent?: number; step?: string } | null | undefined,
  call: () => Promise<T>,
): Promise<T> {
  return run_task(label, async (handle) => {
    const unlisten: Unlisten = await listen_event<P>(topic, (event) => {
      const mapped = mapping(event.payload);
      if (mapped) handle.update({ percent: mapped.percent, step: mapped.step });
    });
    try {
      return await call();
    } finally {
      unlisten().catch(() => {});
    }
  });
}

export function use_tasks(): readonly TaskEntry[] {
  return useSyncExternalStore(subscribe_tasks, get_tasks, get_tasks);
}
