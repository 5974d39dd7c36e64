// The motion-graphics painter: a thin wrapper over a 2D canvas context that
// every catalogue program draws through. Without a context it only measures:
// the same calls run, the transform, clip and alpha are tracked the same way,
// and the boxes it records say where the graphic would have drawn. Layout code
// (the Graphics panel, the placement handles) uses that mode.
// Filters on the context are avoided on purpose: older web views lack them.

import { safe_margins } from "../editor/timecode";

export type Ctx = CanvasRenderingContext2D;

export interface Gradient {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  stops: [number, string][];
  radial?: boolean;
}

export type Fill = string | Gradient;

export interface DrawnBox {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  bg: boolean;
}

export type Family = "sans" | "serif" | "display" | "hand";

export interface PerChar {
  a?: number;
  dx?: number;
  dy?: number;
  s?: number;
}

export interface TextStyle {
  x: number;
  y: number;
  size: number;
  family?: Family;
  weight?: number;
  italic?: boolean;
  color?: Fill;
  align?: "center" | "left" | "right";
  upper?: boolean;
  tracking?: number;
  maxW?: number;
  stroke?: { color: string; width: number };
  chars?: number;
  per?: (index: number, count: number, ch: string) => PerChar;
  flat?: boolean;
}

export const FAMILIES: Record<Family, string> = {
  sans: '"Manrope Variable", Manrope, "Kavra Devanagari", sans-serif',
  serif: '"Kavra Fraunces", Georgia, serif',
  display: '"Kavra Anton", "Manrope Variable", sans-serif',
  hand: '"Kavra Caveat", "Manrope Variable", cursive',
};

// Where the visual middle of a line sits, as a share of half the size below the given y.
const MIDDLE: Record<Family, number> = { sans: 0.72, serif: 0.7, display: 0.86, hand: 0.62 };

type Matrix = [number, number, number, number, number, number];

interface Rect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

interface Saved {
  m: Matrix;
  clip: Rect;
  alpha: number;
  shadow: boolean;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Relative lightness test shared with the colour helpers: a light colour wants dark text. */
export function hex_rgb(hex: string): [number, number, number] | undefined {
  const m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/i.exec(hex.trim()) ?? /^#([0-9a-f]{3})$/i.exec(hex.trim());
  if (!m) return undefined;
  const h = m[1].length === 3 ? [...m[1]].map((c) => c + c).join("") : m[1];
  return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
}

export function contrast_text(hex: string): string {
  const rgb = hex_rgb(hex);
  if (!rgb) return "#F5F4F0";
  return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2] > 150 ? "#0B0B0F" : "#F5F4F0";
}

function char_weight(ch: string): number {
  if (ch === " ") return 0.28;
  if (/[A-Z0-9@#]/.test(ch)) return 0.68;
  return 0.56;
}

export class GraphicPainter {
  readonly ctx: Ctx | null;
  readonly w: number;
  readonly h: number;
  readonly u: number;
  readonly aspect: string;
  readonly safe: { x0: number; x1: number; y0: number; y1: number };
  readonly boxes: DrawnBox[] = [];
  private m: Matrix = [1, 0, 0, 1, 0, 0];
  private clip: Rect;
  private alpha = 1;
  private shadowSet = false;
  private stack: Saved[] = [];
  private depth = 0;

  constructor(ctx: Ctx | null, w: number, h: number, aspect: string) {
    this.ctx = ctx;
    this.w = w;
    this.h = h;
    this.u = Math.min(w, h);
    this.aspect = aspect;
    this.clip = { x0: 0, y0: 0, x1: w, y1: h };
    const m = safe_margins(aspect);
    this.safe = {
      x0: (0.06 + m.left) * w,
      x1: (0.94 - m.right) * w,
      y0: (m.top ? m.top + 0.02 : 0.06) * h,
      y1: (m.bottom ? 1 - m.bottom - 0.02 : 0.94) * h,
    };
    if (ctx) {
      ctx.globalAlpha = 1;
      ctx.lineJoin = "round";
    }
  }

  // ---- units ----
  X(f: number): number {
    return f * this.w;
  }
  Y(f: number): number {
    return f * this.h;
  }
  U(f: number): number {
    return f * this.u;
  }
  get vertical(): boolean {
    return this.h > 1.2 * this.w;
  }
  get wide(): boolean {
    return this.w > 1.2 * this.h;
  }

  // ---- state ----
  save(): void {
    this.stack.push({ m: [...this.m] as Matrix, clip: { ...this.clip }, alpha: this.alpha, shadow: this.shadowSet });
    this.ctx?.save();
  }
  restore(): void {
    const s = this.stack.pop();
    if (!s) return;
    this.m = s.m;
    this.clip = s.clip;
    this.alpha = s.alpha;
    this.shadowSet = s.shadow;
    this.ctx?.restore();
  }
  layer(fn: () => void): void {
    this.save();
    try {
      fn();
    } finally {
      this.restore();
    }
  }
  backdrop(fn: () => void): void {
    this.depth += 1;
    try {
      this.layer(fn);
    } finally {
      this.depth -= 1;
    }
  }
  private apply(a: number, b: number, c: number, d: number, e: number, f: number): void {
    const [ma, mb, mc, md, me, mf] = this.m;
    this.m = [ma * a + mc * b, mb * a + md * b, ma * c + mc * d, mb * c + md * d, ma * e + mc * f + me, mb * e + md * f + mf];
    this.ctx?.transform(a, b, c, d, e, f);
  }
  translate(x: number, y: number): void {
    if (x || y) this.apply(1, 0, 0, 1, x, y);
  }
  rotate(rad: number): void {
    if (!rad) return;
    const c = Math.cos(rad);
    const s = Math.sin(rad);
    this.apply(c, s, -s, c, 0, 0);
  }
  scale(sx: number, sy = sx): void {
    if (sx !== 1 || sy !== 1) this.apply(sx, 0, 0, sy, 0, 0);
  }
  /** Scales (and turns) about a point. */
  around(cx: number, cy: number, s: number, r = 0, sy = s): void {
    this.translate(cx, cy);
    this.rotate(r);
    this.scale(s, sy);
    this.translate(-cx, -cy);
  }
  opacity(a: number): void {
    this.alpha *= clamp(a, 0, 1);
    if (this.ctx) this.ctx.globalAlpha = this.alpha;
  }
  visible(): boolean {
    return this.alpha > 0.004;
  }
  private point(x: number, y: number): [number, number] {
    const [a, b, c, d, e, f] = this.m;
    return [a * x + c * y + e, b * x + d * y + f];
  }
  private bounds(x0: number, y0: number, x1: number, y1: number): Rect {
    const pts = [this.point(x0, y0), this.point(x1, y0), this.point(x0, y1), this.point(x1, y1)];
    return {
      x0: Math.min(...pts.map((p) => p[0])),
      y0: Math.min(...pts.map((p) => p[1])),
      x1: Math.max(...pts.map((p) => p[0])),
      y1: Math.max(...pts.map((p) => p[1])),
    };
  }
  clipRect(x: number, y: number, w: number, h: number): void {
    const b = this.bounds(x, y, x + w, y + h);
    this.clip = {
      x0: Math.max(this.clip.x0, b.x0),
      y0: Math.max(this.clip.y0, b.y0),
      x1: Math.min(this.clip.x1, b.x1),
      y1: Math.min(this.clip.y1, b.y1),
    };
    if (this.ctx) {
      this.ctx.beginPath();
      this.ctx.rect(x, y, w, h);
      this.ctx.clip();
    }
  }
  shadow(color: string, blur: number, dx = 0, dy = 0): void {
    this.shadowSet = true;
    if (!this.ctx) return;
    this.ctx.shadowColor = color;
    this.ctx.shadowBlur = blur;
    this.ctx.shadowOffsetX = dx;
    this.ctx.shadowOffsetY = dy;
  }
  noShadow(): void {
    this.shadowSet = false;
    if (!this.ctx) return;
    this.ctx.shadowColor = "transparent";
    this.ctx.shadowBlur = 0;
    this.ctx.shadowOffsetX = 0;
    this.ctx.shadowOffsetY = 0;
  }
  blend(mode: GlobalCompositeOperation): void {
    if (this.ctx) this.ctx.globalCompositeOperation = mode;
  }

  /** Records the transformed, clipped box of a drawing in local coordinates. */
  private record(x0: number, y0: number, x1: number, y1: number): void {
    if (!this.visible()) return;
    const b = this.bounds(x0, y0, x1, y1);
    const c = { x0: Math.max(b.x0, this.clip.x0), y0: Math.max(b.y0, this.clip.y0), x1: Math.min(b.x1, this.clip.x1), y1: Math.min(b.y1, this.clip.y1) };
    if (c.x1 - c.x0 < 0.5 || c.y1 - c.y0 < 0.5) return;
    this.boxes.push({ x0: c.x0 / this.w, y0: c.y0 / this.h, x1: c.x1 / this.w, y1: c.y1 / this.h, bg: this.depth > 0 });
  }

  private paint(fill: Fill): string | CanvasGradient {
    const ctx = this.ctx!;
    if (typeof fill === "string") return fill;
    const g = fill.radial
      ? ctx.createRadialGradient(fill.x0, fill.y0, 0, fill.x0, fill.y0, Math.max(1, fill.x1))
      : ctx.createLinearGradient(fill.x0, fill.y0, fill.x1, fill.y1);
    for (const [pos, color] of fill.stops) g.addColorStop(clamp(pos, 0, 1), color);
    return g;
  }

  private round_path(x: number, y: number, w: number, h: number, radius: number): void {
    const ctx = this.ctx!;
    const r = Math.min(radius, w / 2, h / 2);
    ctx.beginPath();
    if (r <= 0.5) {
      ctx.rect(x, y, w, h);
      return;
    }
    ctx.moveTo(x + r, y);
    ctx.arcTo(x + w, y, x + w, y + h, r);
    ctx.arcTo(x + w, y + h, x, y + h, r);
    ctx.arcTo(x, y + h, x, y, r);
    ctx.arcTo(x, y, x + w, y, r);
    ctx.closePath();
  }

  // ---- drawing ----
  rect(x: number, y: number, w: number, h: number, fill: Fill, radius = 0): void {
    if (w <= 0 || h <= 0) return;
    this.record(x, y, x + w, y + h);
    if (!this.ctx || !this.visible()) return;
    this.round_path(x, y, w, h, radius);
    this.ctx.fillStyle = this.paint(fill);
    this.ctx.fill();
  }
  strokeRect(x: number, y: number, w: number, h: number, color: string, lw: number, radius = 0): void {
    if (w <= 0 || h <= 0) return;
    this.record(x - lw / 2, y - lw / 2, x + w + lw / 2, y + h + lw / 2);
    if (!this.ctx || !this.visible()) return;
    this.round_path(x, y, w, h, radius);
    this.ctx.strokeStyle = color;
    this.ctx.lineWidth = lw;
    this.ctx.stroke();
  }
  /** The whole frame, counted as background. */
  fill(fill: Fill): void {
    this.backdrop(() => {
      this.m = [1, 0, 0, 1, 0, 0];
      this.ctx?.setTransform(1, 0, 0, 1, 0, 0);
      this.rect(0, 0, this.w, this.h, fill);
    });
  }
  circle(x: number, y: number, r: number, fill: Fill): void {
    if (r <= 0) return;
    this.record(x - r, y - r, x + r, y + r);
    if (!this.ctx || !this.visible()) return;
    this.ctx.beginPath();
    this.ctx.arc(x, y, r, 0, Math.PI * 2);
    this.ctx.fillStyle = this.paint(fill);
    this.ctx.fill();
  }
  /** An elliptical arc in turns from 12 o'clock, with round caps. */
  arc(x: number, y: number, r: number, color: string, lw: number, from = 0, to = 1, ry = r, rotation = 0): void {
    if (r <= 0 || to <= from) return;
    this.record(x - r - lw / 2, y - ry - lw / 2, x + r + lw / 2, y + ry + lw / 2);
    if (!this.ctx || !this.visible()) return;
    const start = -Math.PI / 2 + from * Math.PI * 2;
    const end = -Math.PI / 2 + to * Math.PI * 2;
    this.ctx.beginPath();
    this.ctx.ellipse(x, y, r, ry, rotation, start, end);
    this.ctx.strokeStyle = color;
    this.ctx.lineWidth = lw;
    this.ctx.lineCap = "round";
    this.ctx.stroke();
  }
  line(x1: number, y1: number, x2: number, y2: number, color: string, width: number, cap: CanvasLineCap = "round"): void {
    this.record(Math.min(x1, x2) - width / 2, Math.min(y1, y2) - width / 2, Math.max(x1, x2) + width / 2, Math.max(y1, y2) + width / 2);
    if (!this.ctx || !this.visible()) return;
    this.ctx.beginPath();
    this.ctx.moveTo(x1, y1);
    this.ctx.lineTo(x2, y2);
    this.ctx.strokeStyle = color;
    this.ctx.lineWidth = width;
    this.ctx.lineCap = cap;
    this.ctx.stroke();
  }
  poly(points: readonly [number, number][], o: { fill?: Fill; stroke?: string; lw?: number; close?: boolean; progress?: number }): void {
    if (points.length < 2) return;
    let pts = points;
    const progress = o.progress ?? 1;
    if (progress <= 0) return;
    if (progress < 1) pts = cut_polyline(points, progress);
    const lw = o.stroke ? (o.lw ?? 1) : 0;
    const xs = pts.map((p) => p[0]);
    const ys = pts.map((p) => p[1]);
    this.record(Math.min(...xs) - lw / 2, Math.min(...ys) - lw / 2, Math.max(...xs) + lw / 2, Math.max(...ys) + lw / 2);
    if (!this.ctx || !this.visible()) return;
    const ctx = this.ctx;
    ctx.beginPath();
    ctx.moveTo(pts[0][0], pts[0][1]);
    for (const p of pts.slice(1)) ctx.lineTo(p[0], p[1]);
    if (o.close) ctx.closePath();
    if (o.fill) {
      ctx.fillStyle = this.paint(o.fill);
      ctx.fill();
    }
    if (o.stroke) {
      ctx.strokeStyle = o.stroke;
      ctx.lineWidth = lw;
      ctx.lineCap = "round";
      ctx.lineJoin = "round";
      ctx.stroke();
    }
  }
  image(img: CanvasImageSource, x: number, y: number, w: number, h: number): void {
    if (w <= 0 || h <= 0) return;
    this.record(x, y, x + w, y + h);
    if (!this.ctx || !this.visible()) return;
    this.ctx.drawImage(img, x, y, w, h);
  }

  // ---- text ----
  font(style: Pick<TextStyle, "family" | "weight" | "italic">, size: number): string {
    return `${style.italic ? "italic " : ""}${style.weight ?? 800} ${size}px ${FAMILIES[style.family ?? "sans"]}`;
  }
  widthOf(text: string, style: Pick<TextStyle, "family" | "weight" | "italic" | "tracking">, size: number): number {
    const chars = [...text];
    const tracking = (style.tracking ?? 0) * size * Math.max(0, chars.length - 1);
    if (this.ctx) {
      this.ctx.font = this.font(style, size);
      return this.ctx.measureText(text).width + tracking;
    }
    const family = style.family ?? "sans";
    const k = family === "display" ? 0.78 : family === "hand" ? 0.85 : 1;
    return size * chars.reduce((s, ch) => s + char_weight(ch), 0) * k + tracking;
  }
  measure(text: string, style: TextStyle): { w: number; size: number; text: string } {
    const shown = style.upper ? text.toUpperCase() : text;
    let size = style.size;
    let w = this.widthOf(shown, style, size);
    if (style.maxW && w > style.maxW && w > 0) {
      size *= style.maxW / w;
      w = this.widthOf(shown, style, size);
    }
    return { w, size, text: shown };
  }
  text(text: string, style: TextStyle): { w: number; size: number; x0: number; x1: number } {
    const { w, size, text: shown } = this.measure(text, style);
    const align = style.align ?? "center";
    const x0 = align === "left" ? style.x : align === "right" ? style.x - w : style.x - w / 2;
    const out = { w, size, x0, x1: x0 + w };
    if (!shown || size <= 0) return out;
    const family = style.family ?? "sans";
    const base = style.y + (MIDDLE[family] * size) / 2;
    const chars = [...shown];
    const limit = style.chars === undefined ? chars.length : clamp(Math.floor(style.chars), 0, chars.length);
    if (limit <= 0) return out;
    const color = style.color ?? "#FFFFFF";
    this.layer(() => {
      const auto_shadow = !style.flat && !this.shadowSet && typeof color === "string" && hex_rgb(color) && contrast_text(color) === "#0B0B0F";
      if (auto_shadow) this.shadow("rgba(0,0,0,0.45)", 0.22 * size, 0, 0.04 * size);
      const simple = !style.per && limit === chars.length && !style.tracking;
      if (simple) {
        this.record(x0, style.y - 0.62 * size, x0 + w, style.y + 0.5 * size);
        this.glyphs(shown, x0, base, style, size, color);
        return;
      }
      let x = x0;
      const track = (style.tracking ?? 0) * size;
      for (let i = 0; i < limit; i++) {
        const ch = chars[i];
        const cw = this.widthOf(ch, { ...style, tracking: 0 }, size);
        const per = style.per?.(i, chars.length, ch) ?? {};
        const a = per.a ?? 1;
        if (a > 0.004) {
          this.layer(() => {
            this.opacity(a);
            const s = per.s ?? 1;
            this.translate(per.dx ?? 0, per.dy ?? 0);
            this.around(x + cw / 2, style.y, s);
            this.record(x, style.y - 0.62 * size, x + cw, style.y + 0.5 * size);
            this.glyphs(ch, x, base, style, size, color);
          });
        }
        x += cw + track;
      }
    });
    return out;
  }
  private glyphs(text: string, x: number, base: number, style: TextStyle, size: number, color: Fill): void {
    if (!this.ctx || !this.visible()) return;
    const ctx = this.ctx;
    ctx.font = this.font(style, size);
    ctx.textAlign = "left";
    ctx.textBaseline = "alphabetic";
    if (style.stroke && style.stroke.width > 0) {
      ctx.strokeStyle = style.stroke.color;
      ctx.lineWidth = style.stroke.width;
      ctx.lineJoin = "round";
      ctx.strokeText(text, x, base);
    }
    if (color !== "transparent") {
      ctx.fillStyle = this.paint(color);
      ctx.fillText(text, x, base);
    }
  }
}

/** The first `progress` share of a polyline's length. */
export function cut_polyline(points: readonly [number, number][], progress: number): [number, number][] {
  const lengths: number[] = [];
  let total = 0;
  for (let i = 1; i < points.length; i++) {
    const l = Math.hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]);
    lengths.push(l);
    total += l;
  }
  let left = total * clamp(progress, 0, 1);
  const out: [number, number][] = [points[0]];
  for (let i = 1; i < points.length; i++) {
    const l = lengths[i - 1];
    if (left >= l) {
      out.push(points[i]);
      left -= l;
      continue;
    }
    const f = l > 0 ? left / l : 0;
    out.push([points[i - 1][0] + (points[i][0] - points[i - 1][0]) * f, points[i - 1][1] + (points[i][1] - points[i - 1][1]) * f]);
    break;
  }
  return out;
}
