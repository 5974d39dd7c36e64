// Shapes of the reel templates: timed recipes of media slots, texts, shapes and
// sound cues that apply.ts turns into a project. Times are template seconds.

import type { MotionKey } from "../project/types";

export type TemplateAspect = "9:16" | "1:1";
export type SfxKind = "pop" | "hit" | "whoosh" | "ding" | "riser";
export type TransitionKind = "dissolve" | "slide" | "zoom" | "fade";

export interface SlotTransition {
  kind: TransitionKind;
  duration: number;
}

export interface TemplateSlot {
  /** "<template id>:<name>" */
  id: string;
  kind: "video" | "photo";
  start: number;
  end: number;
  /** What to film or pick. */
  hint: string;
  /** Focus point and zoom. */
  crop?: { x: number; y: number; zoom: number };
  /** Slow push-in amount; negative pulls out. */
  push?: number;
  motion?: MotionKey[];
  /** Punch-in zoom times, seconds from the slot start. */
  punch?: number[];
  punchZoom?: number;
  /** Speed keys, `t` in seconds from the slot start. */
  ramp?: { t: number; speed: number }[];
  speed?: number;
  transition?: SlotTransition;
  /** Seconds by which the slot's sound starts early. */
  jcut?: number;
  fit?: "blur";
  region?: "top" | "middle" | "bottom";
  segments?: [number, number][];
  /** The footage must not be sped up, ramped or punched in. */
  sacred?: boolean;
  /** The shortest source length in seconds that fills the slot. */
  minClip?: number;
}

export type TextPreset = "title" | "boxed" | "subtitle" | "outline" | "body" | "neon";
export type TextAnimation = "pop" | "slide-up" | "blur-in" | "typewriter" | "bounce" | "word-by-word";
export type TextRole = "headline" | "point" | "cta";

/** Language codes of the regional texts: Hindi in Devanagari, Malayalam, Tamil, Bengali, Marathi. */
export type RegionalCode = "hd" | "ml" | "ta" | "bn" | "mr";

export interface TemplateText {
  id: string;
  /** English. */
  text: string;
  /** Hindi in Latin letters. */
  hi?: string;
  regional?: Partial<Record<RegionalCode, string>>;
  start: number;
  end: number;
  preset: TextPreset;
  y: number;
  /** Fraction of the frame height. */
  size?: number;
  color?: string;
  align?: "left" | "center" | "right";
  animation?: TextAnimation;
  font?: string;
  stroke?: { color: string; width: number };
  shadow?: { color: string; blur: number; x: number; y: number };
  rotate?: number;
  scaleKeys?: { t: number; scale: number }[];
  role?: TextRole;
}

export interface TemplateShape {
  id: string;
  kind: "rect" | "band" | "bar";
  start: number;
  end: number;
  x: number;
  y: number;
  w: number;
  h: number;
  color: string;
  opacity?: number;
  dir?: "left" | "right" | "up" | "down";
}

export interface TemplateSfx {
  at: number;
  kind: SfxKind;
  gain?: number;
}

export interface TemplateLook {
  /** A named grade id of the colour tools. */
  grade?: string;
  gradeAmount?: number;
  grain?: number;
  vignette?: number;
  letterbox?: "2.39" | "1.85" | "2.00";
  flare?: { strength: number; color: string };
  leak?: { style: string; strength: number; at?: number[] };
  dip?: number;
}

export interface ReelTemplate {
  id: string;
  name: string;
  blurb: string;
  pack: string;
  aspect: TemplateAspect;
  duration: number;
  slots: TemplateSlot[];
  texts: TemplateText[];
  shapes: TemplateShape[];
  sfx: TemplateSfx[];
  captionStyle: string;
  musicMood: string;
  accents: [string, string];
  look: TemplateLook;
  duck?: number;
  beatSnap?: number;
  layout?: "split-v" | "triptych-v";
  isNew?: boolean;
}

export interface TemplatePack {
  id: string;
  name: string;
  templates: ReelTemplate[];
}
