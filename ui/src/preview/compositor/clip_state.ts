// What a clip looks like at one moment, as numbers: its zoom and focus, its
// sound-free fade and its crop rectangles. The picture stack and the overlays
// turn these into styles; colour and the episode look come from `colour/`.

import { interpolate } from "../../editor/keyframes";
import type { TimelineClip } from "../../project/types";

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const out3 = (x: number) => 1 - (1 - clamp(x, 0, 1)) ** 3;
const smooth = (x: number) => {
  const n = clamp(x, 0, 1);
  return n < 0.5 ? 4 * n * n * n : 1 - (2 - 2 * n) ** 3 / 2;
};
export const fixed3 = (n: number) => String(Math.round(n * 1000) / 1000);

// ---- fades ----

export function fade_gain(clip: TimelineClip, t: number): number {
  const length = clip.end - clip.start;
  const f = Math.min(length, clip.fadeIn ?? 0);
  const g = Math.min(length, clip.fadeOut ?? 0);
  let gain = 1;
  if (f > 0.01 && t < f) gain *= Math.max(0, t / f);
  if (g > 0.01 && length - t < g) gain *= Math.max(0, (length - t) / g);
  return gain;
}

// ---- zoom and motion ----

interface ZoomKey {
  t: number;
  zoom: number;
  x?: number;
  y?: number;
}

export function motion_at(clip: TimelineClip, u: number): { zoom: number; x: number; y: number } {
  const keys = clip.motion ?? [];
  if (keys.length === 0) return { zoom: 1, x: clip.pos?.x ?? 0, y: clip.pos?.y ?? 0 };
  const sorted = [...keys].sort((a, b) => a.t - b.t);
  const lane = (pick: (k: (typeof sorted)[number]) => number) => sorted.map((k) => ({ t: k.t, v: pick(k), ease: k.ease }));
  return {
    zoom: clamp(interpolate(lane((k) => k.zoom ?? 1), u, 1), 1, 5),
    x: clamp(interpolate(lane((k) => k.x ?? 0), u, 0), -1, 1),
    y: clamp(interpolate(lane((k) => k.y ?? 0), u, 0), -1, 1),
  };
}

function zoom_keys(clip: TimelineClip): ZoomKey[] {
  return Array.isArray(clip.zoomKeys) ? (clip.zoomKeys as ZoomKey[]) : [];
}

const active = (key: ZoomKey, u: number) => u - key.t >= 0 && u - key.t <= 1.6;

function punch_ramp(d: number): number {
  if (d < 0.25) return out3(d / 0.25);
  if (d <= 1.25) return 1;
  return 1 - smooth((d - 1.25) / 0.35);
}

export function zoom_at(clip: TimelineClip, u: number): number {
  let punch = 1;
  for (const key of zoom_keys(clip)) if (active(key, u)) punch = Math.max(punch, 1 + (key.zoom - 1) * punch_ramp(u - key.t));
  const fx = clip.fx as { push?: number } | undefined;
  const length = Math.max(1e-6, clip.end - clip.start);
  const push = fx?.push ? 1 + fx.push * smooth(u / length) : 1;
  return (clip.zoom ?? 1) * punch * push * motion_at(clip, u).zoom;
}

export function zoom_focus(clip: TimelineClip, u: number, base: { x: number; y: number }): { x: number; y: number } {
  let found: { x: number; y: number } | undefined;
  for (const key of zoom_keys(clip)) if (typeof key.x === "number" && active(key, u)) found = { x: key.x, y: key.y ?? 0 };
  return found ?? base;
}

// ---- crop paths ----

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

interface CropPath {
  layout?: "single" | "stacked" | "side_by_side";
  keyframes: { t: number; rects: Box[] }[];
}

export function crop_path(clip: TimelineClip): CropPath | undefined {
  const p = clip.cropPath as CropPath | null | undefined;
  return p && Array.isArray(p.keyframes) && p.keyframes.length > 0 ? p : undefined;
}

export function crop_rects_at(clip: TimelineClip, t: number): Box[] {
  const path = crop_path(clip);
  if (!path) return [];
  const c = (clip.inPoint ?? 0) + (t - clip.start);
  const keys = [...path.keyframes].sort((a, b) => a.t - b.t);
  if (c <= keys[0].t) return keys[0].rects;
  const last = keys[keys.length - 1];
  if (c >= last.t) return last.rects;
  const i = keys.findIndex((k) => k.t > c);
  const [a, b] = [keys[i - 1], keys[i]];
  const f = (c - a.t) / Math.max(1e-9, b.t - a.t);
  return a.rects.map((r, j) => {
    const n = b.rects[j];
    if (!n) return r;
    return { x: r.x + (n.x - r.x) * f, y: r.y + (n.y - r.y) * f, w: r.w + (n.w - r.w) * f, h: r.h + (n.h - r.h) * f };
  });
}

export function layout_boxes(layout: CropPath["layout"]): Box[] {
  if (layout === "stacked") return [{ x: 0, y: 0, w: 1, h: 0.5 }, { x: 0, y: 0.5, w: 1, h: 0.5 }];
  if (layout === "side_by_side") return [{ x: 0, y: 0, w: 0.5, h: 1 }, { x: 0.5, y: 0, w: 0.5, h: 1 }];
  return [{ x: 0, y: 0, w: 1, h: 1 }];
}
