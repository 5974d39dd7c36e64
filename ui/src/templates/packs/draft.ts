// Shorthand for writing template records: slot, text and shape ids are
// derived from the template id, most templates are reels and new, and a
// missing list is empty. What comes out is the plain record.

import type { ReelTemplate, TemplateShape, TemplateSlot, TemplateText } from "../types";

type SlotDraft = Omit<TemplateSlot, "id"> & { name: string };
type TextDraft = Omit<TemplateText, "id">;
type ShapeDraft = Omit<TemplateShape, "id">;

export interface TemplateDraft extends Omit<ReelTemplate, "pack" | "aspect" | "slots" | "texts" | "shapes" | "sfx"> {
  aspect?: ReelTemplate["aspect"];
  slots: SlotDraft[];
  texts?: TextDraft[];
  shapes?: ShapeDraft[];
  sfx?: ReelTemplate["sfx"];
}

export function video(name: string, start: number, end: number, hint: string, extra: Partial<SlotDraft> = {}): SlotDraft {
  return { name, kind: "video", start, end, hint, ...extra };
}

export function photo(name: string, start: number, end: number, hint: string, extra: Partial<SlotDraft> = {}): SlotDraft {
  return { name, kind: "photo", start, end, hint, ...extra };
}

/** A run of equal photo slots named `<prefix>1…`, one after another from `start`. */
export function photos(prefix: string, start: number, each: number, hints: string[], extra: Partial<SlotDraft> = {}): SlotDraft[] {
  return hints.map((hint, i) => photo(`${prefix}${i + 1}`, round(start + i * each), round(start + (i + 1) * each), hint, extra));
}

export function say(text: string, hi: string | undefined, start: number, end: number, preset: TextDraft["preset"], y: number, extra: Partial<TextDraft> = {}): TextDraft {
  return { text, ...(hi ? { hi } : {}), start, end, preset, y, ...extra };
}

export function shape(kind: ShapeDraft["kind"], start: number, end: number, box: [number, number, number, number], color: string, extra: Partial<ShapeDraft> = {}): ShapeDraft {
  const [x, y, w, h] = box;
  return { kind, start, end, x, y, w, h, color, ...extra };
}

function round(x: number): number {
  return Math.round(x * 1000) / 1000;
}

export function in_pack(pack: string) {
  return (d: TemplateDraft): ReelTemplate => {
    const { slots, texts = [], shapes = [], sfx = [], aspect = "9:16", isNew = true, ...rest } = d;
    return {
      ...rest,
      pack,
      aspect,
      isNew,
      slots: slots.map(({ name, ...s }) => ({ id: `${d.id}:${name}`, ...s })),
      texts: texts.map((t, i) => ({ id: `${d.id}:t${i + 1}`, ...t })),
      shapes: shapes.map((s, i) => ({ id: `${d.id}:s${i + 1}`, ...s })),
      sfx,
    };
  };
}
