// Crop paths on clips: the rectangles at a moment, where each one shows in the
// output frame, cutting a plan to a clip, and the user's own keyframes.
// Everything here is pure and leaves its inputs alone.

import type { CSSProperties } from "react";
import type { CropKeyframe, CropPath, CropPlan, CropRect } from "./types";

/** The rectangles at a source time: the end keyframes outside the path, linear in between. */
export function crop_rects_at(path: Pick<CropPlan, "keyframes"> | null | undefined, t: number): CropRect[] {
  const keys = path?.keyframes ?? [];
  if (keys.length === 0) return [];
  if (t <= keys[0].t) return keys[0].rects.map((r) => ({ ...r }));
  const last = keys[keys.length - 1];
  if (t >= last.t) return last.rects.map((r) => ({ ...r }));
  let lo = 0;
  let hi = keys.length - 1;
  // keys[lo].t <= t < keys[hi].t
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (keys[mid].t <= t) lo = mid;
    else hi = mid;
  }
  const a = keys[lo];
  const b = keys[hi];
  const s = (t - a.t) / Math.max(1e-9, b.t - a.t);
  return a.rects.map((ra, i) => {
    const rb = b.rects[i] ?? ra;
    return {
      x: ra.x + (rb.x - ra.x) * s,
      y: ra.y + (rb.y - ra.y) * s,
      w: ra.w + (rb.w - ra.w) * s,
      h: ra.h + (rb.h - ra.h) * s,
    };
  });
}

/** Where each rectangle of the path is shown in the output frame. */
export function crop_panels(path: Pick<CropPlan, "layout"> | null | undefined): CropRect[] {
  switch (path?.layout) {
    case "stacked":
      return [
        { x: 0, y: 0, w: 1, h: 0.5 },
        { x: 0, y: 0.5, w: 1, h: 0.5 },
      ];
    case "side_by_side":
      return [
        { x: 0, y: 0, w: 0.5, h: 1 },
        { x: 0.5, y: 0, w: 0.5, h: 1 },
      ];
    default:
      return [{ x: 0, y: 0, w: 1, h: 1 }];
  }
}

/** The style of a picture inside a panel so that only `rect` of it shows. */
export function crop_view_style(rect: CropRect): CSSProperties {
  const w = Math.max(rect.w, 1e-6);
  const h = Math.max(rect.h, 1e-6);
  return {
    position: "absolute",
    width: `${100 / w}%`,
    height: `${100 / h}%`,
    left: `${(-rect.x / w) * 100}%`,
    top: `${(-rect.y / h) * 100}%`,
    maxWidth: "none",
    objectFit: "fill",
  };
}

export interface CropView {
  rect: CropRect;
  /** The part of the output frame it fills. */
  panel: CropRect;
  style: CSSProperties;
}

/** The crop of a path at a source time, ready to draw: one entry per panel. */
export function crop_at(path: Pick<CropPlan, "keyframes" | "layout"> | null | undefined, t: number): CropView[] {
  const panels = crop_panels(path);
  return crop_rects_at(path, t).map((rect, i) => ({ rect, panel: panels[i] ?? panels[0], style: crop_view_style(rect) }));
}

/** The keyframes that matter for [start, end]: from the last at or before start to the first at or after end. */
export function trim_crop_plan<P extends Pick<CropPlan, "keyframes">>(plan: P, start: number, end: number): P {
  const keys = plan.keyframes;
  if (keys.length === 0) return { ...plan, keyframes: [] };
  let first = 0;
  for (let i = 0; i < keys.length; i++) if (keys[i].t <= start) first = i;
  let last = keys.length - 1;
  for (let i = keys.length - 1; i >= 0; i--) if (keys[i].t >= end) last = i;
  if (last < first) last = first;
  return { ...plan, keyframes: keys.slice(first, last + 1) };
}

/**
 * A newly planned path keeps the user's own keyframes of the old path when
 * they still fit (same shape and layout): automatic keys near them give way.
 */
export function keep_manual_keyframes(next: CropPath, old: CropPath | null | undefined): CropPath {
  const manual = (old?.keyframes ?? []).filter((k) => k.manual);
  if (!old || manual.length === 0 || old.aspect !== next.aspect || old.layout !== next.layout) return next;
  const near = (k: CropKeyframe) => manual.some((m) => Math.abs(m.t - k.t) <= 0.5);
  const keyframes = [...next.keyframes.filter((k) => !near(k)), ...manual].sort((a, b) => a.t - b.t);
  return { ...next, keyframes };
}

/** A still, centred crop of the target shape, or none when the shapes already match. */
export function centre_crop_path(
  aspect: string,
  source_ratio: number | null | undefined,
  target_ratio: number | null | undefined,
): CropPath | undefined {
  if (!source_ratio || !target_ratio || !Number.isFinite(source_ratio) || !Number.isFinite(target_ratio)) return undefined;
  if (Math.abs(source_ratio - target_ratio) < 0.01) return undefined;
  const wider = source_ratio > target_ratio;
  const w = wider ? target_ratio / source_ratio : 1;
  const h = wider ? 1 : source_ratio / target_ratio;
  return {
    mode: "centre",
    aspect,
    layout: "single",
    keyframes: [{ t: 0, rects: [{ x: (1 - w) / 2, y: (1 - h) / 2, w, h }] }],
  };
}

/** Width over height of a shape text such as "9:16"; none when it isn't one. */
export function aspect_ratio(aspect: string): number | undefined {
  const [a, b] = aspect.split(":").map((s) => Number(s.trim()));
  return a > 0 && b > 0 && Number.isFinite(a / b) ? a / b : undefined;
}
