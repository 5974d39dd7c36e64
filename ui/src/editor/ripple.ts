// Moving everything after a point on the timeline. A left move never lands a
// moved clip on a clip that stays on its track (a long clip on another track
// crossing the point, say): each track closes up as far as it can, tracks that
// share linked clips move together so links stay in line, and the text track,
// where titles and stickers layer, always follows in full. What a track could
// not close is remembered against the resulting document, so the editor can
// say that part of a gap stays open.

import { by_start, shift_clip } from "../project/model";
import type { ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";

const EPS = 1e-6;

export type Mover = (clip: TimelineClip, track: TimelineTrack) => boolean;

/** The editor's toast when a ripple had to leave part of a gap open. */
export const RIPPLE_SHORT_MESSAGE = "Part of the gap stays open: closing it all would run clips into others.";

/** Texts layer over one another on their track; every other track keeps its clips apart. */
export function layers(track: TimelineTrack): boolean {
  return track.kind === "text";
}

/** How far left the moving clips of one track can go before one meets a clip that stays (0 at least). */
function track_room(track: TimelineTrack, moves: Mover): number {
  if (layers(track)) return Infinity;
  let room = Infinity;
  let staying_end = -Infinity;
  // Clips are sorted by start, so the staying clips seen so far are the ones before each mover.
  for (const c of track.clips) {
    if (moves(c, track)) room = Math.min(room, c.start - staying_end);
    else staying_end = Math.max(staying_end, c.end);
  }
  return Math.max(0, room);
}

/** How far left every moving clip can go at once (the least room of any track). */
export function left_room(tracks: readonly TimelineTrack[], moves: Mover): number {
  let room = Infinity;
  for (const track of tracks) if (track.clips.some((c) => moves(c, track))) room = Math.min(room, track_room(track, moves));
  return room;
}

/** The move made when every track must move alike: a left move limited by the room it has. */
export function allowed_shift(tracks: readonly TimelineTrack[], d: number, moves: Mover): number {
  if (d >= 0) return d;
  const room = left_room(tracks, moves);
  return room + EPS >= -d ? d : -room;
}

/** Every moving clip shifted by one amount d. */
export function shift_where(tracks: TimelineTrack[], d: number, moves: Mover): TimelineTrack[] {
  if (d === 0) return tracks;
  return shift_each(tracks, () => d, moves);
}

function shift_each(tracks: TimelineTrack[], amount: (index: number) => number, moves: Mover): TimelineTrack[] {
  return tracks.map((track, i) => {
    const d = amount(i);
    if (d === 0 || !track.clips.some((c) => moves(c, track))) return track;
    return { ...track, clips: track.clips.map((c) => (moves(c, track) ? shift_clip(c, d) : c)).sort(by_start) };
  });
}

export interface Ripple {
  tracks: TimelineTrack[];
  /** The most any track fell short of the move asked for, in seconds (0 when all of it was made). */
  short: number;
}

/**
 * Moves the moving clips by d. A right move is made in full. A left move is
 * made per track as far as the track has room; tracks holding moving clips of
 * one linked group go by the least room among them.
 */
export function ripple_where(tracks: TimelineTrack[], d: number, moves: Mover): Ripple {
  if (d >= 0) return { tracks: shift_where(tracks, d, moves), short: 0 };
  const room = tracks.map((track) => (track.clips.some((c) => moves(c, track)) ? track_room(track, moves) : Infinity));
  // Tracks joined by a link share one room: the smallest of theirs.
  const parent = tracks.map((_, i) => i);
  const root = (i: number): number => (parent[i] === i ? i : (parent[i] = root(parent[i])));
  const link_track = new Map<string, number>();
  tracks.forEach((track, i) => {
    for (const c of track.clips) {
      if (!c.linkId || !moves(c, track)) continue;
      const other = link_track.get(c.linkId);
      if (other === undefined) link_track.set(c.linkId, i);
      else parent[root(i)] = root(other);
    }
  });
  const shared = new Map<number, number>();
  room.forEach((r, i) => shared.set(root(i), Math.min(shared.get(root(i)) ?? Infinity, r)));
  let short = 0;
  const amount = room.map((_, i) => {
    const r = shared.get(root(i)) ?? Infinity;
    if (r + EPS >= -d) return d;
    short = Math.max(short, -d - r);
    return -r;
  });
  return { tracks: shift_each(tracks, (i) => amount[i], moves), short };
}

/** Moves every clip starting at or after t on unlocked tracks by d, except the excluded ones (see ripple_from). */
export function ripple_shift(tracks: TimelineTrack[], t: number, d: number, excluded: ReadonlySet<string>): TimelineTrack[] {
  return ripple_from(tracks, t, d, excluded).tracks;
}

/**
 * Moves every clip starting at or after t on unlocked tracks by d, except the
 * excluded ones, telling how much of a left move some track could not make.
 */
export function ripple_from(tracks: TimelineTrack[], t: number, d: number, excluded: ReadonlySet<string>): Ripple {
  if (Math.abs(d) < EPS) return { tracks, short: 0 };
  const moves: Mover = (c, track) => !track.locked && c.start >= t - EPS && !excluded.has(c.id);
  return ripple_where(tracks, d, moves);
}

const shortfalls = new WeakMap<ProjectDocument, number>();

/** Remembers that the ripple which made this document left `short` seconds of a gap open. */
export function note_shortfall(doc: ProjectDocument, short: number): ProjectDocument {
  if (short > EPS) shortfalls.set(doc, short);
  return doc;
}

/**
 * How many seconds of a gap the edit that made this document could not close
 * on some track (0 when it closed everything, or the document came from
 * elsewhere). The editor shows RIPPLE_SHORT_MESSAGE when this is above 0.
 */
export function ripple_shortfall(doc: ProjectDocument): number {
  return shortfalls.get(doc) ?? 0;
}

/** Pairs of clips on one track that overlap by more than a hair, as "trackIndex:id|id" keys. */
function overlaps(tracks: readonly TimelineTrack[]): Set<string> {
  const out = new Set<string>();
  tracks.forEach((track, ti) => {
    if (layers(track)) return;
    let last: TimelineClip | undefined;
    for (const c of track.clips) {
      if (last && c.start < last.end - 1e-9) out.add(`${ti}:${last.id}|${c.id}`);
      if (!last || c.end > last.end) last = c;
    }
  });
  return out;
}

function adds_overlap(before: Set<string>, after: readonly TimelineTrack[]): boolean {
  for (const pair of overlaps(after)) if (!before.has(pair)) return true;
  return false;
}

/**
 * Builds the edit for an amount x and, when that would stack clips that were
 * apart (clips of one linked group that do not line up, say), the largest part
 * of x that does not. `build(0)` must change no spans.
 */
export function fit_change(x: number, build: (x: number) => TimelineTrack[], before: readonly TimelineTrack[]): TimelineTrack[] {
  const full = build(x);
  const existing = overlaps(before);
  if (!adds_overlap(existing, full)) return full;
  let safe = 0;
  let unsafe = 1;
  for (let i = 0; i < 48; i++) {
    const mid = (safe + unsafe) / 2;
    if (adds_overlap(existing, build(x * mid))) unsafe = mid;
    else safe = mid;
  }
  return build(x * safe);
}
