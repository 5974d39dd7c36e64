// The timeline's arithmetic: how time maps to pixels, the ruler's ticks,
// snapping, drags and the sizes of what is drawn. Pure functions, no DOM.

import type { ToolId } from "../screen/store";

export const BASE_WIDTH = 1100;
export const MAX_BASE_SCALE = 34;
export const LEFT_INSET = 12;
export const HEADER_WIDTH = 236;
export const RULER_HEIGHT = 24;
export const CHAPTERS_HEIGHT = 22;
export const THIN_TRACK_HEIGHT = 12;
export const TRACK_HEIGHT_MIN = 20;
export const TRACK_HEIGHT_MAX = 160;
export const EDGE_GRAB = 8;
export const SNAP_DISTANCE = 8;
export const DRAG_THRESHOLD = 3;
export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 32;
export const MIN_CLIP_WIDTH = 12;

export function clamp(v: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, v));
}

export function clamp_zoom(zoom: number): number {
  return clamp(zoom, ZOOM_MIN, ZOOM_MAX);
}

/** Seconds the ruler spans: the timeline plus room to drop after it. */
export function visible_span(duration: number): number {
  return Math.max(15, duration * 1.15 + 4);
}

/** Pixels per second at zoom 1. */
export function base_scale(duration: number): number {
  return Math.min(MAX_BASE_SCALE, BASE_WIDTH / visible_span(duration));
}

export function scale_of(duration: number, zoom: number): number {
  return base_scale(duration) * zoom;
}

export function lane_width(duration: number, scale: number, viewport: number, header: number): number {
  return Math.max(visible_span(duration) * scale + 24, viewport - header);
}

/** x of a time inside the lanes. */
export function x_of(t: number, scale: number): number {
  return LEFT_INSET + t * scale;
}

/** The time under a pointer, x measured from the lanes' left edge. */
export function time_at(x: number, scale: number, duration: number): number {
  return clamp((x - LEFT_INSET) / scale, 0, duration);
}

export function zoom_to_slider(zoom: number): number {
  return (Math.log(zoom / ZOOM_MIN) / Math.log(ZOOM_MAX / ZOOM_MIN)) * 1000;
}

export function slider_to_zoom(value: number): number {
  return ZOOM_MIN * Math.pow(ZOOM_MAX / ZOOM_MIN, value / 1000);
}

/** The zoom after a modified wheel turn. */
export function wheel_zoom(zoom: number, deltaY: number, deltaX: number): number {
  return clamp_zoom(zoom * Math.pow(1.0015, -(deltaY !== 0 ? deltaY : deltaX)));
}

/** Scroll left that keeps time t under a pointer at x (from the scroller's left edge). */
export function anchored_scroll(t: number, scale: number, pointer_x: number, header: number): number {
  return header + LEFT_INSET + t * scale - pointer_x;
}

/** The zoom that fits the whole timeline into the lanes. */
export function fit_zoom(viewport: number, header: number, duration: number): number {
  if (duration <= 0) return 1;
  return clamp_zoom((viewport - header - 32) / (duration * base_scale(duration)));
}

// ---- ruler -------------------------------------------------------------------------

export interface Tick {
  t: number;
  /** 0 labelled, 1 the half mark, 2 the rest. */
  level: 0 | 1 | 2;
}

export interface TickPlan {
  major: number;
  minor: number;
  subdivision: number;
  ticks: Tick[];
}

export function tick_steps(fps: number): number[] {
  return [1 / fps, 2 / fps, 5 / fps, 10 / fps, 15 / fps, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600];
}

export function ruler_ticks(
  scale: number,
  fps: number,
  scroll_left: number,
  viewport: number,
  header: number,
  span: number,
): TickPlan {
  const major = tick_steps(fps).find((s) => s * scale >= 96) ?? 3600;
  const frame = 1 / fps - 1e-9;
  const subdivision = [10, 5, 2].find((n) => major / n >= frame && (major / n) * scale >= 7) ?? 1;
  const minor = major / subdivision;
  const from = Math.max(0, Math.floor((scroll_left - header) / scale / major) * major - major);
  const to = Math.min(span, (scroll_left + viewport) / scale + major);
  const ticks: Tick[] = [];
  const first = Math.max(0, Math.ceil(from / minor - 1e-9));
  for (let k = first; k * minor <= to + 1e-9; k++) {
    const t = Math.round(k * minor * fps) / fps;
    const index = k % subdivision;
    const level = index === 0 ? 0 : subdivision % 2 === 0 && index === subdivision / 2 ? 1 : 2;
    ticks.push({ t, level });
    if (ticks.length > 5000) break;
  }
  return { major, minor, subdivision, ticks };
}

/** Whether tick labels show the frames field at this scale. */
export function labels_show_frames(scale: number, fps: number): boolean {
  return scale / fps >= 6;
}

/** A label within −8..+82 px of the playhead or the snap flag is hidden. */
export function label_covered(label_x: number, marks_x: readonly number[]): boolean {
  return marks_x.some((m) => label_x - m >= -8 && label_x - m <= 82);
}

// ---- snapping ----------------------------------------------------------------------------

export interface SnapResult {
  time: number;
  /** The target snapped to, when one was. */
  target?: number;
}

export type Snapper = (t: number) => SnapResult;

/**
 * Rounds to frames, then takes the nearest target strictly closer than the snap
 * distance (8 px at this scale) to the unrounded time, when snapping is on.
 */
export function make_snapper(targets: readonly number[], fps: number, scale: number, on: boolean): Snapper {
  const reach = SNAP_DISTANCE / scale;
  return (t) => {
    const rounded = Math.round(t * fps) / fps;
    if (!on) return { time: rounded };
    let best: number | undefined;
    for (const target of targets) {
      const d = Math.abs(target - t);
      if (d < reach && (best === undefined || d < Math.abs(best - t))) best = target;
    }
    return best === undefined ? { time: rounded } : { time: best, target: best };
  };
}

/** The start a moved clip lands on: start or end snaps (the start winning ties), else the frame-rounded start, never before 0. */
export function moved_start(start0: number, length: number, offset: number, snap: Snapper, fps: number): SnapResult {
  const proposed = start0 + offset;
  const s = snap(proposed);
  const e = snap(proposed + length);
  let result: SnapResult;
  if (s.target !== undefined && (e.target === undefined || Math.abs(s.target - proposed) <= Math.abs(e.target - (proposed + length)))) {
    result = s;
  } else if (e.target !== undefined) {
    result = { time: e.target - length, target: e.target };
  } else {
    result = { time: Math.round(proposed * fps) / fps };
  }
  return { ...result, time: Math.max(0, result.time) };
}

// ---- clips ----------------------------------------------------------------------------------

export function clip_width(length: number, scale: number): number {
  return Math.max(MIN_CLIP_WIDTH, Math.round(length * scale) - 2);
}

/** A lane's drawing: a clip by its index, or a run of clips too narrow to tell apart, drawn as one block. */
export type LaneItem = { kind: "clip"; index: number } | { kind: "run"; first: number; last: number; start: number; end: number };

/**
 * What a lane draws between pixels `from` and `to`: clips wholly outside are left out, and
 * neighbouring clips narrower than half the smallest drawn clip (so each would cover its
 * neighbours) merge into runs. A zoomed-out long episode then costs what its width costs,
 * not what its clip count costs. Clips are in time order.
 */
export function lane_items(clips: readonly { start: number; end: number }[], scale: number, from: number, to: number): LaneItem[] {
  const items: LaneItem[] = [];
  const narrow = (i: number) => (clips[i].end - clips[i].start) * scale < MIN_CLIP_WIDTH / 2;
  let i = 0;
  while (i < clips.length) {
    const c = clips[i];
    if (x_of(c.end, scale) + MIN_CLIP_WIDTH < from || x_of(c.start, scale) > to) {
      i++;
      continue;
    }
    let last = i;
    let end = c.end;
    if (narrow(i))
      while (last + 1 < clips.length && narrow(last + 1) && (clips[last + 1].start - end) * scale < MIN_CLIP_WIDTH && x_of(clips[last + 1].start, scale) <= to) {
        last++;
        end = Math.max(end, clips[last].end);
      }
    items.push(last === i ? { kind: "clip", index: i } : { kind: "run", first: i, last, start: c.start, end });
    i = last + 1;
  }
  return items;
}

export type Grab = "start" | "end" | "body";

/** Which part of a clip a press at x (from its left edge) takes: an edge within 8 px wins over the body. */
export function grab_at(x: number, width: number): Grab {
  if (x < EDGE_GRAB) return "start";
  if (x >= width - EDGE_GRAB) return "end";
  return "body";
}

export type GestureKind = "move" | "trim" | "ripple" | "roll" | "rate" | "slip" | "slide";

/** The gesture a tool makes of a press on a clip part. */
export function gesture_for(tool: ToolId, grab: Grab): GestureKind | null {
  if (tool === "slip") return "slip";
  if (tool === "slide") return "slide";
  if (grab !== "body") {
    if (tool === "select") return "trim";
    if (tool === "ripple" || tool === "roll" || tool === "rate") return tool;
  }
  return "move";
}

/** Where the view scrolls while playing with follow on; undefined when the playhead is in view. */
export function follow_scroll(playhead_x: number, scroll_left: number, lanes_width: number): number | undefined {
  const rel = playhead_x - scroll_left;
  if (rel >= 0 && rel <= lanes_width * 0.9) return undefined;
  return Math.max(0, playhead_x - lanes_width * 0.1);
}

// ---- waveforms, filmstrips, caption groups ----------------------------------------------------------

/**
 * The bars of a clip's waveform: its span of peaks, reduced to about 600 by taking each group's maximum.
 * Peaks are placed by the rate the back end cut them at, which differs from count ÷ probed duration
 * when the sound is shorter or longer than the file.
 */
export function waveform_bars(peaks: readonly number[], per_second: number, in_point: number, length: number, volume: number): number[] {
  if (peaks.length === 0 || !(per_second > 0)) return [];
  const from = clamp(Math.floor(in_point * per_second), 0, peaks.length - 1);
  const to = clamp(Math.max(from + 1, Math.ceil((in_point + length) * per_second)), from + 1, peaks.length);
  const n = to - from;
  const group = Math.max(1, Math.floor(n / 600));
  const bars: number[] = [];
  for (let i = from; i < to; i += group) {
    let peak = 0;
    for (let j = i; j < Math.min(to, i + group); j++) peak = Math.max(peak, peaks[j]);
    bars.push(Math.max(0.04, Math.min(1, peak * volume)));
  }
  return bars;
}

/** Bars reduced to at most one every two pixels of `width`, each group by its maximum. */
export function bars_for_width(bars: readonly number[], width: number): readonly number[] {
  const most = Math.max(1, Math.floor(width / 2));
  if (bars.length <= most) return bars;
  const out: number[] = [];
  for (let g = 0; g < most; g++) {
    const from = Math.floor((g * bars.length) / most);
    const to = Math.floor(((g + 1) * bars.length) / most);
    let peak = 0;
    for (let i = from; i < to; i++) peak = Math.max(peak, bars[i]);
    out.push(peak);
  }
  return out;
}

/** A waveform's bars as one path in a box `width` wide and 1 high, each bar centred vertically. */
export function wave_path(bars: readonly number[], width: number): string {
  if (bars.length === 0) return "";
  const step = width / bars.length;
  const bar = Math.max(1, step * 0.7);
  const n = (v: number) => Math.round(v * 1000) / 1000;
  return bars.map((h, i) => `M${n(i * step)} ${n((1 - h) / 2)}h${n(bar)}v${n(h)}h${n(-bar)}z`).join("");
}

/** The fixed stand-in waveform of a sound clip without a source. */
export const PLACEHOLDER_BARS: readonly number[] = Array.from(
  { length: 220 },
  (_, i) => 0.25 + Math.abs(0.6 * Math.sin(0.37 * i) + 0.3 * Math.sin(1.13 * i) + 0.1 * Math.sin(2.9 * i)) * 0.75,
);

export function tile_width(width: number | undefined, height: number | undefined): number {
  const ratio = width && height ? width / height : 16 / 9;
  return Math.max(24, Math.round(52 * ratio));
}

/** The frame index each tile of a clip shows. */
export function tile_frames(clip_px: number, tile_px: number, in_point: number, scale: number, duration: number, count: number): number[] {
  const tiles = Math.min(400, Math.ceil(clip_px / tile_px));
  const out: number[] = [];
  for (let i = 0; i < tiles; i++) {
    const t = in_point + ((i + 0.5) * tile_px) / scale;
    out.push(clamp(Math.floor((t / Math.max(duration, 1e-6)) * count), 0, count - 1));
  }
  return out;
}

export interface CaptionGroup {
  start: number;
  end: number;
  words: string;
}

/** Consecutive captions joined while the gap is at most 0.35 s and the group is narrower than 80 px. */
export function caption_groups(clips: readonly { start: number; end: number; text?: string; label?: string }[], scale: number): CaptionGroup[] {
  const out: CaptionGroup[] = [];
  let current: CaptionGroup | undefined;
  for (const c of [...clips].sort((a, b) => a.start - b.start)) {
    const text = c.text ?? c.label ?? "";
    if (current && c.start - current.end <= 0.35 && (current.end - current.start) * scale < 80) {
      current.end = Math.max(current.end, c.end);
      current.words = current.words ? `${current.words} ${text}` : text;
    } else {
      current = { start: c.start, end: c.end, words: text };
      out.push(current);
    }
  }
  return out;
}
