// How a video clip is framed, as scale and offset keyframes the other editors
// understand: from a crop path (speaker following), or from the clip's zoom and
// position.

import type { TimelineClip } from "../project/types";

export interface FramingKey {
  /** Source seconds. */
  t: number;
  scale: number;
  dx: number;
  dy: number;
}

interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

const MAX_KEYS = 120;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const num = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

function key_of(t: number, r: Rect, z: number, px: number, py: number, sw: number, sh: number, W: number, H: number): FramingKey {
  const s = Math.max(W / (r.w * sw), H / (r.h * sh));
  const u = (r.x + r.w / 2) * sw + (1 - 1 / z) * (px - 0.5) * (W / s);
  const v = (r.y + r.h / 2) * sh + (1 - 1 / z) * (py - 0.5) * (H / s);
  const scale = s * z;
  return { t, scale, dx: (sw / 2 - u) * scale, dy: (sh / 2 - v) * scale };
}

function crop_keys(clip: TimelineClip): { t: number; rect: Rect }[] {
  const path = clip.cropPath as { keyframes?: { t?: unknown; rects?: unknown }[] } | null | undefined;
  if (!path || !Array.isArray(path.keyframes)) return [];
  const out: { t: number; rect: Rect }[] = [];
  for (const k of path.keyframes) {
    const rect = Array.isArray(k?.rects) ? (k.rects[0] as Partial<Rect> | undefined) : undefined;
    if (!rect || typeof rect !== "object") continue;
    out.push({ t: num(k.t, 0), rect: { x: num(rect.x, 0), y: num(rect.y, 0), w: num(rect.w, 1), h: num(rect.h, 1) } });
  }
  return out;
}

export function framing(clip: TimelineClip, W: number, H: number): FramingKey[] {
  const sw = num(clip.source?.width, W) > 0 ? num(clip.source?.width, W) : W;
  const sh = num(clip.source?.height, H) > 0 ? num(clip.source?.height, H) : H;
  const inPoint = clip.inPoint ?? 0;
  const keys = crop_keys(clip);
  if (keys.length === 0) {
    const z = clamp(num(clip.zoom, 1), 1, 5);
    const px = 0.5 + clamp(num(clip.pos?.x, 0), -1, 1) / 2;
    const py = 0.5 + clamp(num(clip.pos?.y, 0), -1, 1) / 2;
    return [key_of(inPoint, { x: 0, y: 0, w: 1, h: 1 }, z, px, py, sw, sh, W, H)];
  }
  const w = clamp(keys[0].rect.w, 0.02, 1);
  const h = clamp(keys[0].rect.h, 0.02, 1);
  const speed = typeof clip.speed === "number" && clip.speed > 0 ? clip.speed : 1;
  const until = inPoint + (clip.end - clip.start) * speed;
  let from = 0;
  for (let i = 0; i < keys.length; i++) if (keys[i].t <= inPoint) from = i;
  let to = keys.findIndex((k) => k.t >= until);
  if (to < 0) to = keys.length - 1;
  let span = keys.slice(from, Math.max(from, to) + 1);
  if (span.length > MAX_KEYS) {
    const k = Math.ceil(span.length / MAX_KEYS);
    const last = span[span.length - 1];
    span = span.filter((_, i) => i % k === 0);
    if (span[span.length - 1] !== last) span.push(last);
  }
  const out: FramingKey[] = [];
  for (const { t, rect } of span) {
    const r = { x: clamp(rect.x, 0, 1 - w), y: clamp(rect.y, 0, 1 - h), w, h };
    const key = key_of(t, r, 1, 0.5, 0.5, sw, sh, W, H);
    const prev = out[out.length - 1];
    if (!prev || Math.abs(key.dx - prev.dx) > 0.5 || Math.abs(key.dy - prev.dy) > 0.5) out.push(key);
  }
  return out;
}
