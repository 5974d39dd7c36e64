// A small template for tests, with defaults a case overrides.

import type { ReelTemplate, TemplateSlot, TemplateText } from "./types";

export function slot(name: string, start: number, end: number, extra: Partial<TemplateSlot> = {}): TemplateSlot {
  return { id: `test:${name}`, kind: "video", start, end, hint: `Shot ${name}`, ...extra };
}

export function text(id: string, start: number, end: number, extra: Partial<TemplateText> = {}): TemplateText {
  return { id, text: `Line ${id}`, start, end, preset: "title", y: 0.5, ...extra };
}

export function template(extra: Partial<ReelTemplate> = {}): ReelTemplate {
  return {
    id: "tr-test",
    name: "Test",
    blurb: "A test template.",
    pack: "trending",
    aspect: "9:16",
    duration: 10,
    slots: [slot("a", 0, 2), slot("b", 2, 4)],
    texts: [],
    shapes: [],
    sfx: [],
    captionStyle: "clean",
    musicMood: "calm",
    accents: ["#FF5A36", "#FFD166"],
    look: {},
    ...extra,
  };
}
