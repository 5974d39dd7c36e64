// The settings of a motion-graphic clip: its words, its three colours, its
// length and (for movable graphics) its size and place, as clip patches.

import { clip_graphic, DEFAULT_COLORS, graphic_fields, graphic_label, type GraphicColors, type GraphicDef } from "../graphics/catalogue";
import type { TimelineClip } from "../project/types";

export const GRAPHIC_SWATCHES = ["#FF4A2B", "#FF9466", "#FFB547", "#2FD4A3", "#5B8CFF", "#F472B6", "#F5F4F0", "#0B0B0F"] as const;

export const COLOUR_KEYS: readonly { key: keyof GraphicColors; label: string }[] = [
  { key: "accent", label: "Highlight" },
  { key: "text", label: "Letters" },
  { key: "panel", label: "Boxes and backdrop" },
];

/** Size and place ranges in percent, and what they are without a change. */
export const PLACE_RANGES = {
  size: { min: 40, max: 250, value: 100 },
  x: { min: -40, max: 40, value: 0 },
  y: { min: -35, max: 30, value: 0 },
} as const;

export const LONGEST_GRAPHIC = 30;

export const same_colour = (a: string | undefined, b: string | undefined): boolean => (a ?? "").toLowerCase() === (b ?? "").toLowerCase();

/** The key's fallback colour first, then the swatches it doesn't repeat. */
export function colour_swatches(key: keyof GraphicColors): string[] {
  const fallback = DEFAULT_COLORS[key];
  return [fallback, ...GRAPHIC_SWATCHES.filter((c) => !same_colour(c, fallback))];
}

type Graphic = NonNullable<ReturnType<typeof clip_graphic>>;

const graphic_of = (clip: TimelineClip): Graphic => clip_graphic(clip) ?? { id: "" };

/** Typing into a field: the field's text, and the clip named "<graphic>: <first field>". */
export function field_patch(clip: TimelineClip, def: GraphicDef, key: string, value: string): Partial<TimelineClip> {
  const graphic = graphic_of(clip);
  const fields = { ...graphic_fields(def, graphic), ...(graphic.fields ?? {}), [key]: value };
  return { graphic: { ...graphic, fields }, label: graphic_label(def, fields) };
}

/** A colour choice, stored in upper case. */
export function colour_patch(clip: TimelineClip, key: keyof GraphicColors, colour: string): Partial<TimelineClip> {
  const graphic = graphic_of(clip);
  return { graphic: { ...graphic, colors: { ...(graphic.colors ?? {}), [key]: colour.toUpperCase() } } };
}

/** The brand's accent and text colour on the graphic. */
export function brand_colours_patch(clip: TimelineClip, brand: { accent?: string; textColor?: string }): Partial<TimelineClip> {
  const graphic = graphic_of(clip);
  const colors = { ...(graphic.colors ?? {}) };
  if (brand.accent) colors.accent = brand.accent.toUpperCase();
  if (brand.textColor) colors.text = brand.textColor.toUpperCase();
  return { graphic: { ...graphic, colors } };
}

/** A new length, never under the graphic's shortest. */
export function length_patch(clip: TimelineClip, def: GraphicDef, seconds: number): Partial<TimelineClip> {
  const length = Math.max(def.minDuration, Number.isFinite(seconds) ? seconds : def.duration);
  return { end: clip.start + length };
}

/** A change of size (`scale`) or position (`x`, `y`), given in percent. */
export function place_patch(clip: TimelineClip, axis: "scale" | "x" | "y", percent: number): Partial<TimelineClip> {
  const graphic = graphic_of(clip);
  const place = { x: 0, y: 0, scale: 1, ...(graphic.place ?? {}), [axis]: percent / 100 };
  return { graphic: { ...graphic, place } };
}
