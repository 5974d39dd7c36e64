// Template texts across languages: which languages a template carries, the
// version of a text in one of them, and the size and height limits every
// template text keeps.

import { safe_margins } from "../editor/timecode";
import type { ReelTemplate, RegionalCode, TemplateText } from "./types";

/** "en", then "hi" when any text has it, then every regional code met, in order of first appearance. */
export function languages_of(template: ReelTemplate): string[] {
  const out = ["en"];
  if (template.texts.some((t) => t.hi)) out.push("hi");
  for (const t of template.texts) for (const code of Object.keys(t.regional ?? {})) if (!out.includes(code)) out.push(code);
  return out;
}

/** The text in a language: a missing regional version falls back to Hinglish, then English. */
export function template_text_in(text: TemplateText, language: string): string {
  if (language === "en") return text.text;
  if (language === "hi") return text.hi || text.text;
  return text.regional?.[language as RegionalCode] || text.hi || text.text;
}

/** Every version of a text, English first. */
export function text_versions(text: TemplateText): string[] {
  return [text.text, ...(text.hi ? [text.hi] : []), ...Object.values(text.regional ?? {}).filter((v): v is string => !!v)];
}

const LATIN_FLOOR = 56 / 1920;
const DEVANAGARI_FLOOR = 64 / 1920;

/** The smallest size, as a fraction of the frame height, at which the script stays readable. */
export function text_size_floor(text: string): number {
  return /[\u0900-\u097F]/.test(text) ? DEVANAGARI_FLOOR : LATIN_FLOOR;
}

// The reel's safe zones plus a small margin, so a template text never sits under the app's own buttons.
const REEL = safe_margins("9:16");
export const TEXT_Y_MIN = Math.round((REEL.top + 0.02) * 100) / 100;
export const TEXT_Y_MAX = Math.round((1 - REEL.bottom - 0.02) * 100) / 100;

export function clamp_text_y(y: number): number {
  return Math.min(TEXT_Y_MAX, Math.max(TEXT_Y_MIN, y));
}
