// The batch queue: long videos waiting to become reels, kept in local storage
// after every change, and the watched folder. A page that closed in the middle
// of a video finds it waiting again, to start over; so the progress of a
// working video is kept in memory only, and a progress tick writes nothing.

import { useSyncExternalStore } from "react";
import { listener_set } from "../app/stores/listeners";
import type { MediaInfo } from "../app/media";

export const QUEUE_KEY = "kavra.batch.v1";
export const WATCH_KEY = "kavra.batch.watch";

export type BatchStatus = "waiting" | "working" | "done" | "failed";

export interface BatchReel {
  id: string;
  title: string;
  hookScore: number;
}

export interface BatchItem {
  id: string;
  path: string;
  fileName: string;
  durationSec: number;
  status: BatchStatus;
  percent: number;
  stage: string;
  reels: BatchReel[];
  error?: string;
}

export const REELS_PER_VIDEO = [3, 5, 8, 10] as const;

export function batch_item_id(now = Date.now(), random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 4; i++) tail += Math.floor(random() * 36).toString(36);
  return now.toString(36) + tail;
}

/** The stored queue; an item left working is waiting again, and anything unreadable is an empty queue. */
export function read_queue(text: string | null): BatchItem[] {
  let list: unknown;
  try {
    list = JSON.parse(text ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list
    .filter((item): item is BatchItem => !!item && typeof item === "object" && typeof item.path === "string" && typeof item.id === "string")
    .map((item) => ({
      ...item,
      reels: Array.isArray(item.reels) ? item.reels : [],
      ...(item.status === "working" ? { status: "waiting" as const, percent: 0, stage: "" } : {}),
    }));
}

/** The files with sound that are not queued yet (by path), appended as waiting. */
export function with_queued(list: BatchItem[], media: MediaInfo[], make_id: () => string = () => batch_item_id()): BatchItem[] {
  const paths = new Set(list.map((i) => i.path));
  const added: BatchItem[] = [];
  for (const m of media) {
    if (!m.hasAudio || paths.has(m.path)) continue;
    paths.add(m.path);
    added.push({ id: make_id(), path: m.path, fileName: m.fileName, durationSec: m.durationSec, status: "waiting", percent: 0, stage: "", reels: [] });
  }
  return added.length ? [...list, ...added] : list;
}

export function videos(count: number): string {
  return `${count} ${count === 1 ? "video" : "videos"}`;
}

export function finished_text(count: number): string {
  return `Finished ${videos(count)}. Your reels are in Batch reels on Home.`;
}

// ---- the store ----------------------------------------------------------------------------

const listeners = listener_set();
let queue: BatchItem[] | null = null;

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function get_queue(): BatchItem[] {
  if (!queue) queue = read_queue(storage()?.getItem(QUEUE_KEY) ?? null);
  return queue;
}

function change_queue(change: (list: BatchItem[]) => BatchItem[], store: boolean): void {
  const next = change(get_queue());
  if (next === queue) return;
  queue = next;
  try {
    if (store) storage()?.setItem(QUEUE_KEY, JSON.stringify(next));
  } catch {
    // a full storage keeps the queue for this page only
  }
  listeners.tell();
}

export function set_queue(change: (list: BatchItem[]) => BatchItem[]): void {
  change_queue(change, true);
}

const PROGRESS_FIELDS = new Set(["percent", "stage"]);

export function patch_item(id: string, patch: Partial<BatchItem>): void {
  // A reload reads a working video as waiting from the start, so storing its progress would change nothing.
  const progress = Object.keys(patch).every((key) => PROGRESS_FIELDS.has(key));
  const working = get_queue().find((i) => i.id === id)?.status === "working";
  change_queue((list) => list.map((i) => (i.id === id ? { ...i, ...patch } : i)), !(progress && working));
}

export function use_queue(): BatchItem[] {
  return useSyncExternalStore(listeners.subscribe, get_queue, get_queue);
}

export function get_watch_folder(): string {
  return storage()?.getItem(WATCH_KEY) ?? "";
}

export function set_watch_folder(folder: string): void {
  if (folder) storage()?.setItem(WATCH_KEY, folder);
  else storage()?.removeItem(WATCH_KEY);
  listeners.tell();
}

export function use_watch_folder(): string {
  return useSyncExternalStore(listeners.subscribe, get_watch_folder, get_watch_folder);
}

/** Reads the stored queue again (tests). */
export function reload_queue_for_tests(): void {
  queue = null;
}
