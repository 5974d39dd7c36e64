// The normalisation every template goes through when the catalogue is built:
// a long opening slot is split so the hook changes picture by 3 s, every slot
// knows the shortest source that fills it, looks stay light, and texts start
// at once and stay inside the safe zones.

import { clamp_text_y } from "./text";
import type { ReelTemplate, TemplateLook, TemplateSlot, TemplateText } from "./types";

const HOOK_SECONDS = 3;
const MAX_DIP = 0.25;

function split_first_slot(slots: TemplateSlot[]): TemplateSlot[] {
  const first = slots[0];
  if (!first || first.segments || first.end - first.start <= HOOK_SECONDS) return slots;
  const cut = first.start + HOOK_SECONDS;
  const head: TemplateSlot = { ...first, end: cut };
  delete head.ramp;
  const tail: TemplateSlot = { ...first, id: `${first.id}-b`, start: cut, hint: `${first.hint} (continued)` };
  delete tail.ramp;
  delete tail.transition;
  if (first.punch) {
    head.punch = first.punch.filter((t) => t < HOOK_SECONDS);
    tail.punch = first.punch.filter((t) => t >= HOOK_SECONDS).map((t) => t - HOOK_SECONDS);
  }
  return [head, tail, ...slots.slice(1)];
}

function with_min_clip(slot: TemplateSlot): TemplateSlot {
  if (slot.minClip !== undefined) return slot;
  return { ...slot, minClip: Math.ceil((slot.end - slot.start) * (slot.speed ?? 1) * 10) / 10 };
}

function normalize_look(look: TemplateLook, slots: TemplateSlot[]): TemplateLook {
  const out: TemplateLook = { ...look };
  if ([out.grain, out.vignette, out.letterbox].filter(Boolean).length > 2) delete out.vignette;
  const leak = out.leak;
  if (leak && (!leak.at || leak.at.length === 0 || leak.at.length > 2)) {
    let at = leak.at?.slice(0, 2) ?? [];
    if (at.length === 0) {
      const with_transition = slots.filter((s) => s.transition);
      at = (with_transition.length ? with_transition.slice(0, 2) : slots.slice(1, 3)).map((s) => s.start);
    }
    out.leak = { ...leak, at };
  }
  if (out.dip !== undefined) out.dip = Math.min(out.dip, MAX_DIP);
  return out;
}

function normalize_texts(texts: TemplateText[]): TemplateText[] {
  if (texts.length === 0) return texts;
  const earliest = Math.min(...texts.map((t) => t.start));
  return texts.map((t, i) => ({
    ...t,
    start: t.start === earliest ? 0 : t.start,
    y: clamp_text_y(t.y),
    role: t.role ?? (i === 0 ? "headline" : i === texts.length - 1 ? "cta" : "point"),
  }));
}

export function normalize_template(template: ReelTemplate): ReelTemplate {
  const slots = split_first_slot(template.slots).map(with_min_clip);
  return { ...template, slots, look: normalize_look(template.look, slots), texts: normalize_texts(template.texts) };
}
