// Timeline edit operations. Each takes a document and returns a document:
// the very same object when it finds nothing to act on (no such clip, no
// eligible clip, a change under 1e-6 s), a new one once it acts, even when
// clamping leaves the values as they were. Callers compare identity to decide
// whether anything happened. Nothing here touches files or throws.

import { find_clip, linked_group, linked_groups } from "../project/document";
import { make_id, piece_prefix } from "../project/ids";
import {
  MIN_CLIP_LENGTH,
  by_start,
  can_split_at,
  is_media_clip,
  replace_clips,
  shift_clip,
  with_tracks,
} from "../project/model";
import type { ProjectDocument, TimelineClip, TimelineTrack, TrackKind } from "../project/types";
import { media_length } from "../project/ramp_math";
import { MAX_SPEED, MIN_SPEED, clamp_speed, cut_clip, effective_speed, split_with_ramps } from "./ramps";

export { media_length };
import { fit_change, note_shortfall, ripple_from } from "./ripple";

export { RIPPLE_SHORT_MESSAGE, ripple_shortfall } from "./ripple";

const EPS = 1e-6;
const TOUCH = 0.001;

export type Edge = "start" | "end";
export type Direction = "prev" | "next";

// ---- clip bounds --------------------------------------------------------------

/** The latest end a media clip can reach before its material runs out (none for other clips). */
export function latest_end(clip: TimelineClip): number {
  if (!is_media_clip(clip)) return Infinity;
  return clip.start + (media_length(clip) - (clip.inPoint ?? 0)) / effective_speed(clip);
}

/** The earliest start a media clip can reach before its material begins. */
export function earliest_start(clip: TimelineClip): number {
  if (!is_media_clip(clip)) return -Infinity;
  return clip.start - (clip.inPoint ?? 0) / effective_speed(clip);
}

function clamp(v: number, lo: number, hi: number): number {
  // The lower bound wins when the two cross, so no clip drops under its minimum length.
  return Math.max(lo, Math.min(hi, v));
}

export function is_targeted(track: TimelineTrack): boolean {
  return !track.locked && !track.untargeted;
}

interface Member {
  clip: TimelineClip;
  track: number;
}

/** The clips of a linked group with the index of the track holding each. */
function members(doc: ProjectDocument, ids: ReadonlySet<string>): Member[] {
  const out: Member[] = [];
  doc.tracks.forEach((track, ti) => {
    for (const c of track.clips) if (ids.has(c.id)) out.push({ clip: c, track: ti });
  });
  return out;
}

/** The clip with its start moved to s, its in-point following and words that end by then dropped. */
function with_start(clip: TimelineClip, s: number): TimelineClip {
  const out: TimelineClip = { ...clip, start: s };
  if (is_media_clip(clip)) out.inPoint = (clip.inPoint ?? 0) + (s - clip.start) * effective_speed(clip);
  if (clip.words) out.words = clip.words.filter((w) => w.end > s);
  return out;
}

function apply_changes(tracks: TimelineTrack[], changes: ReadonlyMap<string, TimelineClip>): TimelineTrack[] {
  return tracks.map((track) => {
    if (!track.clips.some((c) => changes.has(c.id))) return track;
    return { ...track, clips: track.clips.map((c) => changes.get(c.id) ?? c).sort(by_start) };
  });
}

/**
 * The nearest edges around a clip on its track, other than those of the ignored
 * clips: the earliest start from its end on (ceiling) and the latest end up to
 * its start (floor, at least 0).
 */
function room_around(doc: ProjectDocument, { clip, track }: Member, ignored: ReadonlySet<string>): { floor: number; ceiling: number } {
  let ceiling = Infinity;
  let floor = 0;
  for (const c of doc.tracks[track].clips) {
    if (c === clip || ignored.has(c.id)) continue;
    if (c.start >= clip.end - TOUCH) ceiling = Math.min(ceiling, c.start);
    if (c.end <= clip.start + TOUCH) floor = Math.max(floor, c.end);
  }
  return { floor, ceiling };
}

// ---- trims ----------------------------------------------------------------------

// Edges of a linked group move by one common amount, so clips that line up
// end up at the same time and a partner that sits a little off (its track was
// locked during a ripple) keeps its offset instead of being dragged across its
// neighbours. A request whose limits cross (a clip already shorter than the
// minimum and boxed in) is ignored.

export function trim_edge(doc: ProjectDocument, id: string, edge: Edge, time: number): ProjectDocument {
  const p = find_clip(doc, id)?.clip;
  if (!p || Math.abs(time - p[edge]) < EPS) return doc;
  const ids = linked_group(doc, id);
  const group = members(doc, ids);
  let lo = -Infinity;
  let hi = Infinity;
  for (const member of group) {
    const c = member.clip;
    // A trim stops at the next clip on the track rather than running over it.
    const { floor, ceiling } = room_around(doc, member, new Set());
    if (edge === "end") {
      lo = Math.max(lo, c.start + MIN_CLIP_LENGTH - c.end);
      hi = Math.min(hi, latest_end(c) - c.end, ceiling - c.end);
    } else {
      lo = Math.max(lo, floor - c.start, earliest_start(c) - c.start);
      hi = Math.min(hi, c.end - MIN_CLIP_LENGTH - c.start);
    }
  }
  if (lo > hi + EPS) return doc;
  const d = clamp(time - p[edge], lo, hi);
  const changes = new Map<string, TimelineClip>();
  for (const { clip: c } of group) changes.set(c.id, edge === "end" ? { ...c, end: c.end + d } : with_start(c, c.start + d));
  return with_tracks(doc, apply_changes(doc.tracks, changes));
}

export function ripple_trim(doc: ProjectDocument, id: string, edge: Edge, time: number): ProjectDocument {
  const p = find_clip(doc, id)?.clip;
  if (!p || Math.abs(time - p[edge]) < EPS) return doc;
  const ids = linked_group(doc, id);
  const group = members(doc, ids).map((m) => m.clip);
  const old_end = p.end;
  if (edge === "end") {
    const lo = Math.max(...group.map((c) => c.start + MIN_CLIP_LENGTH - c.end));
    const hi = Math.min(...group.map((c) => latest_end(c) - c.end));
    // A clip already shorter than the minimum (a very short file) can't be rippled without running past its material.
    if (lo > hi + EPS) return doc;
    const d = clamp(time - p.end, lo, hi);
    let short = 0;
    const build = (x: number) => {
      const changes = new Map<string, TimelineClip>();
      for (const c of group) changes.set(c.id, { ...c, end: c.end + x });
      const ripple = ripple_from(apply_changes(doc.tracks, changes), old_end, x, ids);
      short = ripple.short;
      return ripple.tracks;
    };
    const tracks = fit_change(d, build, doc.tracks);
    return note_shortfall(with_tracks(doc, tracks), short);
  }
  const media = group.filter(is_media_clip);
  const lo = media.length ? Math.max(...media.map((c) => -(c.inPoint ?? 0) / effective_speed(c))) : -Infinity;
  const hi = Math.min(...group.map((c) => c.end - c.start - MIN_CLIP_LENGTH));
  if (lo > hi + EPS) return doc;
  const cut = clamp(time - p.start, lo, hi);
  let short = 0;
  const build = (x: number) => {
    const changes = new Map<string, TimelineClip>();
    for (const c of group) {
      const out: TimelineClip = { ...c, end: c.end - x };
      if (is_media_clip(c)) out.inPoint = (c.inPoint ?? 0) + x * effective_speed(c);
      if (c.words) {
        out.words = c.words
          .filter((w) => w.end > c.start + x)
          .map((w) => ({ ...w, start: Math.max(c.start, w.start - x), end: w.end - x }));
      }
      changes.set(c.id, out);
    }
    const ripple = ripple_from(apply_changes(doc.tracks, changes), old_end, -x, ids);
    short = ripple.short;
    return ripple.tracks;
  };
  const tracks = fit_change(cut, build, doc.tracks);
  return note_shortfall(with_tracks(doc, tracks), short);
}

/** The clip on the same track whose opposite edge touches this clip's edge. */
function touching(track: TimelineTrack, clip: TimelineClip, edge: Edge, skip?: ReadonlySet<string>): TimelineClip | undefined {
  const other = (c: TimelineClip) => c !== clip && !skip?.has(c.id);
  return edge === "end"
    ? track.clips.find((c) => other(c) && Math.abs(c.start - clip.end) < TOUCH)
    : track.clips.find((c) => other(c) && Math.abs(c.end - clip.start) < TOUCH);
}

export function roll_edit(doc: ProjectDocument, id: string, edge: Edge, time: number): ProjectDocument {
  const at = find_clip(doc, id);
  if (!at || Math.abs(time - at.clip[edge]) < EPS) return doc;
  const neighbour = touching(doc.tracks[at.track_index], at.clip, edge);
  if (!neighbour) return trim_edge(doc, id, edge, time);
  const [left, right] = edge === "end" ? [at.clip, neighbour] : [neighbour, at.clip];
  const l_ids = linked_group(doc, left.id);
  const r_ids = linked_group(doc, right.id);
  const l = members(doc, l_ids);
  const r = members(doc, r_ids);
  let lo = -Infinity;
  let hi = Infinity;
  for (const member of l) {
    const c = member.clip;
    lo = Math.max(lo, c.start + MIN_CLIP_LENGTH - c.end);
    hi = Math.min(hi, latest_end(c) - c.end, room_around(doc, member, r_ids).ceiling - c.end);
  }
  for (const member of r) {
    const c = member.clip;
    lo = Math.max(lo, earliest_start(c) - c.start, room_around(doc, member, l_ids).floor - c.start);
    hi = Math.min(hi, c.end - MIN_CLIP_LENGTH - c.start);
  }
  if (lo > hi + EPS) return doc;
  const d = clamp(time - left.end, lo, hi);
  const changes = new Map<string, TimelineClip>();
  for (const { clip: c } of l) changes.set(c.id, { ...c, end: c.end + d });
  for (const { clip: c } of r) {
    const base = changes.get(c.id) ?? c;
    changes.set(c.id, with_start(base, c.start + d));
  }
  return with_tracks(doc, apply_changes(doc.tracks, changes));
}

export function slip_clip(doc: ProjectDocument, id: string, delta: number): ProjectDocument {
  if (Math.abs(delta) < EPS) return doc;
  const group = members(doc, linked_group(doc, id)).map((m) => m.clip).filter(is_media_clip);
  if (group.length === 0) return doc;
  const changes = new Map<string, TimelineClip>();
  for (const c of group) {
    const speed = effective_speed(c);
    const span = (c.end - c.start) * speed;
    const max = Math.max(0, media_length(c) - span);
    changes.set(c.id, { ...c, inPoint: clamp((c.inPoint ?? 0) - delta * speed, 0, max) });
  }
  return with_tracks(doc, apply_changes(doc.tracks, changes));
}

export function slide_clip(doc: ProjectDocument, id: string, delta: number): ProjectDocument {
  const group = members(doc, linked_group(doc, id));
  if (group.length === 0) return doc;
  let lo = -Infinity;
  let hi = Infinity;
  const ids = new Set(group.map((m) => m.clip.id));
  const sides = group.map((member) => {
    const { clip, track } = member;
    // A neighbour from the group itself moves along; it is not trimmed.
    const left = touching(doc.tracks[track], clip, "start", ids);
    const right = touching(doc.tracks[track], clip, "end", ids);
    // Across a gap there is no neighbour to trim: the clip stops at the next one instead of sliding over it.
    const { floor, ceiling } = room_around(doc, member, ids);
    lo = Math.max(lo, -clip.start);
    if (left) {
      lo = Math.max(lo, left.start + MIN_CLIP_LENGTH - left.end);
      hi = Math.min(hi, latest_end(left) - left.end);
    } else lo = Math.max(lo, floor - clip.start);
    if (right) {
      lo = Math.max(lo, earliest_start(right) - right.start);
      hi = Math.min(hi, right.end - MIN_CLIP_LENGTH - right.start);
    } else hi = Math.min(hi, ceiling - clip.end);
    return { clip, left, right };
  });
  if (lo > hi + EPS) return doc;
  const d = clamp(delta, lo, hi);
  if (Math.abs(d) < EPS) return doc;
  const changes = new Map<string, TimelineClip>();
  for (const { clip, left, right } of sides) {
    changes.set(clip.id, shift_clip(clip, d));
    if (left && !changes.has(left.id)) changes.set(left.id, { ...left, end: left.end + d });
    if (right && !changes.has(right.id)) {
      const out: TimelineClip = { ...right, start: right.start + d };
      if (is_media_clip(right)) out.inPoint = (right.inPoint ?? 0) + d * effective_speed(right);
      changes.set(right.id, out);
    }
  }
  return with_tracks(doc, apply_changes(doc.tracks, changes));
}

export function rate_stretch(doc: ProjectDocument, id: string, edge: Edge, time: number): ProjectDocument {
  const p = find_clip(doc, id)?.clip;
  if (!p) return doc;
  const ids = linked_group(doc, id);
  const group = members(doc, ids);
  const length = p.end - p.start;
  const material = length * (p.speed ?? 1);
  let shortest = Math.max(MIN_CLIP_LENGTH, material / 10);
  let longest = material / 0.1;
  // A ramp's keys are scaled by the stretch factor. Only while every scaled key
  // stays within the speeds a ramp can play does the clip keep exactly the
  // material it showed; a key already outside them can't be scaled faithfully.
  for (const { clip } of group) {
    if (!clip.speedRamp?.length) continue;
    const speeds = clip.speedRamp.map((k) => k.speed);
    const slowest = Math.min(...speeds);
    const fastest = Math.max(...speeds);
    if (!(slowest >= MIN_SPEED && fastest <= MAX_SPEED)) return doc;
    shortest = Math.max(shortest, (length * fastest) / MAX_SPEED);
    longest = Math.min(longest, (length * slowest) / MIN_SPEED);
  }
  // Each clip of the group is stretched by the same factor about its own fixed
  // edge, so a partner that sits a little off (its track was locked during a
  // ripple) keeps its offset and stops at its own neighbours. Lined-up partners
  // simply take the dragged clip's new start and end.
  let hi_length = longest;
  for (const member of group) {
    const own = member.clip.end - member.clip.start;
    const { floor, ceiling } = room_around(doc, member, new Set());
    const room = edge === "end" ? ceiling - member.clip.start : member.clip.end - floor;
    hi_length = Math.min(hi_length, (room * length) / own);
  }
  if (shortest > hi_length + EPS) return doc;
  const new_length =
    edge === "end" ? clamp(time, p.start + shortest, p.start + hi_length) - p.start : p.end - clamp(time, p.end - hi_length, p.end - shortest);
  const m = length / new_length;
  if (Math.abs(m - 1) < EPS) return doc;
  const changes = new Map<string, TimelineClip>();
  for (const { clip } of group) {
    const own = (clip.end - clip.start) / m;
    const start = edge === "end" ? clip.start : clip.end - own;
    const out: TimelineClip = { ...clip, start, end: start + own, speed: (clip.speed ?? 1) * m };
    // The bounds above keep each key within the playable speeds; the clamp only absorbs rounding.
    if (clip.speedRamp) out.speedRamp = clip.speedRamp.map((k) => ({ ...k, speed: clamp_speed(k.speed * m) }));
    if (clip.words) {
      out.words = clip.words.map((w) => ({ ...w, start: start + (w.start - clip.start) / m, end: start + (w.end - clip.start) / m }));
    }
    changes.set(clip.id, out);
  }
  return with_tracks(doc, apply_changes(doc.tracks, changes));
}

// ---- moving and placing -------------------------------------------------------------

/** The clips of the ids' linked groups that sit on unlocked tracks. */
function movable(doc: ProjectDocument, ids: Iterable<string>): Set<string> {
  const all = linked_groups(doc, ids);
  const out = new Set<string>();
  for (const track of doc.tracks) if (!track.locked) for (const c of track.clips) if (all.has(c.id)) out.add(c.id);
  return out;
}

export function move_clips(doc: ProjectDocument, ids: string[], delta: number): ProjectDocument {
  if (Math.abs(delta) < EPS) return doc;
  const moving = movable(doc, ids);
  if (moving.size === 0) return doc;
  let first = Infinity;
  for (const m of members(doc, moving)) first = Math.min(first, m.clip.start);
  const d = Math.max(delta, -first);
  const tracks = doc.tracks.map((track) => {
    if (!track.clips.some((c) => moving.has(c.id))) return track;
    return { ...track, clips: track.clips.map((c) => (moving.has(c.id) ? shift_clip(c, d) : c)).sort(by_start) };
  });
  return with_tracks(doc, tracks);
}

/**
 * Cuts from..to out of a track's clips (apart from those left alone) and moves
 * what lies after it back by `shift`. Right pieces of clips cut in two get new
 * ids and, per old link id, one new link id shared through `links`.
 */
export function cut_track_range(
  track: TimelineTrack,
  from: number,
  to: number,
  shift: number,
  leave: ReadonlySet<string>,
  links: Map<string, string> = new Map(),
): TimelineTrack {
  if (!track.clips.some((c) => !leave.has(c.id) && c.end > from + EPS)) return track;
  const clips: TimelineClip[] = [];
  for (const c of track.clips) {
    if (leave.has(c.id) || c.end <= from + EPS) {
      clips.push(c);
    } else if (c.start >= to - EPS) {
      clips.push(shift_clip(c, -shift));
    } else {
      const has_left = c.start < from - EPS;
      if (has_left) {
        const left = cut_clip(c, c.start, from);
        if (c.words) left.words = c.words.filter((w) => w.start < from);
        clips.push(left);
      }
      if (c.end > to + EPS) {
        const right = cut_clip(c, to, c.end);
        delete right.transitionIn;
        if (c.words) right.words = c.words.filter((w) => w.start >= to);
        if (has_left) {
          right.id = make_id(piece_prefix(c.id));
          if (c.linkId) {
            if (!links.has(c.linkId)) links.set(c.linkId, make_id("l"));
            right.linkId = links.get(c.linkId);
          }
        }
        clips.push(shift_clip(right, -shift));
      }
    }
  }
  return { ...track, clips: clips.sort(by_start) };
}

export function remove_range(doc: ProjectDocument, from: number, to: number, close_gap: boolean): ProjectDocument {
  if (to - from < EPS) return doc;
  const links = new Map<string, string>();
  const none = new Set<string>();
  let changed = false;
  const tracks = doc.tracks.map((track) => {
    if (!is_targeted(track)) return track;
    const next = cut_track_range(track, from, to, close_gap ? to - from : 0, none, links);
    if (next !== track) changed = true;
    return next;
  });
  return changed ? with_tracks(doc, tracks) : doc;
}

export type DropMode = "insert" | "overwrite";

export function place_clips(doc: ProjectDocument, ids: string[], mode: DropMode, all_tracks: boolean): ProjectDocument {
  const placed = movable(doc, ids);
  if (placed.size === 0) return doc;
  const links = new Map<string, string>();
  let tracks: TimelineTrack[];
  if (mode === "overwrite") {
    tracks = doc.tracks.map((track) => {
      if (track.locked) return track;
      let next = track;
      for (const c of track.clips) if (placed.has(c.id)) next = cut_track_range(next, c.start, c.end, 0, placed, links);
      return next;
    });
  } else {
    const gathered = members(doc, placed).map((m) => m.clip);
    const s = Math.min(...gathered.map((c) => c.start));
    const w = Math.max(...gathered.map((c) => c.end)) - s;
    tracks = doc.tracks.map((track) => {
      if (track.locked || (!all_tracks && !track.clips.some((c) => placed.has(c.id)))) return track;
      const cut = cut_track_range(track, s, s, 0, placed, links);
      if (!cut.clips.some((c) => !placed.has(c.id) && c.start >= s - EPS)) return cut;
      const clips = cut.clips.map((c) => (!placed.has(c.id) && c.start >= s - EPS ? shift_clip(c, w) : c));
      return { ...cut, clips: clips.sort(by_start) };
    });
  }
  return with_tracks(doc, tracks);
}

export function delete_clips(doc: ProjectDocument, ids: string[], close_gaps: boolean): ProjectDocument {
  const removed = new Set<string>();
  for (const id of ids) {
    const at = find_clip(doc, id);
    if (at && !doc.tracks[at.track_index].locked) for (const m of linked_group(doc, id)) removed.add(m);
  }
  if (removed.size === 0) return doc;
  const spans: [number, number][] = members(doc, removed)
    .map((m) => [m.clip.start, m.clip.end] as [number, number])
    .sort((a, b) => a[0] - b[0]);
  let tracks = doc.tracks.map((track) =>
    track.clips.some((c) => removed.has(c.id)) ? { ...track, clips: track.clips.filter((c) => !removed.has(c.id)) } : track,
  );
  let short = 0;
  if (close_gaps) {
    const merged: [number, number][] = [];
    for (const [a, b] of spans) {
      const last = merged[merged.length - 1];
      if (last && a <= last[1] + EPS) last[1] = Math.max(last[1], b);
      else merged.push([a, b]);
    }
    for (let i = merged.length - 1; i >= 0; i--) {
      const [a, b] = merged[i];
      const ripple = ripple_from(tracks, b, a - b, removed);
      tracks = ripple.tracks;
      short = Math.max(short, ripple.short);
    }
  }
  return note_shortfall(with_tracks(doc, tracks), short);
}

// ---- playhead actions ---------------------------------------------------------------

export type SplitOperation = (doc: ProjectDocument, id: string, t: number) => { document: ProjectDocument };

const SPLIT_LIMIT = 200;

/**
 * Splits the clips under t on the eligible tracks: unlocked ones with the
 * all-tracks flag, targeted ones without. Only clips the split itself accepts
 * are tried, so one clip too short to cut never stops the others.
 */
export function split_everywhere(
  doc: ProjectDocument,
  t: number,
  split: SplitOperation = split_with_ramps,
  all_tracks = true,
): ProjectDocument {
  let next = doc;
  for (let round = 0; round < SPLIT_LIMIT; round++) {
    let target: TimelineClip | undefined;
    for (const track of next.tracks) {
      if (all_tracks ? track.locked : !is_targeted(track)) continue;
      target = track.clips.find((c) => can_split_at(c, t));
      if (target) break;
    }
    if (!target) break;
    const result = split(next, target.id, t).document;
    if (result === next) break;
    next = result;
  }
  return next;
}

/** Clip starts and ends on targeted tracks. */
function targeted_edges(doc: ProjectDocument): number[] {
  const out: number[] = [];
  for (const track of doc.tracks) if (is_targeted(track)) for (const c of track.clips) out.push(c.start, c.end);
  return out;
}

function nearest(times: number[], t: number, direction: Direction): number | undefined {
  let best: number | undefined;
  for (const x of times) {
    if (direction === "prev" ? x < t - EPS && (best === undefined || x > best) : x > t + EPS && (best === undefined || x < best)) best = x;
  }
  return best;
}

export function ripple_trim_to_playhead(
  doc: ProjectDocument,
  t: number,
  direction: Direction,
): { document: ProjectDocument; time: number } {
  const cuttable = doc.tracks.some((track) => is_targeted(track) && track.clips.some((c) => can_split_at(c, t)));
  if (!cuttable) return { document: doc, time: t };
  const edit = nearest(targeted_edges(doc), t, direction);
  if (edit === undefined) return { document: doc, time: t };
  const [from, to] = direction === "prev" ? [edit, t] : [t, edit];
  return { document: remove_range(doc, from, to, true), time: from };
}

/** Video tracks from the top-most down, then audio, music and text tracks; captions never. */
function targeted_order(doc: ProjectDocument): number[] {
  const of = (kind: TrackKind) => doc.tracks.map((t, i) => (t.kind === kind && is_targeted(t) ? i : -1)).filter((i) => i >= 0);
  return [...of("video").reverse(), ...of("audio"), ...of("music"), ...of("text")];
}

export function clip_at_playhead(doc: ProjectDocument, t: number, selected?: string): TimelineClip | undefined {
  if (selected) {
    const at = find_clip(doc, selected);
    if (at && at.clip.start - EPS <= t && t <= at.clip.end + EPS && is_targeted(doc.tracks[at.track_index])) return at.clip;
  }
  for (const i of targeted_order(doc)) {
    const hit = doc.tracks[i].clips.find((c) => c.start - EPS <= t && t < c.end - EPS);
    if (hit) return hit;
  }
  return undefined;
}

export function extend_edit(doc: ProjectDocument, t: number, direction: Direction, selected?: string): ProjectDocument {
  const under = clip_at_playhead(doc, t, selected);
  const index = under
    ? (find_clip(doc, under.id) as { track_index: number }).track_index
    : doc.tracks.findIndex((tr) => tr.kind === "video" && is_targeted(tr));
  if (index < 0 || !is_targeted(doc.tracks[index])) return doc;
  const track = doc.tracks[index];
  const edit = nearest(track.clips.flatMap((c) => [c.start, c.end]), t, direction);
  if (edit === undefined) return doc;
  const ending = track.clips.find((c) => Math.abs(c.end - edit) < TOUCH);
  const starting = track.clips.find((c) => Math.abs(c.start - edit) < TOUCH);
  if (ending && starting) return roll_edit(doc, ending.id, "end", t);
  if (ending) return trim_edge(doc, ending.id, "end", t);
  if (starting) return trim_edge(doc, starting.id, "start", t);
  return doc;
}

// ---- links, enabling, selection ----------------------------------------------------

export function toggle_link(doc: ProjectDocument, ids: string[]): ProjectDocument {
  const clips = ids.map((id) => find_clip(doc, id)?.clip).filter((c): c is TimelineClip => !!c);
  if (clips.length === 0) return doc;
  const first = clips[0].linkId;
  if (clips.length === 1 || (first && clips.every((c) => c.linkId === first))) {
    const links = new Set(clips.map((c) => c.linkId).filter((l): l is string => !!l));
    if (links.size === 0) return doc;
    const changes = new Map<string, TimelineClip>();
    for (const track of doc.tracks) {
      for (const c of track.clips) {
        if (c.linkId && links.has(c.linkId)) {
          const out = { ...c };
          delete out.linkId;
          changes.set(c.id, out);
        }
      }
    }
    return replace_clips(doc, changes);
  }
  const link = make_id("l");
  return replace_clips(doc, new Map(clips.map((c) => [c.id, { ...c, linkId: link }])));
}

export function toggle_enabled(doc: ProjectDocument, ids: string[]): ProjectDocument {
  const group = members(doc, linked_groups(doc, ids)).map((m) => m.clip);
  if (group.length === 0) return doc;
  const enable = group.every((c) => c.disabled);
  const changes = new Map<string, TimelineClip>();
  for (const c of group) {
    const out = { ...c };
    if (enable) delete out.disabled;
    else out.disabled = true;
    changes.set(c.id, out);
  }
  return replace_clips(doc, changes);
}

export function track_select(doc: ProjectDocument, id: string, direction: "forward" | "backward", all_tracks: boolean): string[] {
  const at = find_clip(doc, id);
  if (!at) return [];
  const tracks = all_tracks ? doc.tracks : [doc.tracks[at.track_index]];
  const out: string[] = [];
  for (const track of tracks) {
    for (const c of track.clips) {
      if (direction === "forward" ? c.start >= at.clip.start - EPS : c.end <= at.clip.end + EPS) out.push(c.id);
    }
  }
  return out;
}

export function edit_points(doc: ProjectDocument, kinds?: TrackKind[]): number[] {
  const set = new Set<number>([0]);
  const round = (x: number) => Math.round(x * 1e4) / 1e4;
  for (const track of doc.tracks) {
    if (track.kind === "captions" || (kinds && !kinds.includes(track.kind))) continue;
    for (const c of track.clips) set.add(round(c.start)).add(round(c.end));
  }
  return [...set].sort((a, b) => a - b);
}

// ---- trim preview ----------------------------------------------------------------

export interface LiveEdit {
  type: string;
  id?: string;
  edge?: Edge;
}

export interface PreviewFrame {
  clip: TimelineClip;
  time: number;
  label: string;
}

export function trim_preview_frames(
  doc: ProjectDocument,
  live: LiveEdit,
): { left: PreviewFrame | null; right: PreviewFrame | null } | null {
  if (!["ripple", "roll", "slip", "slide"].includes(live.type) || !live.id) return null;
  const at = find_clip(doc, live.id);
  if (!at) return null;
  const clips = [...doc.tracks[at.track_index].clips].sort(by_start);
  const i = clips.findIndex((c) => c.id === live.id);
  const c = clips[i];
  const before = clips[i - 1];
  const after = clips[i + 1];
  const last = (x: TimelineClip | undefined, label: string) => (x ? { clip: x, time: Math.max(x.start, x.end - 1 / 30), label } : null);
  const first = (x: TimelineClip | undefined, label: string) => (x ? { clip: x, time: x.start, label } : null);
  if (live.type === "slip") return { left: first(c, "First frame"), right: last(c, "Last frame") };
  if (live.type === "slide") return { left: last(before, "Before"), right: first(after, "After") };
  if (live.edge === "start") return { left: last(before, "Out"), right: first(c, "In") };
  return { left: last(c, "Out"), right: first(after, "In") };
}
