// Curves, colour helpers, text effects and icons the catalogue programs share.

import { hex_rgb, type Fill, type GraphicPainter, type TextStyle } from "./painter";
import { hash01 } from "./transitions";

export { ease_at, hash01 } from "./transitions";
export { contrast_text } from "./painter";

export type Curve = (x: number) => number;

const c01 = (x: number) => Math.min(1, Math.max(0, x));

export const in3: Curve = (x) => c01(x) ** 3;
export const out3: Curve = (x) => 1 - (1 - c01(x)) ** 3;
export const inOut3: Curve = (x) => {
  const n = c01(x);
  return n < 0.5 ? 4 * n * n * n : 1 - (2 - 2 * n) ** 3 / 2;
};
export const out5: Curve = (x) => 1 - (1 - c01(x)) ** 5;
export const backOut: Curve = (x) => {
  const n = c01(x);
  return 1 + 2.70158 * (n - 1) ** 3 + 1.70158 * (n - 1) ** 2;
};
export const elasticOut: Curve = (x) => {
  const n = c01(x);
  if (n <= 0) return 0;
  if (n >= 1) return 1;
  return 2 ** (-10 * n) * Math.sin(((10 * n - 0.75) * 2 * Math.PI) / 3) + 1;
};

export function progress_at(t: number, start: number, length: number, curve: Curve = out3): number {
  if (length <= 0) return t >= start ? 1 : 0;
  return curve((t - start) / length);
}

export function enter_exit(t: number, dur: number) {
  return {
    enter: (start: number, length: number, curve: Curve = out3) => progress_at(t, start, length, curve),
    exit: (offset: number, length: number, curve: Curve = in3) => progress_at(t, dur - offset - length, length, curve),
  };
}

export function with_alpha(hex: string, a: number): string {
  const rgb = hex_rgb(hex) ?? [255, 255, 255];
  return `rgba(${rgb[0]},${rgb[1]},${rgb[2]},${(Math.round(c01(a) * 1000) / 1000).toString()})`;
}

export function shade_color(hex: string, k: number): string {
  const rgb = hex_rgb(hex) ?? [128, 128, 128];
  const f = Math.min(1, Math.abs(k));
  const to = k >= 0 ? 255 : 0;
  return (
    "#" +
    rgb
      .map((v) => Math.round(v + (to - v) * f))
      .map((v) => v.toString(16).padStart(2, "0"))
      .join("")
      .toUpperCase()
  );
}

export function initials_of(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "K";
  return words
    .slice(0, 2)
    .map((w) => [...w][0])
    .join("")
    .toUpperCase();
}

/** A line of text rising into (or dropping into) a band 1.3 × size high as p goes 0 → 1. */
export function line_reveal(g: GraphicPainter, text: string, style: TextStyle, p: number, from_above = false) {
  const m = g.measure(text, style);
  const band = 1.3 * m.size;
  let out = { w: m.w, size: m.size, x0: 0, x1: 0 };
  g.layer(() => {
    const x0 = (style.align ?? "center") === "left" ? style.x : style.align === "right" ? style.x - m.w : style.x - m.w / 2;
    g.clipRect(x0 - m.size, style.y - band / 2, m.w + 2 * m.size, band);
    const off = (1 - c01(p)) * band * (from_above ? -1 : 1);
    out = g.text(text, { ...style, y: style.y + off });
  });
  return out;
}

/** Per-character progress of a staggered entrance. */
export function stagger(t: number, start: number, i: number, step: number, length: number, curve: Curve = out3): number {
  return progress_at(t, start + i * step, length, curve);
}

/** Types on `speed` characters a second with a cursor bar while typing and blinking after. */
export function type_on(g: GraphicPainter, text: string, style: TextStyle, t: number, start: number, speed: number, cursor: string) {
  const count = [...text].length;
  const n = Math.floor(Math.max(0, t - start) * speed);
  const shown = Math.min(count, n);
  const m = g.text(text, { ...style, chars: shown });
  const partial = g.measure([...text].slice(0, shown).join(""), style);
  const typing = n < count;
  const blink_on = Math.floor(Math.max(0, t - start) * 2.2) % 2 === 0;
  if (typing || blink_on) {
    const x = m.x0 + partial.w + 0.08 * m.size;
    g.rect(x, style.y - 0.5 * m.size, 0.08 * m.size, m.size, cursor);
  }
  return { ...m, done: !typing };
}

export type GrowFrom = "left" | "right" | "center" | "top" | "bottom";

export function grow_bar(g: GraphicPainter, x: number, y: number, w: number, h: number, p: number, fill: Fill, from: GrowFrom = "left", radius = 0) {
  const k = c01(p);
  if (from === "left") g.rect(x, y, w * k, h, fill, radius);
  else if (from === "right") g.rect(x + w * (1 - k), y, w * k, h, fill, radius);
  else if (from === "center") g.rect(x + (w * (1 - k)) / 2, y, w * k, h, fill, radius);
  else if (from === "top") g.rect(x, y, w, h * k, fill, radius);
  else g.rect(x, y + h * (1 - k), w, h * k, fill, radius);
}

/** n dots placed by the hash, drifting and twinkling, pulled towards (cx, cy) by `pull` 0..1. */
export function particle_field(g: GraphicPainter, n: number, seed: number, t: number, color: string, cx: number, cy: number, pull: number, size: number) {
  for (let i = 0; i < n; i++) {
    const hx = hash01(seed + i * 3.1);
    const hy = hash01(seed + i * 7.7);
    const hs = hash01(seed + i * 1.3);
    const x0 = hx * g.w + Math.sin(t * (0.6 + hs) + i) * g.U(0.02);
    const y0 = hy * g.h + Math.cos(t * (0.5 + hs) + i) * g.U(0.02);
    const x = x0 + (cx - x0) * c01(pull);
    const y = y0 + (cy - y0) * c01(pull);
    const tw = 0.5 + 0.5 * Math.sin(t * 6 + i * 1.7);
    g.layer(() => {
      g.opacity(0.4 + 0.6 * tw);
      g.circle(x, y, size * (0.5 + hs), color);
    });
  }
}

export function radial_glow(g: GraphicPainter, x: number, y: number, r: number, color: string, strength = 1): void {
  g.circle(x, y, r, {
    x0: x,
    y0: y,
    x1: r,
    y1: 0,
    radial: true,
    stops: [
      [0, with_alpha(color, 0.9 * strength)],
      [0.4, with_alpha(color, 0.35 * strength)],
      [1, with_alpha(color, 0)],
    ],
  });
}

// ---- icons (centred at x, y, about s wide) ----

export function heart(g: GraphicPainter, x: number, y: number, s: number, fill: string): void {
  const pts: [number, number][] = [];
  for (let i = 0; i <= 40; i++) {
    const th = (i / 40) * Math.PI * 2;
    const hx = 16 * Math.sin(th) ** 3;
    const hy = -(13 * Math.cos(th) - 5 * Math.cos(2 * th) - 2 * Math.cos(3 * th) - Math.cos(4 * th));
    pts.push([x + (hx / 34) * s, y + (hy / 34) * s]);
  }
  g.poly(pts, { fill, close: true });
}

export function speech_bubble(g: GraphicPainter, x: number, y: number, s: number, fill: string): void {
  g.rect(x - s / 2, y - s * 0.4, s, s * 0.65, fill, s * 0.2);
  g.poly(
    [
      [x - s * 0.2, y + s * 0.2],
      [x - s * 0.3, y + s * 0.45],
      [x, y + s * 0.22],
    ],
    { fill, close: true },
  );
}

export function share_arrow(g: GraphicPainter, x: number, y: number, s: number, color: string): void {
  g.poly(
    [
      [x - s * 0.4, y + s * 0.3],
      [x - s * 0.1, y - s * 0.1],
      [x + s * 0.35, y - s * 0.1],
    ],
    { stroke: color, lw: s * 0.12 },
  );
  g.poly(
    [
      [x + s * 0.15, y - s * 0.3],
      [x + s * 0.4, y - s * 0.1],
      [x + s * 0.15, y + s * 0.1],
    ],
    { stroke: color, lw: s * 0.12 },
  );
}

export function map_pin(g: GraphicPainter, x: number, y: number, s: number, fill: string, hole: string): void {
  g.circle(x, y - s * 0.15, s * 0.35, fill);
  g.poly(
    [
      [x - s * 0.3, y - s * 0.02],
      [x, y + s * 0.5],
      [x + s * 0.3, y - s * 0.02],
    ],
    { fill, close: true },
  );
  g.circle(x, y - s * 0.15, s * 0.14, hole);
}

export function microphone(g: GraphicPainter, x: number, y: number, s: number, color: string): void {
  g.rect(x - s * 0.16, y - s * 0.42, s * 0.32, s * 0.5, color, s * 0.16);
  g.arc(x, y - s * 0.05, s * 0.26, color, s * 0.07, 0.25, 0.75);
  g.line(x, y + s * 0.22, x, y + s * 0.4, color, s * 0.07);
}

export function bell(g: GraphicPainter, x: number, y: number, s: number, color: string, swing = 0): void {
  g.layer(() => {
    g.around(x, y - s * 0.4, 1, swing);
    g.poly(
      [
        [x - s * 0.35, y + s * 0.2],
        [x - s * 0.25, y - s * 0.1],
        [x - s * 0.15, y - s * 0.3],
        [x, y - s * 0.36],
        [x + s * 0.15, y - s * 0.3],
        [x + s * 0.25, y - s * 0.1],
        [x + s * 0.35, y + s * 0.2],
      ],
      { fill: color, close: true },
    );
    g.circle(x, y + s * 0.3, s * 0.09, color);
  });
}

export function play_icon(g: GraphicPainter, x: number, y: number, s: number, fill: string): void {
  g.poly(
    [
      [x - s * 0.3, y - s * 0.38],
      [x + s * 0.4, y],
      [x - s * 0.3, y + s * 0.38],
    ],
    { fill, close: true },
  );
}

export function check_icon(g: GraphicPainter, x: number, y: number, s: number, color: string, progress = 1): void {
  g.poly(
    [
      [x - s * 0.35, y],
      [x - s * 0.1, y + s * 0.25],
      [x + s * 0.38, y - s * 0.28],
    ],
    { stroke: color, lw: s * 0.14, progress },
  );
}

export function plus_icon(g: GraphicPainter, x: number, y: number, s: number, color: string): void {
  g.line(x - s * 0.35, y, x + s * 0.35, y, color, s * 0.14);
  g.line(x, y - s * 0.35, x, y + s * 0.35, color, s * 0.14);
}

export function cursor_icon(g: GraphicPainter, x: number, y: number, s: number, fill: string): void {
  g.poly(
    [
      [x, y],
      [x, y + s * 0.8],
      [x + s * 0.22, y + s * 0.6],
      [x + s * 0.4, y + s * 0.95],
      [x + s * 0.52, y + s * 0.88],
      [x + s * 0.34, y + s * 0.55],
      [x + s * 0.6, y + s * 0.52],
    ],
    { fill, stroke: "#0B0B0F", lw: s * 0.05, close: true },
  );
}

/** The logo fitted into a square, or a rounded square with the initials. */
export function logo_badge(g: GraphicPainter, logo: CanvasImageSource | null | undefined, name: string, x: number, y: number, size: number, bg: string, fg: string): void {
  if (logo) {
    const iw = Number((logo as HTMLImageElement).naturalWidth ?? (logo as { width?: number }).width ?? size) || size;
    const ih = Number((logo as HTMLImageElement).naturalHeight ?? (logo as { height?: number }).height ?? size) || size;
    const k = Math.min(size / iw, size / ih);
    g.image(logo, x - (iw * k) / 2, y - (ih * k) / 2, iw * k, ih * k);
    return;
  }
  g.rect(x - size / 2, y - size / 2, size, size, bg, 0.26 * size);
  g.text(initials_of(name), { x, y, size: 0.42 * size, color: fg, flat: true });
}
