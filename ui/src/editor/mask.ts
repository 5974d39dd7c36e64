// A clip's mask: its keyed position, the edits of the mask editor, and turning
// a hand-drawn outline into a path mask.

import type { TimelineClip } from "../project/types";
import { SAME_KEY } from "./keyframes";

export type MaskShape = "rect" | "ellipse" | "path";

export interface MaskKey {
  t: number;
  x: number;
  y: number;
}

export interface ClipMask {
  shape: MaskShape;
  x: number;
  y: number;
  w: number;
  h: number;
  feather?: number;
  invert?: boolean;
  points?: [number, number][];
  keys?: MaskKey[];
  [key: string]: unknown;
}

export const NEW_MASK: ClipMask = { shape: "ellipse", x: 0.5, y: 0.5, w: 0.6, h: 0.6, feather: 0.2 };

export function clip_mask(clip: TimelineClip): ClipMask | undefined {
  const mask = clip.mask;
  return typeof mask === "object" && mask !== null ? (mask as ClipMask) : undefined;
}

/** The centre at a clip-local time: keys glide linearly and hold outside their span. */
export function mask_position(mask: ClipMask, t: number): { x: number; y: number } {
  const keys = [...(mask.keys ?? [])].sort((a, b) => a.t - b.t);
  if (keys.length === 0) return { x: mask.x, y: mask.y };
  if (t <= keys[0].t) return { x: keys[0].x, y: keys[0].y };
  const last = keys[keys.length - 1];
  if (t >= last.t) return { x: last.x, y: last.y };
  const i = keys.findIndex((k) => k.t > t);
  const [a, b] = [keys[i - 1], keys[i]];
  const f = (t - a.t) / Math.max(1e-9, b.t - a.t);
  return { x: a.x + (b.x - a.x) * f, y: a.y + (b.y - a.y) * f };
}

/** Box or Oval keep the mask's values; Off removes the mask. */
export function with_shape(mask: ClipMask | undefined, shape: "off" | "rect" | "ellipse"): ClipMask | undefined {
  if (shape === "off") return undefined;
  const next: ClipMask = { ...(mask ?? NEW_MASK), shape };
  delete next.points;
  return next;
}

/** "Move over time": on keys the current position at the playhead (never before 0); off keeps that position. */
export function with_motion(mask: ClipMask, on: boolean, t: number): ClipMask {
  const at = mask_position(mask, Math.max(0, t));
  if (on) return { ...mask, keys: [{ t: Math.max(0, t), ...at }] };
  const next: ClipMask = { ...mask, ...at };
  delete next.keys;
  return next;
}

/** A position change: keyed masks get a key at the playhead, replacing one within 1/60 s. */
export function with_position(mask: ClipMask, axis: "x" | "y", value: number, t: number): ClipMask {
  if (!mask.keys || mask.keys.length === 0) return { ...mask, [axis]: value };
  const at = Math.max(0, t);
  const key: MaskKey = { t: at, ...mask_position(mask, at), [axis]: value };
  const keys = [...mask.keys.filter((k) => Math.abs(k.t - at) >= SAME_KEY), key].sort((a, b) => a.t - b.t);
  return { ...mask, keys };
}

type Point = [number, number];

function distance_to_chord(p: Point, a: Point, b: Point): number {
  const [dx, dy] = [b[0] - a[0], b[1] - a[1]];
  const length = Math.hypot(dx, dy);
  if (length === 0) return Math.hypot(p[0] - a[0], p[1] - a[1]);
  return Math.abs(dy * p[0] - dx * p[1] + b[0] * a[1] - b[1] * a[0]) / length;
}

function simplify(points: readonly Point[], tolerance: number): Point[] {
  const keep = new Array<boolean>(points.length).fill(false);
  keep[0] = true;
  keep[points.length - 1] = true;
  const stack: [number, number][] = [[0, points.length - 1]];
  while (stack.length) {
    const [first, last] = stack.pop()!;
    let [far, farthest] = [-1, 0];
    for (let i = first + 1; i < last; i++) {
      const d = distance_to_chord(points[i], points[first], points[last]);
      if (d > farthest) [far, farthest] = [i, d];
    }
    if (far >= 0 && farthest > tolerance) {
      keep[far] = true;
      stack.push([first, far], [far, last]);
    }
  }
  return points.filter((_, i) => keep[i]);
}

const round4 = (v: number) => Math.round(v * 10_000) / 10_000;

/** A drawn outline (fractions of the frame) as a path mask, or none when it is too small to be a shape. */
export function mask_from_outline(outline: readonly Point[]): Pick<ClipMask, "x" | "y" | "w" | "h" | "points"> | undefined {
  let points: Point[] = [...outline];
  if (points.length > 3) {
    let tolerance = 0.002;
    points = simplify(outline, tolerance);
    while (points.length > 64) {
      tolerance *= 1.5;
      points = simplify(outline, tolerance);
    }
  }
  if (points.length < 3) return undefined;
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  const [left, top] = [Math.min(...xs), Math.min(...ys)];
  const [w, h] = [Math.max(...xs) - left, Math.max(...ys) - top];
  if (w < 0.01 || h < 0.01) return undefined;
  return {
    x: left + w / 2,
    y: top + h / 2,
    w,
    h,
    points: points.map(([px, py]) => [round4((px - left) / w - 0.5), round4((py - top) / h - 0.5)]),
  };
}
