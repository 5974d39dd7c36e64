// The caption styles and fonts: what the Captions panel offers, what the
// preview draws and what an export request carries as its caption style.
// Colours are written as the page writes them (a theme token, a token mixed
// with transparency, or "transparent"), so the preview can use them as CSS
// and the export gets them resolved to eight hex digits.

import { set_caption_style_lookup } from "../export/request";
import type { ProjectDocument } from "../project/types";

export type Highlight = "color" | "fill" | "box" | "none";
export type CaptionBackground = "none" | "box" | "pill";
export type CaptionAnimation = "pop" | "fade" | "slide" | "typewriter";

export interface CaptionStylePreset {
  id: string;
  name: string;
  fontWeight: number;
  textCase: "upper" | "none";
  scale: number;
  textColor: string;
  highlight: Highlight;
  highlightColor: string;
  background: CaptionBackground;
  backgroundColor: string;
  outline?: { color: string; width: number };
  glow?: string;
  animation: CaptionAnimation;
  revealWords: boolean;
}

/** What this edition's theme tokens stand for. */
export const THEME_COLOURS: Record<string, string> = {
  "neutral-0": "#fff",
  "neutral-950": "#0b0b0f",
  "track-text": "#ffb547",
  "track-captions": "#f472b6",
  "track-video": "#9d7cff",
  "track-audio": "#2fd4a3",
  "track-effects": "#c084fc",
  "semantic-info": "#60a5fa",
  "brand-ember": "#2f6bff",
  "brand-glow": "#8db4ff",
};

/** A theme token as CSS. */
export const token = (name: string): string => `var(--kav-color-${name})`;
/** A theme token at some opacity, as CSS. */
export const mix = (name: string, percent: number): string =>
  `color-mix(in srgb, var(--kav-color-${name}) ${percent}%, transparent)`;

const WHITE = token("neutral-0");
const INK = token("neutral-950");

const BOLD_POP: CaptionStylePreset = {
  id: "bold-pop",
  name: "Bold pop",
  fontWeight: 800,
  textCase: "upper",
  scale: 1.15,
  textColor: WHITE,
  highlight: "color",
  highlightColor: token("track-text"),
  background: "none",
  backgroundColor: "transparent",
  outline: { color: INK, width: 3 },
  animation: "pop",
  revealWords: false,
};

const base = (p: Partial<CaptionStylePreset> & Pick<CaptionStylePreset, "id" | "name">): CaptionStylePreset => ({
  ...BOLD_POP,
  ...p,
});
const none = { outline: undefined };

export const CAPTION_STYLES: readonly CaptionStylePreset[] = [
  BOLD_POP,
  base({ id: "clean", name: "Clean subtitle", fontWeight: 600, textCase: "none", scale: 0.85, highlight: "none", highlightColor: "transparent", background: "box", backgroundColor: mix("neutral-950", 72), ...none, animation: "fade" }),
  base({ id: "karaoke", name: "Karaoke fill", textCase: "none", scale: 1, textColor: mix("neutral-0", 55), highlight: "fill", highlightColor: token("track-captions"), outline: { color: INK, width: 2 }, animation: "slide" }),
  base({ id: "boxed", name: "Boxed", fontWeight: 700, scale: 1, highlight: "box", highlightColor: token("track-video"), outline: { color: INK, width: 2 } }),
  base({ id: "neon", name: "Neon outline", scale: 1.05, textColor: "transparent", highlightColor: token("track-audio"), outline: { color: token("track-effects"), width: 1.5 }, glow: token("track-effects"), animation: "fade" }),
  base({ id: "big-emoji", name: "Big & emoji-friendly", textCase: "none", scale: 1.4, textColor: INK, highlightColor: token("semantic-info"), background: "pill", backgroundColor: WHITE, ...none }),
  base({ id: "typewriter", name: "Typewriter", fontWeight: 600, textCase: "none", scale: 0.95, highlight: "none", highlightColor: "transparent", background: "box", backgroundColor: mix("neutral-950", 60), ...none, animation: "typewriter", revealWords: true }),
  base({ id: "ember-punch", name: "Ember punch", scale: 1.2, highlightColor: token("brand-ember") }),
  base({ id: "mint-pop", name: "Mint pop", highlightColor: token("track-audio") }),
  base({ id: "sky-pop", name: "Sky pop", highlightColor: token("track-video") }),
  base({ id: "violet-pop", name: "Violet pop", highlightColor: token("track-effects") }),
  base({ id: "soft-case", name: "Soft sentence", fontWeight: 700, textCase: "none", scale: 1, outline: { color: INK, width: 2 }, animation: "fade" }),
  base({ id: "highlighter", name: "Highlighter", textCase: "none", highlight: "box", animation: "fade" }),
  base({ id: "marker-pink", name: "Marker pink", highlight: "box", highlightColor: token("track-captions"), ...none }),
  base({ id: "ember-box", name: "Ember box", scale: 1.1, highlight: "box", highlightColor: token("brand-ember"), ...none }),
  base({ id: "night-pill", name: "Night pill", fontWeight: 700, textCase: "none", scale: 0.95, highlightColor: token("brand-glow"), background: "pill", backgroundColor: mix("neutral-950", 82), ...none, animation: "slide" }),
  base({ id: "paper-pill", name: "Paper pill", textCase: "none", textColor: INK, highlightColor: token("brand-ember"), background: "pill", backgroundColor: WHITE, ...none }),
  base({ id: "glass", name: "Glass", fontWeight: 600, textCase: "none", scale: 0.9, highlight: "none", background: "box", backgroundColor: mix("neutral-0", 18), ...none, animation: "fade" }),
  base({ id: "word-by-word", name: "Word by word", scale: 1.25, highlight: "none", revealWords: true }),
  base({ id: "type-glow", name: "Typed glow", textCase: "none", highlight: "none", ...none, glow: token("brand-glow"), animation: "typewriter", revealWords: true }),
  base({ id: "mint-karaoke", name: "Mint karaoke", textCase: "none", textColor: mix("neutral-0", 55), highlight: "fill", highlightColor: token("track-audio"), outline: { color: INK, width: 2 }, animation: "slide" }),
  base({ id: "gold-karaoke", name: "Gold karaoke", textColor: mix("neutral-0", 55), highlight: "fill", highlightColor: token("track-text"), outline: { color: INK, width: 2 }, animation: "slide" }),
  base({ id: "violet-glow", name: "Violet glow", textCase: "none", highlightColor: token("track-effects"), ...none, glow: token("track-effects"), animation: "fade" }),
  base({ id: "ember-glow", name: "Ember glow", highlightColor: token("brand-glow"), ...none, glow: token("brand-ember") }),
  base({ id: "big-quiet", name: "Big and calm", scale: 1.35, highlight: "none", animation: "fade" }),
  base({ id: "small-clean", name: "Small and clean", fontWeight: 600, textCase: "none", scale: 0.75, highlight: "none", outline: { color: INK, width: 2 }, animation: "fade" }),
  base({ id: "ink-on-paper", name: "Ink on paper", textCase: "none", textColor: INK, highlightColor: token("brand-ember"), background: "box", backgroundColor: WHITE, ...none, animation: "slide" }),
].map((p) => {
  // A variant that drops the outline must not keep the key at all.
  if (!p.outline) delete (p as { outline?: unknown }).outline;
  return p;
});

/** The styles the Captions panel offers as cards, in catalogue order. */
export const PANEL_STYLE_IDS = ["bold-pop", "clean", "karaoke", "boxed"] as const;

export const DEFAULT_CAPTION_STYLE = "bold-pop";
export const EPISODE_CAPTION_STYLE = "clean";

/** The preset of a style id; an id the catalogue doesn't know means "Bold pop". */
export function caption_style(id: string | undefined): CaptionStylePreset {
  return CAPTION_STYLES.find((s) => s.id === id) ?? BOLD_POP;
}

// ---- fonts ----------------------------------------------------------------------------

export interface CaptionFont {
  id: string;
  label: string;
  /** None for the interface's own font, which the export draws by default. */
  family?: string;
  weight: number;
}

/** A font the user added, as `list_user_fonts` answers it. */
export interface UserFontRecord {
  id: string;
  path: string;
  family: string;
  factor?: number;
  devanagari?: boolean;
}

export const CAPTION_FONTS: readonly CaptionFont[] = [
  { id: "manrope", label: "Manrope (Kavra)", weight: 0 },
  { id: "montserrat", label: "Montserrat ExtraBold", family: "Montserrat ExtraBold", weight: 800 },
  { id: "montserrat-black", label: "Montserrat Black", family: "Montserrat Black", weight: 900 },
  { id: "poppins", label: "Poppins Bold", family: "Poppins", weight: 700 },
  { id: "poppins-xb", label: "Poppins ExtraBold", family: "Poppins ExtraBold", weight: 800 },
  { id: "bebas", label: "Bebas Neue", family: "Bebas Neue", weight: 400 },
  { id: "anton", label: "Anton", family: "Anton", weight: 400 },
  { id: "archivo-black", label: "Archivo Black", family: "Archivo Black", weight: 400 },
  { id: "bangers", label: "Bangers", family: "Bangers", weight: 400 },
  { id: "luckiest-guy", label: "Luckiest Guy", family: "Luckiest Guy", weight: 400 },
  { id: "permanent-marker", label: "Permanent Marker", family: "Permanent Marker", weight: 400 },
];

export const DEFAULT_CAPTION_FONT = "manrope";

/** The built-in fonts followed by the user's own. */
export function caption_fonts(user: readonly UserFontRecord[]): CaptionFont[] {
  return [
    ...CAPTION_FONTS,
    ...user.map((f) => ({ id: f.id, label: `${f.family} (yours)`, family: f.family, weight: 400 })),
  ];
}

/** The family to draw a font id in: a built-in family, else the user font's; none means the default font. */
export function font_family_for(id: string | undefined, user: readonly UserFontRecord[]): string | undefined {
  const builtin = CAPTION_FONTS.find((f) => f.id === id);
  if (builtin) return builtin.family;
  return user.find((f) => f.id === id)?.family;
}

// ---- the readability box and colours ----------------------------------------------------

/** The preset as drawn: with the readability box on, a box behind the words in the colour opposite the text. */
export function effective_style(preset: CaptionStylePreset, captionBox: boolean): CaptionStylePreset {
  if (!captionBox) return preset;
  const dark_text = preset.textColor === INK;
  return {
    ...preset,
    background: preset.background === "none" ? "box" : preset.background,
    backgroundColor: dark_text ? mix("neutral-0", 80) : mix("neutral-950", 80),
  };
}

const FALLBACK = "#FFFFFFFF";

function hex_colour(value: string): string | null {
  if (/^#[0-9a-fA-F]{6}$/.test(value)) return `${value}FF`;
  if (/^#[0-9a-fA-F]{8}$/.test(value)) return value;
  return null;
}

/** A colour as eight hex digits after "#" (red, green, blue, alpha), the way the export reads it. */
export function resolve_colour(value: string | undefined): string {
  if (value === undefined) return FALLBACK;
  const text = value.trim();
  if (text === "transparent") return "#00000000";
  const hex = hex_colour(text);
  if (hex) return hex;
  const tok = /^var\(--kav-color-([a-z0-9-]+)\)$/.exec(text);
  if (tok) return hex_colour(THEME_COLOURS[tok[1]] ?? "") ?? FALLBACK;
  const mixed = /^color-mix\(in srgb, var\(--kav-color-([a-z0-9-]+)\) ([0-9.]+)%, transparent\)$/.exec(text);
  if (mixed) {
    const solid = hex_colour(THEME_COLOURS[mixed[1]] ?? "") ?? FALLBACK;
    const alpha = Math.round((Number(mixed[2]) * 255) / 100);
    return solid.slice(0, 7) + alpha.toString(16).toUpperCase().padStart(2, "0");
  }
  return FALLBACK;
}

// ---- the export request's caption style -------------------------------------------------

/** The `CaptionStyle` record of an export request. */
export interface ExportCaptionStyle {
  fontWeight: number;
  font?: string;
  upper: boolean;
  scale: number;
  textColor: string;
  highlight: Highlight;
  highlightColor: string;
  background: CaptionBackground;
  backgroundColor?: string;
  outlineColor?: string;
  outlineWidth: number;
  glow?: string;
  animation: CaptionAnimation;
  revealWords: boolean;
}

export function export_caption_style(project: Pick<ProjectDocument, "captionStyle"> & { captionBox?: unknown; captionFont?: unknown }): ExportCaptionStyle {
  const style = effective_style(caption_style(project.captionStyle), project.captionBox === true);
  const out: ExportCaptionStyle = {
    fontWeight: style.fontWeight,
    upper: style.textCase === "upper",
    scale: style.scale,
    textColor: resolve_colour(style.textColor),
    highlight: style.highlight,
    highlightColor: resolve_colour(style.highlightColor),
    background: style.background,
    outlineWidth: style.outline ? style.outline.width : 0,
    animation: style.animation,
    revealWords: style.revealWords,
  };
  if (typeof project.captionFont === "string" && project.captionFont) out.font = project.captionFont;
  if (style.background !== "none") out.backgroundColor = resolve_colour(style.backgroundColor);
  if (style.outline) out.outlineColor = resolve_colour(style.outline.color);
  if (style.glow) out.glow = resolve_colour(style.glow);
  return out;
}

// The export request reads the project's style (after the readability box) from here.
set_caption_style_lookup((project) => effective_style(caption_style(project.captionStyle), project.captionBox === true) as unknown as Record<string, unknown>);
