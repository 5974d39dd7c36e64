// Values and running work kept for as long as the page lives, keyed by text
// ("feature:id[:facet]"), so a screen that is closed and opened again finds them.

import { useCallback, useSyncExternalStore } from "react";
import { listener_set } from "./listeners";

const values = new Map<string, unknown>();
const running = new Map<string, Promise<unknown>>();
const { subscribe, tell } = listener_set();

export function get_keyed_value<T>(key: string, fallback: T): T {
  return values.has(key) ? (values.get(key) as T) : fallback;
}

export function set_keyed_value<T>(key: string, fallback: T, value: T | ((current: T) => T)): void {
  const current = get_keyed_value(key, fallback);
  const next = typeof value === "function" ? (value as (current: T) => T)(current) : value;
  if (Object.is(next, current)) return;
  values.set(key, next);
  tell();
}

export function use_keyed_value<T>(key: string, fallback: T): [T, (value: T | ((current: T) => T)) => void] {
  const value = useSyncExternalStore(
    subscribe,
    () => get_keyed_value(key, fallback),
    () => get_keyed_value(key, fallback),
  );
  const set = useCallback((next: T | ((current: T) => T)) => set_keyed_value(key, fallback, next), [key, fallback]);
  return [value, set];
}

/** One piece of work per key: a second caller gets the promise already running. */
export function run_once<T>(key: string, work: () => Promise<T>): Promise<T> {
  const existing = running.get(key);
  if (existing) return existing as Promise<T>;
  const promise = (async () => work())();
  running.set(key, promise);
  tell();
  const settle = () => {
    if (running.get(key) === promise) {
      running.delete(key);
      tell();
    }
  };
  promise.then(settle, settle);
  return promise;
}

export function is_keyed_running(key: string): boolean {
  return running.has(key);
}

export function use_keyed_running(key: string): boolean {
  return useSyncExternalStore(
    subscribe,
    () => running.has(key),
    () => running.has(key),
  );
}

export interface OneTapFix<C extends { project: unknown }, R> {
  run: (context: C) => Promise<R> | R;
  worthIt?: (project: C["project"]) => boolean;
}

export async function run_fix<C extends { project: unknown }, R>(
  fix: OneTapFix<C, R>,
  context: C,
  stillWanted: () => boolean,
): Promise<R | undefined> {
  if (fix.worthIt && !fix.worthIt(context.project)) return undefined;
  if (!stillWanted()) return undefined;
  return fix.run(context);
}
