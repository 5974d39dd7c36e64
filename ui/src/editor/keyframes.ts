// Keyframes of a video clip's scale, position, rotation and opacity. Key times
// are clip-local seconds. Scale and position share one list of motion records
// ({t, zoom, x, y}); rotation and opacity each have their own list under `anim`.
// The operations answer clip patches for the project model's clip update.

import type { Ease, MotionKey, TimelineClip, ValueKey } from "../project/types";

export type KeyProperty = "scale" | "x" | "y" | "rotation" | "opacity";

export const KEY_PROPERTIES: readonly { id: KeyProperty; label: string }[] = [
  { id: "scale", label: "Scale" },
  { id: "x", label: "Position X" },
  { id: "y", label: "Position Y" },
  { id: "rotation", label: "Rotation" },
  { id: "opacity", label: "Opacity" },
];

/** Two key times closer than this are the same key. */
export const SAME_KEY = 1 / 60;

export interface Key {
  t: number;
  v: number;
  ease?: Ease;
}

export function ease_curve(ease: Ease | undefined, f: number): number {
  const x = Math.min(1, Math.max(0, f));
  if (ease === "linear") return x;
  if (ease === "hold") return x >= 1 ? 1 : 0;
  return x < 0.5 ? 4 * x * x * x : 1 - (-2 * x + 2) ** 3 / 2;
}

const MOTION_FIELD = { scale: "zoom", x: "x", y: "y" } as const;
type MotionProperty = keyof typeof MOTION_FIELD;

function is_motion(p: KeyProperty): p is MotionProperty {
  return p === "scale" || p === "x" || p === "y";
}

function motion_value(record: MotionKey, p: MotionProperty): number {
  const v = record[MOTION_FIELD[p]];
  return typeof v === "number" ? v : p === "scale" ? 1 : 0;
}

const by_time = <T extends { t: number }>(a: T, b: T) => a.t - b.t;

/** The index of the key nearest to t when it lies within 1/60 s, else -1. */
function key_index(list: readonly { t: number }[], t: number): number {
  let best = -1;
  for (let i = 0; i < list.length; i++) {
    const d = Math.abs(list[i].t - t);
    if (d < SAME_KEY && (best < 0 || d < Math.abs(list[best].t - t))) best = i;
  }
  return best;
}

export function keys_of(clip: TimelineClip, p: KeyProperty): Key[] {
  if (is_motion(p)) return (clip.motion ?? []).map((r) => ({ t: r.t, v: motion_value(r, p), ease: r.ease })).sort(by_time);
  return (clip.anim?.[p] ?? []).map((k) => ({ t: k.t, v: k.v, ease: k.ease })).sort(by_time);
}

/** The value at local time t from sorted keys (each key's ease shapes the segment it starts). */
export function interpolate(keys: readonly Key[], t: number, fallback: number): number {
  if (keys.length === 0) return fallback;
  if (t <= keys[0].t) return keys[0].v;
  if (t >= keys[keys.length - 1].t) return keys[keys.length - 1].v;
  let v = keys[0].v;
  for (let i = 0; i + 1 < keys.length; i++) {
    const a = keys[i];
    const b = keys[i + 1];
    if (b.t - a.t <= 1e-6) continue;
    v += (b.v - a.v) * ease_curve(a.ease, (t - a.t) / (b.t - a.t));
  }
  return v;
}

function static_value(clip: TimelineClip, p: KeyProperty): number {
  if (p === "scale") return clip.zoom ?? 1;
  if (p === "x") return clip.pos?.x ?? 0;
  if (p === "y") return clip.pos?.y ?? 0;
  if (p === "opacity") return 1;
  return 0;
}

export function value_at(clip: TimelineClip, p: KeyProperty, t: number): number {
  if (is_motion(p) && !(clip.motion && clip.motion.length)) return static_value(clip, p);
  const v = interpolate(keys_of(clip, p), t, static_value(clip, p));
  return p === "opacity" ? Math.min(1, Math.max(0, v)) : v;
}

export function has_key_at(clip: TimelineClip, p: KeyProperty, t: number): boolean {
  return keys_of(clip, p).some((k) => Math.abs(k.t - t) < SAME_KEY);
}

function limit(p: KeyProperty, v: number): number {
  if (p === "scale") return Math.min(5, Math.max(1, v));
  if (p === "x" || p === "y") return Math.min(1, Math.max(-1, v));
  if (p === "opacity") return Math.min(1, Math.max(0, v));
  return v;
}

function anim_patch(clip: TimelineClip, p: "rotation" | "opacity", list: ValueKey[]): Partial<TimelineClip> {
  const anim = { ...(clip.anim ?? {}) };
  if (list.length) anim[p] = list;
  else delete anim[p];
  return { anim: Object.keys(anim).length ? anim : undefined };
}

function motion_patch(list: MotionKey[]): Partial<TimelineClip> {
  return { motion: list.length ? list : undefined };
}

export function set_key(clip: TimelineClip, p: KeyProperty, t: number, v: number): Partial<TimelineClip> {
  const at = Math.max(0, t);
  if (is_motion(p)) {
    const list = [...(clip.motion ?? [])];
    let i = key_index(list, at);
    if (i < 0) {
      list.push({ t: at, zoom: value_at(clip, "scale", at), x: value_at(clip, "x", at), y: value_at(clip, "y", at) });
      i = list.length - 1;
    }
    list[i] = { ...list[i], [MOTION_FIELD[p]]: limit(p, v) };
    return motion_patch(list.sort(by_time));
  }
  const list = [...(clip.anim?.[p] ?? [])];
  const i = key_index(list, at);
  if (i >= 0) list[i] = { ...list[i], v: limit(p, v) };
  else list.push({ t: at, v: limit(p, v) });
  return anim_patch(clip, p, list.sort(by_time));
}

export function remove_key(clip: TimelineClip, p: KeyProperty, t: number): Partial<TimelineClip> {
  if (is_motion(p)) return motion_patch((clip.motion ?? []).filter((r) => Math.abs(r.t - t) >= SAME_KEY));
  return anim_patch(clip, p, (clip.anim?.[p] ?? []).filter((k) => Math.abs(k.t - t) >= SAME_KEY));
}

function with_ease<T extends { ease?: Ease }>(key: T, ease: Ease): T {
  const out = { ...key };
  if (ease === "ease") delete out.ease;
  else out.ease = ease;
  return out;
}

export function set_key_ease(clip: TimelineClip, p: KeyProperty, t: number, ease: Ease): Partial<TimelineClip> {
  if (is_motion(p)) {
    const list = clip.motion ?? [];
    const i = key_index(list, t);
    if (i < 0) return {};
    return motion_patch(list.map((r, j) => (j === i ? with_ease(r, ease) : r)));
  }
  const list = clip.anim?.[p] ?? [];
  const i = key_index(list, t);
  if (i < 0) return {};
  return anim_patch(clip, p, list.map((k, j) => (j === i ? with_ease(k, ease) : k)));
}

export function move_key(clip: TimelineClip, p: KeyProperty, from: number, to: number): Partial<TimelineClip> {
  const length = clip.end - clip.start;
  const place = <T extends { t: number }>(list: readonly T[]): T[] | undefined => {
    const sorted = [...list].sort(by_time);
    const i = key_index(sorted, from);
    if (i < 0) return undefined;
    const lo = i > 0 ? sorted[i - 1].t + SAME_KEY : 0;
    const hi = i + 1 < sorted.length ? sorted[i + 1].t - SAME_KEY : length;
    sorted[i] = { ...sorted[i], t: Math.max(lo, Math.min(hi, to)) };
    return sorted;
  };
  if (is_motion(p)) {
    const list = place(clip.motion ?? []);
    return list ? motion_patch(list) : {};
  }
  const list = place(clip.anim?.[p] ?? []);
  return list ? anim_patch(clip, p, list) : {};
}
