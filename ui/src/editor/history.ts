// Undo history of whole-document snapshots. Documents are immutable, so a
// snapshot is only a reference; identity with the present is the "nothing
// changed" test. Three kinds of change: a normal step, a step that merges into
// the previous one when it repeats within a second under the same key (slider
// drags, typing), and a live edit that follows a pointer gesture and becomes
// one step when the gesture ends.

import { get_settings, update_settings } from "../app/stores/settings";
import type { ProjectDocument, TimelineClip, TrackKind } from "../project/types";

export const HISTORY_LIMIT = 200;

// The time-saved ledger: minutes credited to the document a one-tap edit produced.
const credits = new WeakMap<ProjectDocument, number>();

/** Hands a step's credit on to the document that takes its place in the history. */
function carry_credit(from: ProjectDocument, to: ProjectDocument): void {
  const minutes = credits.get(from);
  if (minutes && !credits.has(to)) credits.set(to, minutes);
}
export const MERGE_WINDOW_MS = 1000;

export interface HistoryState {
  past: readonly ProjectDocument[];
  present: ProjectDocument;
  future: readonly ProjectDocument[];
  base: ProjectDocument | null;
  mergeKey: string | null;
  mergeAt: number;
}

export type DocumentChange = ProjectDocument | ((present: ProjectDocument) => ProjectDocument);

function push_past(past: readonly ProjectDocument[], doc: ProjectDocument): ProjectDocument[] {
  const next = [...past, doc];
  return next.length > HISTORY_LIMIT ? next.slice(next.length - HISTORY_LIMIT) : next;
}

export function initial_history(doc: ProjectDocument): HistoryState {
  return { past: [], present: doc, future: [], base: null, mergeKey: null, mergeAt: 0 };
}

export function history_set(s: HistoryState, value: DocumentChange, key: string | undefined, now: number): HistoryState {
  const next = typeof value === "function" ? value(s.present) : value;
  if (next === s.present) return s;
  if (key !== undefined && key === s.mergeKey && now - s.mergeAt < MERGE_WINDOW_MS && s.past.length > 0) {
    // The merged step replaces the present, so it carries the present's credit.
    carry_credit(s.present, next);
    return { ...s, present: next, future: [], base: null, mergeAt: now };
  }
  return { past: push_past(s.past, s.present), present: next, future: [], base: null, mergeKey: key ?? null, mergeAt: now };
}

export function history_replace(s: HistoryState, value: DocumentChange): HistoryState {
  const next = typeof value === "function" ? value(s.present) : value;
  return { ...s, present: next, base: s.base ?? s.present };
}

export function history_commit(s: HistoryState): HistoryState {
  if (!s.base) return s;
  if (s.base === s.present) return { ...s, base: null };
  return { ...s, past: push_past(s.past, s.base), future: [], base: null, mergeKey: null };
}

export function history_revert(s: HistoryState): HistoryState {
  return s.base ? { ...s, present: s.base, base: null } : s;
}

export function history_undo(s: HistoryState): HistoryState {
  if (s.past.length === 0) return s;
  // Undo in the middle of a live edit sends the edited document to the redo
  // list in place of the step it started from, so that step's credit goes with it.
  if (s.base && s.base !== s.present) carry_credit(s.base, s.present);
  return {
    ...s,
    past: s.past.slice(0, -1),
    present: s.past[s.past.length - 1],
    future: [s.present, ...s.future],
    base: null,
    mergeKey: null,
  };
}

export function history_redo(s: HistoryState): HistoryState {
  if (s.future.length === 0) return s;
  return { ...s, past: push_past(s.past, s.present), present: s.future[0], future: s.future.slice(1), base: null, mergeKey: null };
}

/**
 * The history object the editor owns; `snapshot` and `subscribe` suit
 * useSyncExternalStore. With a ledger (the editor passes `book_time_saved`),
 * the history keeps the time-saved totals in step with the steps: arriving at
 * a credited document by a step or a redo books its minutes, leaving it by an
 * undo takes them back, each exactly once.
 */
export class EditHistory {
  private s: HistoryState;
  private readonly listeners = new Set<() => void>();

  constructor(
    doc: ProjectDocument,
    private readonly now: () => number = Date.now,
    private readonly ledger: (minutes: number) => void = () => {},
  ) {
    this.s = initial_history(doc);
  }

  private book(minutes: number): void {
    if (minutes) this.ledger(minutes);
  }

  private update(next: HistoryState): void {
    if (next === this.s) return;
    this.s = next;
    for (const listener of [...this.listeners]) listener();
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): HistoryState => this.s;

  get present(): ProjectDocument {
    return this.s.present;
  }
  get canUndo(): boolean {
    return this.s.past.length > 0;
  }
  get canRedo(): boolean {
    return this.s.future.length > 0;
  }
  get redoTarget(): ProjectDocument | undefined {
    return this.s.future[0];
  }

  set(value: DocumentChange, key?: string): void {
    const before = this.s;
    const next = history_set(before, value, key, this.now());
    this.update(next);
    if (next.present === before.present) return;
    // A merge carries the replaced step's credit over, so only new credit counts.
    const merged = next.past === before.past;
    this.book(time_saved_credit(next.present) - (merged ? time_saved_credit(before.present) : 0));
  }

  /**
   * One step whose document earned `minutes` of time saved (a one-tap edit).
   * Nothing is booked when the document is the present one (no step).
   */
  set_credited(doc: ProjectDocument, minutes: number): void {
    if (doc === this.s.present) return;
    record_time_saved(doc, minutes);
    this.set(doc);
  }

  replace(value: DocumentChange): void {
    this.update(history_replace(this.s, value));
  }
  /** Puts a document in place of the present without a step of its own (a save's new path and time). */
  adopt(doc: ProjectDocument): void {
    this.update({ ...this.s, present: doc });
  }
  commit(): void {
    this.update(history_commit(this.s));
  }
  revert(): void {
    this.update(history_revert(this.s));
  }
  undo(): void {
    const leaving = this.s.present;
    this.update(history_undo(this.s));
    if (this.s.present !== leaving) this.book(-time_saved_credit(leaving));
  }
  redo(): void {
    const leaving = this.s.present;
    this.update(history_redo(this.s));
    if (this.s.present !== leaving) this.book(time_saved_credit(this.s.present));
  }

  /** Moves to a step of `entries` (chronological index), one undo or redo at a time. */
  go_to(index: number, step: { undo: () => void; redo: () => void } = this): void {
    let at = this.s.past.length;
    while (at > index && this.canUndo) {
      step.undo();
      at--;
    }
    while (at < index && this.canRedo) {
      step.redo();
      at++;
    }
  }
}

// ---- step descriptions ------------------------------------------------------------

const NOUNS: Record<TrackKind, [string, string]> = {
  video: ["clip", "clips"],
  audio: ["sound clip", "sound clips"],
  music: ["music clip", "music clips"],
  text: ["text", "texts"],
  captions: ["caption", "captions"],
};

function count_phrase(n: number, kind: TrackKind): string {
  const [one, many] = NOUNS[kind] ?? NOUNS.video;
  return n === 1 ? `a ${one}` : `${n} ${many}`;
}

function clip_index(doc: ProjectDocument): Map<string, { clip: TimelineClip; kind: TrackKind }> {
  const out = new Map<string, { clip: TimelineClip; kind: TrackKind }>();
  for (const track of doc.tracks) for (const clip of track.clips) out.set(clip.id, { clip, kind: track.kind });
  return out;
}

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

function track_record(track: ProjectDocument["tracks"][number]): Record<string, unknown> {
  const { clips: _clips, ...rest } = track;
  return rest;
}

/** What changed from one snapshot to the next, in the History panel's words. */
export function describe_step(before: ProjectDocument, after: ProjectDocument): string {
  if (before.name !== after.name) return "Renamed the project";
  if (before.aspect !== after.aspect) return `Changed the shape to ${after.aspect}`;
  if (before.tracks.length !== after.tracks.length) {
    return after.tracks.length > before.tracks.length ? "Added a track" : "Deleted a track";
  }
  const a = clip_index(before);
  const b = clip_index(after);
  const added = [...b.entries()].filter(([id]) => !a.has(id)).map(([, v]) => v);
  const gone = [...a.entries()].filter(([id]) => !b.has(id)).map(([, v]) => v);
  if (added.some((c) => c.kind === "captions") && gone.every((c) => c.kind === "captions")) {
    return gone.length ? "Changed the captions" : "Added captions";
  }
  if (added.length && gone.length) return added.length > gone.length ? "Split a clip" : "Edited clips";
  if (added.length) return `Added ${count_phrase(added.length, added[0].kind)}`;
  if (gone.length) return `Deleted ${count_phrase(gone.length, gone[0].kind)}`;
  const changed: { old: TimelineClip; now: TimelineClip; kind: TrackKind }[] = [];
  for (const [id, now] of b) {
    const old = a.get(id)!.clip;
    if (old !== now.clip && !same(old, now.clip)) changed.push({ old, now: now.clip, kind: now.kind });
  }
  if (changed.length) {
    const n = changed.length;
    const kind = changed[0].kind;
    const length = (c: TimelineClip) => c.end - c.start;
    if (changed.every((c) => Math.abs(length(c.old) - length(c.now)) < 1e-6 && Math.abs(c.old.start - c.now.start) >= 1e-6)) {
      return `Moved ${count_phrase(n, kind)}`;
    }
    if (changed.some((c) => c.old.start !== c.now.start || c.old.end !== c.now.end)) return `Trimmed ${count_phrase(n, kind)}`;
    if (changed.some((c) => !same(c.old.volume, c.now.volume) || !same(c.old.volumeKeys, c.now.volumeKeys))) return "Changed the volume";
    if (changed.some((c) => !same(c.old.cropPath, c.now.cropPath))) return "Changed the framing";
    if (changed.some((c) => c.old.label !== c.now.label || c.old.text !== c.now.text)) return "Changed the text";
    return `Changed ${count_phrase(n, kind)}`;
  }
  if (before.tracks.some((t, i) => !same(track_record(t), track_record(after.tracks[i])))) return "Changed a track";
  if (!same(before.look, after.look)) return "Changed the look";
  if (before.captionStyle !== after.captionStyle || before.captionFont !== after.captionFont || before.captionBox !== after.captionBox) {
    return "Changed the caption style";
  }
  return "Edit";
}

export interface HistoryEntry {
  document: ProjectDocument;
  description: string;
  status: "done" | "now" | "undone";
}

/** Every snapshot, oldest first, described against the one before it. */
export function history_entries(s: HistoryState): HistoryEntry[] {
  const docs = [...s.past, s.present, ...s.future];
  return docs.map((document, i) => ({
    document,
    description: i === 0 ? "Opened the project" : describe_step(docs[i - 1], document),
    status: i < s.past.length ? "done" : i === s.past.length ? "now" : "undone",
  }));
}

// ---- time saved ledger ---------------------------------------------------------

/** Remembers minutes saved by a one-tap edit against the document it produced. */
export function record_time_saved(doc: ProjectDocument, minutes: number): void {
  if (minutes > 0) credits.set(doc, minutes);
}

export function time_saved_credit(doc: ProjectDocument): number {
  return credits.get(doc) ?? 0;
}

/** Adds minutes (negative: takes them back) to the time saved kept in the settings. */
export function book_time_saved(minutes: number, now: Date = new Date()): void {
  if (minutes) update_settings({ timeSaved: add_time_saved(get_settings().timeSaved, minutes, now) });
}

export interface TimeSaved {
  lifetime: number;
  day: string;
  today: number;
}

export function local_day(date: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

/** Adds (or, negative, takes back) minutes; the day's total restarts on a new day. */
export function add_time_saved(totals: TimeSaved | undefined, minutes: number, now: Date = new Date()): TimeSaved {
  const day = local_day(now);
  const today = totals && totals.day === day ? totals.today : 0;
  return {
    lifetime: Math.max(0, (totals?.lifetime ?? 0) + minutes),
    day,
    today: Math.max(0, today + minutes),
  };
}

export function time_saved_text(minutes: number): string {
  const m = Math.round(minutes);
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  return m % 60 ? `${h} h ${m % 60} min` : `${h} h`;
}
