// Moving everything after a point on the timeline. A left move is held back so
// that no moved clip lands on a clip that stays on its track (a long clip on
// another track crossing the point, say): ripples keep every track in step and
// never stack two clips.

import { by_start, shift_clip } from "../project/model";
import type { TimelineClip, TimelineTrack } from "../project/types";

const EPS = 1e-6;

export type Mover = (clip: TimelineClip, track: TimelineTrack) => boolean;

/** How far left the moving clips can go before one meets a clip that stays (0 at least). */
export function left_room(tracks: readonly TimelineTrack[], moves: Mover): number {
  let room = Infinity;
  for (const track of tracks) {
    let staying_end = -Infinity;
    // Clips are sorted by start, so the staying clips seen so far are the ones before each mover.
    for (const c of track.clips) {
      if (moves(c, track)) room = Math.min(room, c.start - staying_end);
      else staying_end = Math.max(staying_end, c.end);
    }
  }
  return Math.max(0, room);
}

/** The move actually made: a left move limited by the room it has. */
export function allowed_shift(tracks: readonly TimelineTrack[], d: number, moves: Mover): number {
  if (d >= 0) return d;
  const room = left_room(tracks, moves);
  return room + EPS >= -d ? d : -room;
}

export function shift_where(tracks: TimelineTrack[], d: number, moves: Mover): TimelineTrack[] {
  if (d === 0) return tracks;
  return tracks.map((track) => {
    if (!track.clips.some((c) => moves(c, track))) return track;
    return { ...track, clips: track.clips.map((c) => (moves(c, track) ? shift_clip(c, d) : c)).sort(by_start) };
  });
}

/** Moves every clip starting at or after t on unlocked tracks by d, except the excluded ones. */
export function ripple_shift(tracks: TimelineTrack[], t: number, d: number, excluded: ReadonlySet<string>): TimelineTrack[] {
  if (Math.abs(d) < EPS) return tracks;
  const moves: Mover = (c, track) => !track.locked && c.start >= t - EPS && !excluded.has(c.id);
  return shift_where(tracks, allowed_shift(tracks, d, moves), moves);
}

/** Pairs of clips on one track that overlap by more than a hair, as "trackIndex:id|id" keys. */
function overlaps(tracks: readonly TimelineTrack[]): Set<string> {
  const out = new Set<string>();
  tracks.forEach((track, ti) => {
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
