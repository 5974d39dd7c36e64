// Style builders of the picture stack: every picture operation of the preview
// is a CSS style on an ordinary element (masks as mask images or clip paths,
// moves as transforms), so the page composites it without a canvas.
// Positions are fractions of the frame written as percentages.

import type { CSSProperties } from "react";
import { mask_position, type ClipMask } from "../../editor/mask";
import { source_time_at } from "../../project/ramp_math";
import type { TimelineClip } from "../../project/types";
import type { MoveState, RecipeState } from "../../graphics/transitions";
import { punch_zoom_at } from "../../editor/smart/punch";
import { crop_rects_at, fixed3, type Box } from "./clip_state";

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
/** A fraction as a percentage with three decimals. */
export const pct = (f: number) => `${fixed3(f * 100)}%`;
const n4 = (v: number) => String(Math.round(v * 10000) / 10000);

export const BLUR_FILL: CSSProperties = { filter: "blur(6cqw) brightness(0.85)", transform: "scale(1.12)" };

// ---- clip masks ----

export function clip_mask_style(mask: ClipMask | undefined, local_time: number): CSSProperties {
  if (!mask) return {};
  const { x: cx, y: cy } = mask_position(mask, local_time);
  const f = clamp(mask.feather ?? 0, 0.02, 1);
  const hx = clamp(mask.w / 2, 0.005, 1);
  const hy = clamp(mask.h / 2, 0.005, 1);
  const inside = mask.invert ? "transparent" : "#000";
  const outside = mask.invert ? "#000" : "transparent";
  if (mask.shape === "path" && (mask.points?.length ?? 0) >= 3) {
    const points = mask.points!.map(([px, py]) => `${n4(cx + px * 2 * hx)},${n4(cy + py * 2 * hy)}`).join(" ");
    const invert = mask.invert ? `<feComponentTransfer><feFuncA type="table" tableValues="1 0"/></feComponentTransfer>` : "";
    const svg =
      `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1" preserveAspectRatio="none">` +
      `<filter id="m" filterUnits="userSpaceOnUse" x="0" y="0" width="1" height="1">` +
      `<feGaussianBlur stdDeviation="${n4((f * hx) / 3)} ${n4((f * hy) / 3)}"/>${invert}</filter>` +
      `<polygon fill-rule="evenodd" fill="#000" filter="url(#m)" points="${points}"/></svg>`;
    const image = `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
    return { maskImage: image, WebkitMaskImage: image, maskSize: "100% 100%", WebkitMaskSize: "100% 100%", maskRepeat: "no-repeat", WebkitMaskRepeat: "no-repeat" };
  }
  if (mask.shape === "ellipse") {
    const image = `radial-gradient(${pct(hx)} ${pct(hy)} at ${pct(cx)} ${pct(cy)}, ${inside} ${pct(1 - f)}, ${outside} 100%)`;
    return { maskImage: image, WebkitMaskImage: image };
  }
  const band = (dir: string, c: number, h: number) =>
    `linear-gradient(${dir}, transparent ${pct(c - h)}, #000 ${pct(c - h * (1 - f))}, #000 ${pct(c + h * (1 - f))}, transparent ${pct(c + h)})`;
  const bands = [band("to right", cx, hx), band("to bottom", cy, hy)];
  if (mask.invert) {
    const image = ["linear-gradient(#000, #000)", ...bands].join(", ");
    return { maskImage: image, WebkitMaskImage: image, maskComposite: "exclude, intersect, add", WebkitMaskComposite: "xor, source-in, source-over" };
  }
  const image = bands.join(", ");
  return { maskImage: image, WebkitMaskImage: image, maskComposite: "intersect, add", WebkitMaskComposite: "source-in, source-over" };
}

// ---- transitions ----

export function move_style(m: MoveState): string | undefined {
  if (Math.abs(m.x) + Math.abs(m.y) + Math.abs(m.s - 1) + Math.abs(m.r) < 1e-6) return undefined;
  return `translate(${fixed3(m.x * 100)}%, ${fixed3(m.y * 100)}%) rotate(${fixed3(m.r)}deg) scale(${fixed3(m.s)})`;
}

export function transition_mask_style(state: RecipeState | undefined, aspect: number, luma_ref: string): CSSProperties {
  const mask = state?.mask;
  if (!mask) return {};
  const outer = mask.edge * (1 + mask.feather);
  const inner = outer - mask.feather;
  const image = (value: string): CSSProperties => ({ maskImage: value, WebkitMaskImage: value });
  const linear = (dir: string) => image(`linear-gradient(${dir}, #000 ${pct(inner)}, transparent ${pct(outer)})`);
  switch (mask.shape) {
    case "left":
      return linear("to left");
    case "right":
      return linear("to right");
    case "up":
      return linear("to top");
    case "down":
      return linear("to bottom");
    case "circle":
      return image(`radial-gradient(circle farthest-corner at 50% 50%, #000 ${pct(inner)}, transparent ${pct(outer)})`);
    case "clock":
      return image(`conic-gradient(from 0deg at 50% 50%, #000 ${fixed3(inner * 360)}deg, transparent ${fixed3(outer * 360)}deg)`);
    case "diamond": {
      const e = (outer + inner) / 2;
      const n = 50 * e * (aspect + 1);
      const r = 50 * e * (1 + 1 / aspect);
      return { clipPath: `polygon(50% ${fixed3(50 - n)}%, ${fixed3(50 + r)}% 50%, 50% ${fixed3(50 + n)}%, ${fixed3(50 - r)}% 50%)` };
    }
    case "luma":
      return { filter: `url(#${luma_ref})` };
    default:
      return {};
  }
}

// ---- what a panel shows ----

interface BlurKey {
  t: number;
  x: number;
  y: number;
  w: number;
  h: number;
}

export function object_blur_box(keys: readonly BlurKey[], s: number): Box | undefined {
  const sorted = [...keys].sort((a, b) => a.t - b.t);
  if (sorted.length === 0) return undefined;
  if (s < sorted[0].t - 0.2 || s > sorted[sorted.length - 1].t + 0.2) return undefined;
  const w = clamp(Math.max(...sorted.map((k) => k.w)), 0.01, 1);
  const h = clamp(Math.max(...sorted.map((k) => k.h)), 0.01, 1);
  const place = (k: BlurKey) => ({ x: clamp(k.x + k.w / 2 - w / 2, 0, 1 - w), y: clamp(k.y + k.h / 2 - h / 2, 0, 1 - h) });
  let at = place(sorted[0]);
  if (s >= sorted[sorted.length - 1].t) at = place(sorted[sorted.length - 1]);
  else if (s > sorted[0].t) {
    const i = sorted.findIndex((k) => k.t > s);
    const [a, b] = [place(sorted[i - 1]), place(sorted[i])];
    const f = (s - sorted[i - 1].t) / Math.max(1e-9, sorted[i].t - sorted[i - 1].t);
    at = { x: a.x + (b.x - a.x) * f, y: a.y + (b.y - a.y) * f };
  }
  return { ...at, w, h };
}

function source_aspect(clip: TimelineClip): number | undefined {
  const w = Number(clip.source?.width);
  const h = Number(clip.source?.height);
  return w > 0 && h > 0 ? w / h : undefined;
}

export function clip_view(clip: TimelineClip, t: number, panel_aspect: number): Box {
  const rects = crop_rects_at(clip, t);
  if (rects.length) return rects[0];
  const a = panel_aspect;
  const r = source_aspect(clip) ?? a;
  const blur = clip.fit === "blur";
  const s = blur ? Math.max(1, a / r) : Math.min(1, a / r);
  const c = blur ? Math.max(1, r / a) : Math.min(1, r / a);
  const base = { x: (1 - s) / 2, y: (1 - c) / 2, w: s, h: c };
  const local = t - clip.start;
  const { zoom: z, ...focus } = punch_zoom_at(clip, local);
  if (blur || z <= 1.001) return base;
  return {
    x: base.x + (s - s / z) * (0.5 + focus.x / 2),
    y: base.y + (c - c / z) * (0.5 + focus.y / 2),
    w: s / z,
    h: c / z,
  };
}

export function relative_box(b: Box, v: Box): Box {
  return { x: (b.x - v.x) / v.w, y: (b.y - v.y) / v.h, w: b.w / v.w, h: b.h / v.h };
}

/** Each object blur of a clip at time t, in the fractions of a panel's view. */
export function object_blurs(clip: TimelineClip, t: number, view: Box): Box[] {
  const objects = Array.isArray(clip.objects) ? (clip.objects as { blur?: boolean; keys?: BlurKey[] }[]) : [];
  const s = source_time_at(clip, t);
  const out: Box[] = [];
  for (const o of objects) {
    if (!o?.blur || !Array.isArray(o.keys)) continue;
    const box = object_blur_box(o.keys, s);
    if (box) out.push(relative_box(box, view));
  }
  return out;
}

/** A blur span inside a panel; its strength follows the box's size in the whole frame. */
export function blur_span_style(b: Box, panel: Box = { x: 0, y: 0, w: 1, h: 1 }): CSSProperties {
  const a = (b.w * panel.w * 100).toFixed(2);
  const c = (b.h * panel.h * 100).toFixed(2);
  return {
    position: "absolute",
    left: pct(b.x),
    top: pct(b.y),
    width: pct(b.w),
    height: pct(b.h),
    backdropFilter: `blur(calc(0.2 * min(${a}cqw, ${c}cqh)))`,
    WebkitBackdropFilter: `blur(calc(0.2 * min(${a}cqw, ${c}cqh)))`,
  };
}
