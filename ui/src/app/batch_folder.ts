// Batch mode's reels kept together: the ids of the projects a batch run made
// (in local storage, so they stay apart from the user's own episodes on Home
// after a restart and after their video leaves the queue), and the page-wide
// flag that shows them as Home's "Batch reels" folder.

import { useSyncExternalStore } from "react";
import { listener_set } from "./stores/listeners";

export const BATCH_REELS_KEY = "kavra.batch.reels";

const listeners = listener_set();
let folder_open = false;
let cached: { text: string | null; ids: ReadonlySet<string> } | null = null;

function stored_text(): string | null {
  try {
    return localStorage.getItem(BATCH_REELS_KEY);
  } catch {
    return null;
  }
}

/** The ids of the projects batch mode made; an unreadable value is none. */
export function batch_reel_ids(): ReadonlySet<string> {
  const text = stored_text();
  if (cached && cached.text === text) return cached.ids;
  let list: unknown = [];
  try {
    list = JSON.parse(text ?? "[]");
  } catch {
    list = [];
  }
  const ids = new Set(Array.isArray(list) ? list.filter((id): id is string => typeof id === "string") : []);
  cached = { text, ids };
  return ids;
}

export function remember_batch_reels(ids: readonly string[]): void {
  const all = new Set(batch_reel_ids());
  for (const id of ids) all.add(id);
  try {
    localStorage.setItem(BATCH_REELS_KEY, JSON.stringify([...all]));
  } catch {
    // Without storage the reels still open from Home; they just mix with the episodes.
  }
  listeners.tell();
}

export function use_batch_reel_ids(): ReadonlySet<string> {
  return useSyncExternalStore(listeners.subscribe, batch_reel_ids, batch_reel_ids);
}

export function set_batch_folder_open(open: boolean): void {
  if (folder_open === open) return;
  folder_open = open;
  listeners.tell();
}

export function use_batch_folder_open(): boolean {
  return useSyncExternalStore(listeners.subscribe, () => folder_open, () => folder_open);
}
