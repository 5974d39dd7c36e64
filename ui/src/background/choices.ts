// What the Background card offers and which part of a clip it renders: the
// modes, the swatches, the options a render sends and the ranges it covers.

import { source_span } from "../project/ramp_math";
import type { TimelineClip } from "../project/types";
import type { BackgroundMode, BackgroundOptions } from "./client";

export const BACKGROUND_MODES: { id: BackgroundMode; title: string; hint: string; current: string }[] = [
  { id: "blur", title: "Blur the background", hint: "Keeps you sharp", current: "Blurred" },
  { id: "remove", title: "Remove it", hint: "See-through behind you", current: "Removed" },
  { id: "replace", title: "Swap for a colour or photo", hint: "Your brand, your backdrop", current: "Swapped" },
  { id: "studio", title: "Studio look", hint: "Soft light, darker edges", current: "Studio look" },
];

/** The replacement background: one colour, a top-to-bottom gradient, or a picture. */
export type Fill = { color: string } | { gradient: [string, string] } | { imagePath: string };

export const SWATCHES: { name: string; fill: Fill }[] = [
  { name: "Ink", fill: { color: "#111116" } },
  { name: "Paper", fill: { color: "#F5F4F0" } },
  { name: "Ember", fill: { color: "#FF4A2B" } },
  { name: "Sky", fill: { color: "#5B8CFF" } },
  { name: "Ember glow", fill: { gradient: ["#FF9466", "#111116"] } },
];

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export function swatch_matches(swatch: Fill, fill: Fill): boolean {
  if ("color" in swatch && "color" in fill) return same(swatch.color, fill.color);
  if ("gradient" in swatch && "gradient" in fill) return same(swatch.gradient[0], fill.gradient[0]) && same(swatch.gradient[1], fill.gradient[1]);
  return false;
}

/** The options a render sends for a mode. */
export function render_options(mode: BackgroundMode, strength: number, fill: Fill): BackgroundOptions {
  if (mode === "replace") return { ...fill } as BackgroundOptions;
  if (mode === "remove") return {};
  return { strength: Math.round(strength * 100) / 100 };
}

/** The source seconds the clip uses, cut at the source's end. */
export function used_range(clip: TimelineClip): { start: number; end: number } {
  const start = clip.inPoint ?? 0;
  const duration = clip.source?.durationSec;
  const end = start + source_span(clip);
  return { start, end: typeof duration === "number" && Number.isFinite(duration) ? Math.min(end, duration) : end };
}

/** Three seconds around the playhead (the middle when it's unknown), inside the used range. */
export function preview_window(clip: TimelineClip, playhead?: number): { start: number; end: number } {
  const { start, end } = used_range(clip);
  const t = playhead === undefined ? (start + end) / 2 : start + (playhead - clip.start);
  const from = Math.max(start, Math.min(t - 1.5, end - 3));
  return { start: from, end: Math.min(end, from + 3) };
}

/** The last part of a path, for showing a chosen picture. */
export function file_name(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? path;
}
