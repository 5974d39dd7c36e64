// Speed-ramp arithmetic between timeline time and source time. A ramp is a
// list of {t, speed} keys over the clip's source span (t = 0 at `inPoint`, 1
// at the end of the material shown). Times are integrated over 200 equal
// source slices, each taken at its midpoint speed. The editor's ramp
// operations build on this, and so does the model's split.

import type { RampKey, TimelineClip } from "./types";

export const MIN_SPEED = 0.1;
export const MAX_SPEED = 10;
const SLICES = 200;

/** The length of a media clip's material: the source's duration, or a nest's latest inner end. */
export function media_length(clip: TimelineClip): number {
  if (clip.nest) {
    let end = 0;
    for (const track of clip.nest.tracks ?? []) for (const c of track.clips ?? []) if (c.end > end) end = c.end;
    return end;
  }
  const d = clip.source?.durationSec;
  return typeof d === "number" && Number.isFinite(d) ? d : Infinity;
}

export function clamp_speed(v: number): number {
  return Math.min(MAX_SPEED, Math.max(MIN_SPEED, v));
}

export function has_ramp(clip: TimelineClip): clip is TimelineClip & { speedRamp: RampKey[] } {
  return !!clip.speedRamp && clip.speedRamp.length > 0;
}

export function ramp_speed_at(keys: readonly RampKey[] | undefined, u: number): number {
  if (!keys || keys.length === 0) return 1;
  const after = keys.findIndex((k) => k.t > u);
  if (after === 0) return clamp_speed(keys[0].speed);
  if (after < 0) return clamp_speed(keys[keys.length - 1].speed);
  const a = keys[after - 1];
  const b = keys[after];
  const f = Math.min(1, Math.max(0, (u - a.t) / Math.max(1e-9, b.t - a.t)));
  return clamp_speed(a.speed + (b.speed - a.speed) * f);
}

/** Timeline seconds per source second over the whole ramp (1 without keys). */
export function ramp_time_factor(keys: readonly RampKey[] | undefined): number {
  if (!keys || keys.length === 0) return 1;
  let sum = 0;
  for (let i = 0; i < SLICES; i++) sum += 1 / ramp_speed_at(keys, (i + 0.5) / SLICES);
  return sum / SLICES;
}

export function source_span(clip: TimelineClip): number {
  const length = clip.end - clip.start;
  return has_ramp(clip) ? length / ramp_time_factor(clip.speedRamp) : length * (clip.speed ?? 1);
}

/** Source seconds per timeline second over the whole clip. */
export function effective_speed(clip: TimelineClip): number {
  if (!has_ramp(clip)) return clip.speed ?? 1;
  return source_span(clip) / Math.max(1e-6, clip.end - clip.start);
}

export function source_time_at(clip: TimelineClip, t: number): number {
  const r = Math.max(0, t - clip.start);
  const in_point = clip.inPoint ?? 0;
  if (!has_ramp(clip)) return in_point + r * (clip.speed ?? 1);
  const span = source_span(clip);
  const slice = span / SLICES;
  let total = 0;
  for (let i = 0; i < SLICES; i++) {
    const dt = slice / ramp_speed_at(clip.speedRamp, (i + 0.5) / SLICES);
    if (total + dt >= r) return in_point + slice * (i + (r - total) / dt);
    total += dt;
  }
  return in_point + span;
}

export function speed_at_time(clip: TimelineClip, t: number): number {
  if (!has_ramp(clip)) return clip.speed ?? 1;
  const span = source_span(clip);
  return ramp_speed_at(clip.speedRamp, span ? (source_time_at(clip, t) - (clip.inPoint ?? 0)) / span : 0);
}

export function timeline_time_at(clip: TimelineClip, s: number): number {
  const in_point = clip.inPoint ?? 0;
  if (!has_ramp(clip)) return clip.start + (s - in_point) / (clip.speed ?? 1);
  const span = source_span(clip);
  if (span <= 0) return clip.start;
  const pos = Math.min(1, Math.max(0, (s - in_point) / span)) * SLICES;
  const slice = span / SLICES;
  let total = 0;
  for (let i = 0; i < SLICES; i++) {
    const dt = slice / ramp_speed_at(clip.speedRamp, (i + 0.5) / SLICES);
    if (pos <= i + 1) return clip.start + total + (pos - i) * dt;
    total += dt;
  }
  return clip.start + total;
}

/**
 * The keys of a ramp between positions u0 and u1, rescaled to 0..1. The speeds
 * at the two cut points become the new end keys, so the piece plays its
 * material exactly as the whole clip did.
 */
export function slice_ramp(keys: readonly RampKey[], u0: number, u1: number): RampKey[] {
  const width = u1 - u0 || 1;
  const out: RampKey[] = [];
  if (u0 > 0) out.push({ t: 0, speed: ramp_speed_at(keys, u0) });
  for (const k of keys) {
    if ((u0 > 0 && !(k.t > u0)) || (u1 < 1 && !(k.t < u1))) continue;
    out.push({ t: (k.t - u0) / width, speed: k.speed });
  }
  if (u1 < 1) out.push({ t: 1, speed: ramp_speed_at(keys, u1) });
  return out;
}

