// The catalogue's shared shapes: entry records, category defaults, anchors and
// the common entrance and exit motions every program of a category follows.

import { in3, out3, progress_at } from "./motion";
import type { GraphicPainter } from "./painter";

export type GraphicCategory = "title" | "lower-third" | "element" | "intro" | "outro" | "fx";

export interface GraphicField {
  key: string;
  label: string;
  value: string;
}

export interface GraphicColors {
  accent: string;
  text: string;
  panel: string;
}

export interface GraphicFrame {
  t: number;
  dur: number;
  f: Record<string, string>;
  c: GraphicColors;
  aspect: string;
  logo: CanvasImageSource | null;
}

export interface GraphicDef {
  id: string;
  name: string;
  category: GraphicCategory;
  duration: number;
  minDuration: number;
  fields: GraphicField[];
  movable: boolean;
  full: boolean;
  logo: boolean;
  tags: string;
  draw: (g: GraphicPainter, fr: GraphicFrame) => void;
}

const DEFAULTS: Record<GraphicCategory, Pick<GraphicDef, "duration" | "minDuration" | "movable" | "full" | "logo" | "fields">> = {
  title: { duration: 3, minDuration: 1.4, movable: false, full: false, logo: false, fields: [] },
  "lower-third": { duration: 4, minDuration: 1.6, movable: false, full: false, logo: false, fields: [] },
  element: { duration: 3, minDuration: 1, movable: true, full: false, logo: false, fields: [] },
  intro: {
    duration: 3,
    minDuration: 2,
    movable: false,
    full: true,
    logo: true,
    fields: [
      { key: "channel", label: "Channel name", value: "Your Channel" },
      { key: "tagline", label: "Tagline", value: "New videos every week" },
    ],
  },
  outro: { duration: 4, minDuration: 2, movable: false, full: true, logo: false, fields: [] },
  fx: { duration: 0.8, minDuration: 0.1, movable: false, full: false, logo: false, fields: [] },
};

/** Fields written as [key, label, default] triples. */
export type FieldSpec = [string, string, string][];

export function entry(
  category: GraphicCategory,
  id: string,
  name: string,
  fields: FieldSpec | null,
  draw: GraphicDef["draw"],
  extra: Partial<Omit<GraphicDef, "fields" | "draw">> = {},
): GraphicDef {
  const base = DEFAULTS[category];
  return {
    id,
    name,
    category,
    tags: "",
    ...base,
    ...extra,
    fields: fields ? fields.map(([key, label, value]) => ({ key, label, value })) : base.fields,
    draw,
  };
}

// ---- anchors ----

export function title_anchor(g: GraphicPainter) {
  return { x: (g.safe.x0 + g.safe.x1) / 2, y: g.Y(g.vertical ? 0.4 : 0.45), size: g.U(g.vertical ? 0.12 : 0.1), maxW: g.safe.x1 - g.safe.x0 };
}

export function lt_anchor(g: GraphicPainter) {
  const safe_w = g.safe.x1 - g.safe.x0;
  return { x: g.safe.x0, y: g.Y(g.vertical ? 0.66 : g.wide ? 0.8 : 0.74), w: g.wide ? 0.6 * safe_w : safe_w, size: g.U(0.055) };
}

export function el_anchor(g: GraphicPainter) {
  return { x: (g.safe.x0 + g.safe.x1) / 2, y: (g.safe.y0 + g.safe.y1) / 2, size: g.U(0.1) };
}

export function full_anchor(g: GraphicPainter) {
  return { x: g.w / 2, y: g.Y(g.vertical ? 0.44 : 0.46), size: g.U(g.vertical ? 0.11 : 0.1), maxW: g.X(0.84) };
}

// ---- common motions (each applies its transform and alpha to the current layer) ----

/** Titles fade and rise by 0.02 u over the last `len` seconds (no rise when `rise` is false). */
export function title_out(g: GraphicPainter, fr: GraphicFrame, len = 0.35, rise = true): void {
  const k = progress_at(fr.t, fr.dur - len, len, in3);
  g.opacity(1 - k);
  if (rise) g.translate(0, -g.U(0.02) * k);
}

/** Lower thirds fade and sink by 0.015 u over the last 0.4 s. */
export function lt_out(g: GraphicPainter, fr: GraphicFrame): void {
  const k = progress_at(fr.t, fr.dur - 0.4, 0.4, in3);
  g.opacity(1 - k);
  g.translate(0, g.U(0.015) * k);
}

/** Elements shrink by up to 30 % around their anchor while fading over the last 0.3 s. */
export function el_out(g: GraphicPainter, fr: GraphicFrame, x: number, y: number): void {
  const k = progress_at(fr.t, fr.dur - 0.3, 0.3, in3);
  g.opacity(1 - k);
  g.around(x, y, 1 - 0.3 * k);
}

/** Intros cover the frame with their background and fade out as a whole over the last 0.4 s. */
export function intro_frame(g: GraphicPainter, fr: GraphicFrame, background: string = fr.c.panel): void {
  g.opacity(1 - progress_at(fr.t, fr.dur - 0.4, 0.4, in3));
  g.fill(background);
}

/** Outros fade their background in over the first 0.4 s. */
export function outro_frame(g: GraphicPainter, fr: GraphicFrame, background: string = fr.c.panel): void {
  g.layer(() => {
    g.opacity(progress_at(fr.t, 0, 0.4, out3));
    g.fill(background);
  });
}
