// A clip's colour settings and the ready-made looks: ten quick looks, the
// named grades templates use, four curve looks, and the colour-wheel
// arithmetic that turns three pushes into a curve. Pure functions; the
// preview's approximation is in `preview.ts`, the exact grade in the export.

/** Four basic controls, each −1 to 1: the answer of automatic colour and a LUT's rough translation. */
export interface LookParams {
  brightness: number;
  contrast: number;
  saturation: number;
  temperature: number;
}

/** Lift, gamma and gain of one channel (neutral [0, 1, 1]). */
export type Levels = [number, number, number];

export interface GradeCurve {
  saturation: number;
  contrast: number;
  r: Levels;
  g: Levels;
  b: Levels;
}

export interface Wheel {
  x: number;
  y: number;
  level: number;
}

export interface Wheels {
  shadows?: Wheel;
  midtones?: Wheel;
  highlights?: Wheel;
}

/** The `color` of a video clip in the project document. */
export interface ClipColor {
  preset?: string;
  brightness?: number;
  contrast?: number;
  saturation?: number;
  temperature?: number;
  tint?: number;
  vibrance?: number;
  /** Path of the imported LUT copy. */
  lut?: string;
  /** The LUT's rough translation, read only by the preview. */
  lutLook?: LookParams | null;
  lutStrength?: number;
  curve?: GradeCurve;
  wheels?: Wheels;
  /** The curve the wheels were applied to. */
  baseCurve?: GradeCurve;
}

export const SIX = ["brightness", "contrast", "saturation", "temperature", "tint", "vibrance"] as const;
export type ColourNumber = (typeof SIX)[number];

export const DEFAULT_COLOUR: Readonly<ClipColor> = Object.freeze({
  brightness: 0,
  contrast: 0,
  saturation: 0,
  temperature: 0,
  tint: 0,
  vibrance: 0,
  lutStrength: 1,
});

export function default_colour(): ClipColor {
  return { ...DEFAULT_COLOUR };
}

/** A clip's colour record, or none when it has none. */
export function colour_of(value: unknown): ClipColor | undefined {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as ClipColor) : undefined;
}

// ---- quick looks ------------------------------------------------------------------------------------

export interface QuickLook {
  id: string;
  label: string;
  values: Record<ColourNumber, number>;
}

const quick = (id: string, label: string, [brightness, contrast, saturation, temperature, tint, vibrance]: number[]): QuickLook => ({
  id,
  label,
  values: { brightness, contrast, saturation, temperature, tint, vibrance },
});

export const QUICK_LOOKS: readonly QuickLook[] = [
  quick("warm-sunset", "Warm sunset", [0.05, 0.1, 0.15, 0.5, 0.1, 0.2]),
  quick("clean-bright", "Clean bright", [0.15, 0.05, 0.05, 0.05, 0, 0.15]),
  quick("moody-teal", "Moody teal", [-0.1, 0.25, -0.15, -0.35, -0.1, 0]),
  quick("film-fade", "Film fade", [0.05, -0.3, -0.25, 0.15, 0.05, 0]),
  quick("mono-punch", "Mono punch", [0, 0.4, -1, 0, 0, 0]),
  quick("vivid-food", "Vivid food", [0.05, 0.15, 0.35, 0.2, 0, 0.4]),
  quick("soft-skin", "Soft skin", [0.1, -0.15, -0.05, 0.15, 0.1, -0.1]),
  quick("night-neon", "Night neon", [-0.05, 0.3, 0.4, -0.4, 0.3, 0.3]),
  quick("desert-gold", "Desert gold", [0.05, 0.1, 0.1, 0.6, -0.05, 0.1]),
  quick("cool-office", "Cool office", [0.1, 0.05, -0.1, -0.3, 0, 0]),
];

/** The colour with a quick look's six numbers; LUT, curve and wheels stay. An unknown id only clears the preset. */
export function apply_quick_look(colour: ClipColor | undefined, id: string): ClipColor {
  const base: ClipColor = { ...DEFAULT_COLOUR, ...colour };
  const look = QUICK_LOOKS.find((l) => l.id === id);
  if (!look) {
    delete base.preset;
    return base;
  }
  return { ...base, ...look.values, preset: id };
}

// ---- named grades -----------------------------------------------------------------------------------

export interface NamedGrade {
  id: string;
  name: string;
  /** Written around neutral: 1 for contrast and saturation, 0 for the rest; a missing number is neutral. */
  values: Partial<Record<ColourNumber, number>>;
}

export const NAMED_GRADES: readonly NamedGrade[] = [
  { id: "teal-ember", name: "Teal and ember", values: { contrast: 1.12, saturation: 1.05, temperature: 0.12, tint: -0.06, vibrance: 0.15 } },
  { id: "night-blue", name: "Night blue", values: { brightness: -0.05, contrast: 1.15, saturation: 0.85, temperature: -0.25 } },
  { id: "golden-hour", name: "Golden hour", values: { brightness: 0.03, contrast: 1.05, saturation: 1.1, temperature: 0.18, tint: 0.04 } },
  { id: "clean-pop", name: "Clean pop", values: { brightness: 0.02, contrast: 1.08, saturation: 1.15, vibrance: 0.15 } },
  { id: "teal-orange", name: "Teal and orange", values: { contrast: 1.1, saturation: 1.05, temperature: 0.1, tint: -0.06, vibrance: 0.12 } },
  { id: "warm-film", name: "Warm film", values: { brightness: 0.03, contrast: 0.92, saturation: 0.92, temperature: 0.12, tint: -0.02 } },
  { id: "bleach-bypass", name: "Bleach bypass", values: { brightness: 0.02, contrast: 1.25, saturation: 0.55 } },
  { id: "cool-night", name: "Cool night", values: { brightness: -0.04, contrast: 1.1, saturation: 0.9, temperature: -0.15 } },
  { id: "monsoon-green", name: "Monsoon green", values: { contrast: 1.05, saturation: 1.05, temperature: -0.06, tint: -0.1 } },
  { id: "mono-silver", name: "Mono silver", values: { contrast: 1.15, saturation: 0 } },
  { id: "pastel-fade", name: "Pastel fade", values: { brightness: 0.05, contrast: 0.9, saturation: 0.85, tint: 0.04 } },
  { id: "faded-film", name: "Faded film", values: { brightness: 0.04, contrast: 0.88, saturation: 0.8, temperature: 0.06 } },
  { id: "moody-mono", name: "Moody mono", values: { contrast: 1.2, saturation: 0 } },
  { id: "soft-pastel", name: "Soft pastel", values: { brightness: 0.06, contrast: 0.92, saturation: 0.9, tint: 0.05 } },
  { id: "punchy-pop", name: "Punchy pop", values: { contrast: 1.1, saturation: 1.25, vibrance: 0.2 } },
  { id: "festive-warm", name: "Festive warm", values: { contrast: 1.06, saturation: 1.18, temperature: 0.18, tint: 0.03 } },
  { id: "clean-bright", name: "Clean bright", values: { brightness: 0.05, contrast: 1.04, saturation: 1.05 } },
  { id: "green-forest", name: "Deep forest", values: { contrast: 1.1, saturation: 0.95, temperature: -0.05, tint: -0.12 } },
];

const NEUTRAL_OF: Record<ColourNumber, number> = { brightness: 0, contrast: 1, saturation: 1, temperature: 0, tint: 0, vibrance: 0 };

/**
 * Three decimals, halves up, on the decimal value: (1.05 − 1) × 0.5 is
 * 0.025000000000000022 in floating point, and 0.0125 may arrive as
 * 0.012499999…, so the product is first cut to twelve significant digits.
 */
export function round3(x: number): number {
  const r = Math.floor(Number((x * 1000).toPrecision(12)) + 0.5) / 1000;
  return Object.is(r, -0) ? 0 : r;
}

/** A named grade at an amount as a clip colour; none for an unknown id. */
export function grade_color(id: string, amount = 1): ClipColor | undefined {
  const grade = NAMED_GRADES.find((g) => g.id === id);
  if (!grade) return undefined;
  const out: ClipColor = { ...DEFAULT_COLOUR };
  for (const key of SIX) {
    const v = grade.values[key];
    const deviation = v === undefined ? 0 : (v - NEUTRAL_OF[key]) * amount;
    out[key] = round3(key === "contrast" ? 2 * deviation : deviation);
  }
  out.preset = id;
  return out;
}

/** The clip with its whole colour replaced by a named grade; unchanged for no or an unknown id. */
export function apply_grade<C extends { color?: unknown }>(clip: C, id: string | undefined, amount = 1): C {
  const colour = id ? grade_color(id, amount) : undefined;
  return colour ? { ...clip, color: colour } : clip;
}

// ---- curve looks ------------------------------------------------------------------------------------

export const NEUTRAL_CURVE: Readonly<GradeCurve> = Object.freeze<GradeCurve>({ saturation: 1, contrast: 1, r: [0, 1, 1], g: [0, 1, 1], b: [0, 1, 1] });

export const CURVE_LOOKS: Readonly<Record<string, GradeCurve>> = {
  warm: { saturation: 1.12, contrast: 1.04, r: [0.02, 1.06, 1], g: [0.01, 1, 0.95], b: [0, 0.92, 0.8] },
  film: { saturation: 0.8, contrast: 0.94, r: [0.05, 0.98, 0.98], g: [0.07, 1, 0.92], b: [0.11, 1.05, 0.82] },
  clean: { saturation: 1.08, contrast: 1.08, r: [0, 1.14, 1], g: [0, 1.14, 1], b: [0.005, 1.14, 1] },
  night: { saturation: 0.5, contrast: 1.1, r: [0, 0.8, 0.7], g: [0.01, 0.86, 0.8], b: [0.05, 1, 1] },
};

/** The choices offered for curve looks; "Original" (no id) means no curve. */
export const CURVE_CHOICES: readonly { id: string | null; label: string }[] = [
  { id: null, label: "Original" },
  { id: "warm", label: "Warm" },
  { id: "film", label: "Film" },
  { id: "clean", label: "Clean" },
  { id: "night", label: "Night" },
];

export const curve_preset = (id: string) => `look-${id}`;

/** The default colour carrying a curve look. */
export function curve_look(id: string): ClipColor {
  const curve = CURVE_LOOKS[id];
  return { ...DEFAULT_COLOUR, preset: curve_preset(id), curve: curve && clone_curve(curve) };
}

export function clone_curve(c: GradeCurve): GradeCurve {
  return { saturation: c.saturation, contrast: c.contrast, r: [...c.r], g: [...c.g], b: [...c.b] };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** One channel of a curve at an input of 0 to 1. */
export function curve_at(curve: GradeCurve, channel: "r" | "g" | "b", x: number): number {
  const [lift, gamma, gain] = curve[channel];
  const o = clamp(0.5 + (x - 0.5) * curve.contrast, 0, 1);
  return clamp(lift + (gain - lift) * o ** (1 / gamma), 0, 1);
}

// ---- colour wheels ----------------------------------------------------------------------------------

export const NEUTRAL_WHEEL: Readonly<Wheel> = Object.freeze({ x: 0, y: 0, level: 0 });

/** What a wheel's position pushes into red, green and blue. */
export function wheel_push(wheel: Wheel | undefined): [number, number, number] {
  const u = wheel?.x ?? 0;
  const v = -(wheel?.y ?? 0);
  return [1.5748 * v, -0.1873 * u - 0.4681 * v, 1.8556 * u];
}

/** The base curve (neutral when absent) moved by the three wheels. */
export function apply_wheels(base: GradeCurve | undefined, wheels: Wheels | undefined): GradeCurve {
  const b = base ?? NEUTRAL_CURVE;
  const s = wheel_push(wheels?.shadows);
  const m = wheel_push(wheels?.midtones);
  const h = wheel_push(wheels?.highlights);
  const sl = wheels?.shadows?.level ?? 0;
  const ml = wheels?.midtones?.level ?? 0;
  const hl = wheels?.highlights?.level ?? 0;
  const channel = (levels: Levels, i: number): Levels => [
    clamp(levels[0] + 0.08 * s[i] + 0.12 * sl, -0.5, 0.5),
    clamp(levels[1] * (1 + 0.35 * m[i]) * (1 + 0.5 * ml), 0.33, 3),
    clamp(levels[2] * (1 + 0.15 * h[i]) * (1 + 0.3 * hl), 0.5, 2),
  ];
  return { saturation: b.saturation, contrast: b.contrast, r: channel(b.r, 0), g: channel(b.g, 1), b: channel(b.b, 2) };
}

export function same_curve(a: GradeCurve | undefined, b: GradeCurve | undefined): boolean {
  if (!a || !b) return a === b;
  const close = (x: number, y: number) => Math.abs(x - y) < 1e-9;
  const levels = (p: Levels, q: Levels) => p.length === 3 && q.length === 3 && p.every((v, i) => close(v, q[i]));
  return close(a.saturation, b.saturation) && close(a.contrast, b.contrast) && levels(a.r, b.r) && levels(a.g, b.g) && levels(a.b, b.b);
}

/**
 * The curve the wheels start from: the stored base while the curve is still
 * what the wheels made of it, else the current curve (a look or template
 * chosen since becomes the new base).
 */
export function wheels_base(colour: ClipColor): GradeCurve | undefined {
  if (colour.wheels && colour.baseCurve && same_curve(colour.curve, apply_wheels(colour.baseCurve, colour.wheels))) return colour.baseCurve;
  return colour.curve;
}

/** The colour with its wheels changed: wheels, their base and the resulting curve. */
export function with_wheels(colour: ClipColor | undefined, wheels: Wheels): ClipColor {
  const current: ClipColor = { ...DEFAULT_COLOUR, ...colour };
  const base = wheels_base(current) ?? clone_curve(NEUTRAL_CURVE);
  return { ...current, wheels, baseCurve: base, curve: apply_wheels(base, wheels) };
}

/** The colour without wheels: the base goes back as the curve. */
export function without_wheels(colour: ClipColor): ClipColor {
  const { wheels: _w, baseCurve: _b, ...rest } = colour;
  const base = wheels_base(colour);
  if (base) return { ...rest, curve: base };
  delete rest.curve;
  return rest;
}

/** A point on a wheel pad: inside the unit circle, both rounded to 0.01. */
export function wheel_point(px: number, py: number): { x: number; y: number } {
  const x = clamp(px, -1, 1);
  const y = clamp(py, -1, 1);
  const r = Math.hypot(x, y);
  const k = r > 1 ? 1 / r : 1;
  const two = (v: number) => {
    const n = Math.round(v * k * 100) / 100;
    return Object.is(n, -0) ? 0 : n;
  };
  return { x: two(x), y: two(y) };
}

// ---- LUTs and automatic colour --------------------------------------------------------------------------

/** What `import_lut` answers. */
export interface LutInfo {
  path: string;
  title: string;
  size: number;
  approx: LookParams;
}

/** The colour with an imported LUT at full strength. */
export function apply_lut(colour: ClipColor | undefined, info: LutInfo): ClipColor {
  return { ...DEFAULT_COLOUR, ...colour, lut: info.path, lutLook: info.approx, lutStrength: 1 };
}

/** The colour without its LUT. */
export function without_lut(colour: ClipColor): ClipColor {
  const { lut: _l, lutLook: _k, ...rest } = colour;
  return rest;
}

/** The automatic correction merged in, the preset cleared. */
export function with_auto_colour(colour: ClipColor | undefined, reply: LookParams): ClipColor {
  const out: ClipColor = {
    ...DEFAULT_COLOUR,
    ...colour,
    brightness: reply.brightness,
    contrast: reply.contrast,
    saturation: reply.saturation,
    temperature: reply.temperature,
  };
  delete out.preset;
  return out;
}

/** The fields the export reads; the interface's own (`lutLook`, `wheels`, `baseCurve`) stay out of the request. */
export function export_colour(colour: ClipColor | undefined): ClipColor | undefined {
  if (!colour) return undefined;
  const out: ClipColor = {};
  if (colour.preset !== undefined) out.preset = colour.preset;
  for (const key of SIX) if (typeof colour[key] === "number") out[key] = colour[key];
  if (colour.lut !== undefined) out.lut = colour.lut;
  if (colour.lutStrength !== undefined) out.lutStrength = colour.lutStrength;
  if (colour.curve !== undefined) out.curve = colour.curve;
  return out;
}
