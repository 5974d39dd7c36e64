// Punch-ins: short zooms on emphatic moments and shouted caption words, and
// the picture zoom a clip shows at a moment (what the preview draws). Keys with
// an `x` were placed by hand and are never touched here.

import { interpolate } from "../keyframes";
import type { ProjectDocument, TimelineClip, Word } from "../../project/types";

export interface ZoomKey {
  t: number;
  zoom: number;
  x?: number;
  y?: number;
  [key: string]: unknown;
}

export interface EmphasisMoment {
  t: number;
  strength: number;
}

const ZOOM_IN = 0.25;
const HOLD_UNTIL = 1.25;
const ZOOM_OUT = 0.35;
const ACTS_FOR = HOLD_UNTIL + ZOOM_OUT;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const ease_out_cubic = (x: number) => 1 - (1 - clamp(x, 0, 1)) ** 3;
const ease_in_out_cubic = (x: number) => {
  const n = clamp(x, 0, 1);
  return n < 0.5 ? 4 * n * n * n : 1 - (2 - 2 * n) ** 3 / 2;
};
const round3 = (x: number) => Math.round(x * 1000) / 1000;

export function zoom_keys(clip: TimelineClip): ZoomKey[] {
  return Array.isArray(clip.zoomKeys) ? (clip.zoomKeys as ZoomKey[]) : [];
}

const by_hand = (k: ZoomKey) => typeof k.x === "number";

/** The start of every shouted caption word: one with "!", or at least two letters all in capitals. */
export function shout_times(words: readonly Word[]): number[] {
  const out: number[] = [];
  for (const w of words) {
    const text = String(w.text ?? "");
    const letters = text.replace(/[^\p{L}]/gu, "");
    if (text.includes("!") || (letters.length >= 2 && /\p{Lu}/u.test(letters) && letters === letters.toUpperCase())) out.push(w.start);
  }
  return out;
}

function with_clips(project: ProjectDocument, change: (clip: TimelineClip) => TimelineClip): ProjectDocument {
  let touched = false;
  const tracks = project.tracks.map((track) => {
    if (track.kind !== "video") return track;
    let changed = false;
    const clips = track.clips.map((c) => {
      const next = change(c);
      if (next !== c) changed = true;
      return next;
    });
    touched ||= changed;
    return changed ? { ...track, clips } : track;
  });
  return touched ? { ...project, tracks, updatedAt: Date.now() } : project;
}

function without_keys(clip: TimelineClip): TimelineClip {
  const out = { ...clip };
  delete out.zoomKeys;
  return out;
}

export function add_punch_ins(
  project: ProjectDocument,
  emphasis: ReadonlyMap<string, readonly EmphasisMoment[]> | Record<string, readonly EmphasisMoment[]>,
  intensity: number,
  shouts: readonly number[] = [],
): ProjectDocument {
  const depth = 0.2 * clamp(intensity, 0, 1);
  const lookup = (id: string): readonly EmphasisMoment[] =>
    (emphasis instanceof Map ? emphasis.get(id) : (emphasis as Record<string, readonly EmphasisMoment[]>)[id]) ?? [];
  return with_clips(project, (clip) => {
    if (clip.variant || zoom_keys(clip).some(by_hand)) return clip;
    const length = clip.end - clip.start;
    const candidates: { t: number; strength: number }[] = [
      ...lookup(clip.id).map((m) => ({ t: m.t - (clip.inPoint ?? 0) - 0.08, strength: m.strength })),
      ...shouts.map((s) => ({ t: s - clip.start - 0.08, strength: 0.8 })),
    ].filter((c) => c.t >= 0 && c.t < length - 0.25);
    // A stable sort keeps emphasis before shouts and each in its order on equal strength.
    candidates.sort((a, b) => b.strength - a.strength);
    const kept: { t: number; strength: number }[] = [];
    for (const c of candidates) if (kept.every((k) => Math.abs(k.t - c.t) > HOLD_UNTIL)) kept.push(c);
    if (kept.length === 0) return clip.zoomKeys === undefined ? clip : without_keys(clip);
    const keys = kept
      .map((k) => ({ t: round3(k.t), zoom: round3(1 + depth * (0.6 + 0.4 * k.strength)) }))
      .sort((a, b) => a.t - b.t);
    return { ...clip, zoomKeys: keys };
  });
}

export function remove_punch_ins(project: ProjectDocument): ProjectDocument {
  return with_clips(project, (clip) => {
    const keys = zoom_keys(clip);
    if (keys.length === 0 || keys.every(by_hand)) return clip;
    const kept = keys.filter(by_hand);
    return kept.length ? { ...clip, zoomKeys: kept } : without_keys(clip);
  });
}

export function has_punch_ins(project: ProjectDocument): boolean {
  return project.tracks.some((t) => t.kind === "video" && t.clips.some((c) => !c.variant && zoom_keys(c).length > 0));
}

function punch_envelope(d: number): number {
  if (d < ZOOM_IN) return ease_out_cubic(d / ZOOM_IN);
  if (d < HOLD_UNTIL) return 1;
  return 1 - ease_in_out_cubic((d - HOLD_UNTIL) / ZOOM_OUT);
}

function motion_lane(clip: TimelineClip, pick: (k: NonNullable<TimelineClip["motion"]>[number]) => number | undefined, fallback: number) {
  const keys = [...(clip.motion ?? [])].sort((a, b) => a.t - b.t);
  return keys.map((k) => ({ t: k.t, v: pick(k) ?? fallback, ease: k.ease }));
}

/** The picture zoom and position of a clip at clip time t. */
export function punch_zoom_at(clip: TimelineClip, t: number): { zoom: number; x: number; y: number } {
  let punch = 1;
  let focus: { x: number; y: number } | undefined;
  for (const key of zoom_keys(clip)) {
    const d = t - key.t;
    if (d < 0 || d > ACTS_FOR) continue;
    punch = Math.max(punch, 1 + (key.zoom - 1) * punch_envelope(d));
    if (typeof key.x === "number") focus = { x: key.x, y: typeof key.y === "number" ? key.y : 0 };
  }
  const push_amount = (clip.fx as { push?: number } | undefined)?.push;
  const length = clip.end - clip.start;
  const push = push_amount ? 1 + push_amount * ease_in_out_cubic(length > 0 ? t / length : 0) : 1;
  const has_motion = (clip.motion ?? []).length > 0;
  const motion_zoom = has_motion ? clamp(interpolate(motion_lane(clip, (k) => k.zoom, 1), t, 1), 1, 5) : 1;
  const base = has_motion
    ? {
        x: clamp(interpolate(motion_lane(clip, (k) => k.x, 0), t, 0), -1, 1),
        y: clamp(interpolate(motion_lane(clip, (k) => k.y, 0), t, 0), -1, 1),
      }
    : { x: clip.pos?.x ?? 0, y: clip.pos?.y ?? 0 };
  return { zoom: (clip.zoom ?? 1) * punch * push * motion_zoom, ...(focus ?? base) };
}
