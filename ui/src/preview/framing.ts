// The pane's arithmetic for its viewing aids: framing a clip by dragging its
// picture, the speaker box over a framed clip, panning a zoomed frame and the
// before-and-after split. Pure functions; PreviewPane and aids.tsx draw them.

import type { TimelineClip } from "../project/types";
import { crop_path, crop_rects_at, type Box } from "./compositor/clip_state";

export interface CropKey {
  t: number;
  rects: Box[];
  manual?: boolean;
  [key: string]: unknown;
}

/** A clip's crop path as the project keeps it (with the editor's `mode` and `aspect`). */
export interface ClipCropPath {
  layout?: "single" | "stacked" | "side_by_side";
  mode?: string;
  aspect?: string;
  keyframes: CropKey[];
  [key: string]: unknown;
}

/**
 * How a drag moves the crop. The speaker-framing tools may hand the pane their
 * own; these defaults move the rectangle against the drag (so the picture
 * follows the pointer) and pin the result as a manual keyframe.
 */
export interface CropDrag {
  /** The rectangle moved by a drag of (dx, dy), fractions of the frame. */
  nudge: (rect: Box, dx: number, dy: number) => Box;
  /** The path with `rects` pinned at source time t. */
  set_keyframe: (path: ClipCropPath, t: number, rects: Box[]) => ClipCropPath;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function nudge_rect(rect: Box, dx: number, dy: number): Box {
  return {
    ...rect,
    x: clamp(rect.x - dx * rect.w, 0, Math.max(0, 1 - rect.w)),
    y: clamp(rect.y - dy * rect.h, 0, Math.max(0, 1 - rect.h)),
  };
}

export function pin_keyframe(path: ClipCropPath, t: number, rects: Box[]): ClipCropPath {
  const kept = path.keyframes.filter((k) => Math.abs(k.t - t) >= 1 / 30);
  return { ...path, keyframes: [...kept, { t, rects, manual: true }].sort((a, b) => a.t - b.t) };
}

export const DEFAULT_CROP_DRAG: CropDrag = { nudge: nudge_rect, set_keyframe: pin_keyframe };

/** The centred crop of a source `source` wide (w ÷ h) shown in a frame `target` wide; none when they match. */
export function centred_crop_path(aspect: string, source: number, target: number): ClipCropPath | undefined {
  if (!(source > 0) || !(target > 0) || Math.abs(source - target) < 0.01) return undefined;
  const w = source > target ? target / source : 1;
  const h = source > target ? 1 : source / target;
  return { mode: "centre", layout: "single", aspect, keyframes: [{ t: 0, rects: [{ x: (1 - w) / 2, y: (1 - h) / 2, w, h }] }] };
}

/** Seconds into the clip's source file at timeline time t, as crop paths count them (speed not applied). */
export function crop_time(clip: TimelineClip, t: number): number {
  return (clip.inPoint ?? 0) + (t - clip.start);
}

export interface FramingState {
  playing: boolean;
  zoomed: boolean;
  /** The framing callback is given. */
  wanted: boolean;
}

/**
 * The path a drag would edit when the main clip can be framed by hand: a video
 * of known size whose path (or, without one, the centred crop) has one panel.
 */
export function framable_path(clip: TimelineClip | undefined, aspect: string, frame_ratio: number, state: FramingState): ClipCropPath | undefined {
  if (!clip || !state.wanted || state.playing || state.zoomed || clip.still || !clip.source?.hasVideo) return undefined;
  const w = Number(clip.source.width);
  const h = Number(clip.source.height);
  if (!(w > 0) || !(h > 0)) return undefined;
  const path = (crop_path(clip) as ClipCropPath | undefined) ?? centred_crop_path(aspect, w / h, frame_ratio);
  if (!path || (path.layout ?? "single") !== "single") return undefined;
  return path.keyframes.every((k) => k.rects.length === 1) ? path : undefined;
}

/** A source-picture box as fractions of the frame that shows crop rectangle `crop`. */
export function box_in_crop(box: Box, crop: Box): Box {
  return { x: (box.x - crop.x) / crop.w, y: (box.y - crop.y) / crop.h, w: box.w / crop.w, h: box.h / crop.h };
}

export interface TrackedSpeaker {
  /** The face box, fractions of the source picture. */
  box: Box;
  label: string;
}

/** Answers who is on screen at a source time, from the clip's speaker analysis. */
export type SpeakerLookup = (clip: TimelineClip, sourceTime: number) => TrackedSpeaker | undefined;

export const PLACEHOLDER_SPEAKER: Box = { x: 0.28, y: 0.16, w: 0.44, h: 0.36 };

/**
 * The box drawn over a framed clip (fractions of the frame) and its label; none
 * for a clip without a tracked single-panel crop.
 */
export function speaker_box(
  clip: TimelineClip | undefined,
  t: number,
  lookup?: SpeakerLookup,
  view_label?: (mode: string) => string | undefined,
): TrackedSpeaker | undefined {
  const path = clip && (crop_path(clip) as ClipCropPath | undefined);
  if (!clip || !path || path.mode === "centre" || (path.layout ?? "single") !== "single") return undefined;
  const rects = crop_rects_at(clip, t);
  if (rects.length !== 1) return undefined;
  const found = lookup?.(clip, crop_time(clip, t));
  if (!found) return { box: PLACEHOLDER_SPEAKER, label: "Speaker 1" };
  const view = path.mode ? view_label?.(path.mode) : undefined;
  return { box: box_in_crop(found.box, rects[0]), label: view ? `${view} · ${found.label}` : found.label };
}

/** The pan of a zoomed frame kept within reach: ±((frame × scale − stage) ÷ 2 + 24) px per axis. */
export function clamp_pan(
  pan: { x: number; y: number },
  frame: { w: number; h: number },
  stage: { w: number; h: number },
  scale: number,
): { x: number; y: number } {
  const reach = (f: number, s: number) => Math.max(0, (f * scale - s) / 2 + 24);
  const rx = reach(frame.w, stage.w);
  const ry = reach(frame.h, stage.h);
  return { x: clamp(pan.x, -rx, rx), y: clamp(pan.y, -ry, ry) };
}

/** The before-and-after split stays between 5 % and 95 %. */
export function clamp_split(split: number): number {
  return Math.round(clamp(split, 0.05, 0.95) * 1000) / 1000;
}
