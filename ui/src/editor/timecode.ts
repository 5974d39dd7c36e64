// Time text for the editor: frame timecode or minutes and seconds, the parser
// for typed times, and the one frame rate every frame rounding uses.

import type { Aspect } from "../project/types";

let rate = 30;

/** Follows the open project's `fps`: a positive finite number rounded, else 30. */
export function set_timecode_rate(fps: unknown): void {
  rate = typeof fps === "number" && Number.isFinite(fps) && fps > 0 ? Math.max(1, Math.round(fps)) : 30;
}

export function timecode_rate(): number {
  return rate;
}

/** Rounds a time to whole frames of the timecode rate. */
export function round_to_frame(t: number, r = rate): number {
  return Math.round(t * r) / r;
}

const two = (n: number) => String(n).padStart(2, "0");

/** [dimmed leading "00:" fields (hours, then minutes), the rest]. */
export function timecode_parts(t: number, r = rate): [string, string] {
  const n = Math.max(0, Math.round(t * r));
  const s = Math.floor(n / r);
  const fields = [two(Math.floor(s / 3600)), two(Math.floor(s / 60) % 60), two(s % 60), two(n % r)];
  let dim = 0;
  while (dim < 2 && fields[dim] === "00") dim++;
  return [fields.slice(0, dim).map((f) => `${f}:`).join(""), fields.slice(dim).join(":")];
}

export function timecode(t: number, r = rate): string {
  return timecode_parts(t, r).join("");
}

export function seconds_text(t: number): string {
  const k = Math.max(0, Math.round(t * 10));
  const h = Math.floor(k / 36000);
  const m = Math.floor(k / 600) % 60;
  const s = ((k % 600) / 10).toFixed(1).padStart(4, "0");
  return h > 0 ? `${h}:${two(m)}:${s}` : `${m}:${s}`;
}

/** A time in the user's chosen format (`seconds`, anything else meaning timecode). */
export function time_text(t: number, format: string | undefined, r = rate): string {
  return format === "seconds" ? seconds_text(t) : timecode(t, r);
}

/** Reads a typed time; answers seconds rounded to whole frames, or undefined when it is not a time. */
export function parse_time(text: string, now: number, r = rate): number | undefined {
  let s = text.trim().toLowerCase().replace(/;/g, ":");
  let sign = 0;
  if (s.startsWith("+")) sign = 1;
  else if (s.startsWith("-") || s.startsWith("\u2212")) sign = -1;
  if (sign !== 0) s = s.slice(1).trim();
  if (!s) return undefined;
  let value: number;
  let m: RegExpMatchArray | null;
  if ((m = s.match(/^(\d+(?:\.\d*)?|\.\d+)f$/))) value = Number(m[1]) / r;
  else if ((m = s.match(/^(\d+(?:\.\d*)?|\.\d+)s?$/))) value = Number(m[1]);
  else if (/^\d+(:\d+){1,3}$/.test(s)) {
    const n = s.split(":").map(Number);
    if (n.length === 4) value = n[0] * 3600 + n[1] * 60 + n[2] + n[3] / r;
    else if (n.length === 3) value = n[0] * 60 + n[1] + n[2] / r;
    else value = n[0] * 60 + n[1];
  } else return undefined;
  if (sign !== 0) value = now + sign * value;
  return Math.max(0, Math.round(value * r) / r);
}

export interface SafeMargins {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/** Where app buttons cover the picture, as fractions of the frame. */
export function safe_margins(aspect: Aspect | string): SafeMargins {
  if (aspect === "9:16") return { top: 0.1, bottom: 0.2, right: 0.12, left: 0 };
  if (aspect === "4:5") {
    const side = (1 - 0.75 / 0.8) / 2;
    return { top: 0, bottom: 0, left: side, right: side };
  }
  return { top: 0, bottom: 0, left: 0, right: 0 };
}

/** A text's vertical place kept clear of app buttons while the safe lock is on, with the side insets. */
export function safe_placement(project: { safeLock?: unknown; aspect: string }, y: number): { y: number; insetL: number; insetR: number } {
  if (!project.safeLock) return { y, insetL: 0, insetR: 0 };
  const m = safe_margins(project.aspect);
  const lo = m.top ? m.top + 0.02 : 0;
  const hi = m.bottom ? 1 - m.bottom - 0.02 : 1;
  return { y: Math.min(hi, Math.max(lo, y)), insetL: m.left, insetR: m.right };
}

/** The title-safe frame is inset this fraction on every side. */
export const TITLE_SAFE_INSET = 0.1;
