// How the live preview imitates a clip's colour with CSS filters and a tinted
// layer, the tables of the curve looks' SVG filters, and the numbers behind
// the project look's overlay (light leaks, cinema bars, dips). The preview is
// close; the export grades exactly.

import type { CSSProperties } from "react";
import { CURVE_LOOKS, curve_at, type ClipColor, type GradeCurve } from "./model";

const three = (n: number) => n.toFixed(3);

/** The clip's four basic numbers with its LUT's rough translation added at the LUT's strength. */
export function effective_look(colour: ClipColor): [number, number, number, number] {
  const lut = colour.lut && colour.lutLook ? colour.lutLook : undefined;
  const k = colour.lutStrength ?? 1;
  const add = (own: number | undefined, extra: number | undefined) => (own ?? 0) + (lut ? (extra ?? 0) * k : 0);
  return [
    add(colour.brightness, lut?.brightness),
    add(colour.contrast, lut?.contrast),
    add(colour.saturation, lut?.saturation),
    add(colour.temperature, lut?.temperature),
  ];
}

/** CSS filter text for a colour: the curve look's SVG filter, then brightness, contrast and saturation. */
export function preview_filter(colour: ClipColor | undefined | null): string | undefined {
  if (!colour) return undefined;
  const [b, c, s] = effective_look(colour);
  const parts: string[] = [];
  if (colour.curve && colour.preset) parts.push(`url(#kav-${colour.preset})`);
  parts.push(`brightness(${three(1 + b / 2)})`);
  parts.push(`contrast(${three(1 + c / 2)})`);
  parts.push(`saturate(${three(Math.max(0, 1 + s) * (1 + (colour.vibrance ?? 0) * 0.5))})`);
  return parts.join(" ");
}

/** The flat colours that warm, cool or tint a picture through soft light; none when neither applies. */
export function tint_colours(colour: ClipColor | undefined | null): string[] {
  if (!colour) return [];
  const out: string[] = [];
  const t = effective_look(colour)[3];
  if (Math.abs(t) > 0.01) out.push(t > 0 ? `rgba(255,140,40,${three(t * 0.35)})` : `rgba(60,140,255,${three(-t * 0.35)})`);
  const tint = colour.tint ?? 0;
  if (Math.abs(tint) > 0.01) out.push(tint > 0 ? `rgba(255,60,200,${three(tint * 0.25)})` : `rgba(60,220,90,${three(-tint * 0.25)})`);
  return out;
}

/** The style of a layer laid over the whole picture for these colours; none without colours. */
export function tint_layer_style(colours: readonly string[]): CSSProperties | undefined {
  if (colours.length === 0) return undefined;
  return {
    position: "absolute",
    inset: 0,
    pointerEvents: "none",
    mixBlendMode: "soft-light",
    background: colours.map((c) => `linear-gradient(${c}, ${c})`).join(", "),
  };
}

export function preview_tint_overlay(colour: ClipColor | undefined | null): CSSProperties | undefined {
  return tint_layer_style(tint_colours(colour));
}

// ---- the curve looks' SVG filters ---------------------------------------------------------------------

const WR = 0.2126;
const WG = 0.7152;
const WB = 0.0722;

/** The saturation matrix, row by row, around the luma weights. */
export function saturation_matrix(s: number): number[] {
  return [
    WR + (1 - WR) * s, WG - WG * s, WB - WB * s,
    WR - WR * s, WG + (1 - WG) * s, WB - WB * s,
    WR - WR * s, WG - WG * s, WB + (1 - WB) * s,
  ];
}

/** 256 entries of one channel of a curve, four decimals each, space-separated. */
export function curve_table(curve: GradeCurve, channel: "r" | "g" | "b"): string {
  const out: string[] = [];
  for (let i = 0; i < 256; i++) out.push(curve_at(curve, channel, i / 255).toFixed(4));
  return out.join(" ");
}

export interface CurveFilter {
  id: string;
  /** The 4 × 5 colour matrix as SVG writes it. */
  matrix: string;
  r: string;
  g: string;
  b: string;
}

/** One filter per curve look, with the id "kav-look-" and the look's id. */
export function curve_filters(): CurveFilter[] {
  return Object.entries(CURVE_LOOKS).map(([id, curve]) => {
    const m = saturation_matrix(curve.saturation).map((v) => v.toFixed(4));
    return {
      id: `kav-look-${id}`,
      matrix: `${m.slice(0, 3).join(" ")} 0 0  ${m.slice(3, 6).join(" ")} 0 0  ${m.slice(6, 9).join(" ")} 0 0  0 0 0 1 0`,
      r: curve_table(curve, "r"),
      g: curve_table(curve, "g"),
      b: curve_table(curve, "b"),
    };
  });
}

// ---- the project look's overlay -----------------------------------------------------------------------

export interface Look {
  leak?: { style?: string; strength?: number; at?: number[] };
  flare?: { strength?: number; color?: string };
  vignette?: number;
  grain?: number;
  letterbox?: string;
  dip?: number;
}

export const LEAK_PALETTES: Record<string, [string, string]> = {
  warm: ["#FF7A2F", "#FFD27A"],
  rose: ["#FF4F8B", "#FFB3A1"],
  cool: ["#4FB3FF", "#B58CFF"],
  gold: ["#FFB547", "#FFF1B8"],
};

/** A light leak's strength at a time: peaks at its moments, else a slow swell. */
export function leak_strength(leak: NonNullable<Look["leak"]>, t: number): number {
  const s = leak.strength ?? 0;
  if (leak.at && leak.at.length) return s * Math.max(0, ...leak.at.map((a) => Math.exp(-(((t - a) / 0.35) ** 2))));
  return s * (0.55 + 0.45 * Math.sin((2 * Math.PI * t) / 5));
}

/** Height of each cinema bar as a fraction of the frame. */
export function letterbox_bar(letterbox: string | undefined | null, aspect: string): number {
  if (!letterbox) return 0;
  if (aspect === "9:16") return letterbox === "2.39" ? 0.12 : letterbox === "2.00" ? 0.1 : 0.08;
  const a = aspect === "1:1" ? 1 : aspect === "4:5" ? 0.8 : 16 / 9;
  const l = letterbox === "2.39" ? 2.39 : letterbox === "2.00" ? 2 : 1.85;
  return Math.max(0, (1 - a / l) / 2);
}

/** How far the picture has faded to black at a time: a dip from and to black at both ends. */
export function dip_amount(look: Look, t: number, duration: number): number {
  const r = look.dip ?? 0;
  if (r <= 0 || duration <= 0) return 0;
  return Math.max(0, 1 - t / r, 1 - (duration - t) / r);
}
