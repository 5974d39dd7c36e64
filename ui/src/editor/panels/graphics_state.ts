// The Graphics panel's data: the stored default transition and tab, search,
// card texts, and what tapping or dropping a card does to the document.

import { count_text } from "../../app/format";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import type { EditorStore } from "../screen/store";
import { GRAPHICS, add_graphic, type GraphicDef } from "../../graphics/catalogue";
import { TRANSITIONS, is_transition_id, main_cuts, nearest_cut, set_all_transitions, set_transition, transition_def, type TransitionDef } from "../../graphics/transitions";

export const DEFAULT_TRANSITION_KEY = "kavra.graphics.transition.v1";
export const TAB_KEY = "kavra.graphics.tab";

export interface DefaultTransition {
  kind: string;
  duration: number;
  ease: string;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function own(def: TransitionDef): DefaultTransition {
  return { kind: def.id, duration: def.duration, ease: def.ease };
}

export function read_default_transition(): DefaultTransition {
  try {
    const stored = JSON.parse(localStorage.getItem(DEFAULT_TRANSITION_KEY) ?? "null") as Record<string, unknown> | null;
    if (!stored || typeof stored !== "object") return own(TRANSITIONS[0]);
    const def = is_transition_id(stored.kind) ? transition_def(stored.kind) : TRANSITIONS[0];
    const duration = typeof stored.duration === "number" && Number.isFinite(stored.duration) ? stored.duration : def.duration;
    return { kind: def.id, duration: clamp(duration, 0.1, 3), ease: typeof stored.ease === "string" ? stored.ease : def.ease };
  } catch {
    return own(TRANSITIONS[0]);
  }
}

export function store_default_transition(value: DefaultTransition): void {
  try {
    localStorage.setItem(DEFAULT_TRANSITION_KEY, JSON.stringify(value));
  } catch {
    // Storage may be full or off; the default lasts for this session only then.
  }
}

export const TABS = [
  { id: "transitions", label: "Transitions" },
  { id: "title", label: "Titles" },
  { id: "lower-third", label: "Lower thirds" },
  { id: "intros", label: "Intros & outros" },
  { id: "element", label: "Elements" },
] as const;

export type GraphicsTab = (typeof TABS)[number]["id"];

export function read_tab(): GraphicsTab {
  const stored = localStorage.getItem(TAB_KEY);
  return TABS.some((t) => t.id === stored) ? (stored as GraphicsTab) : "transitions";
}

export function graphics_of_tab(tab: GraphicsTab): GraphicDef[] {
  if (tab === "transitions") return [];
  if (tab === "intros") return GRAPHICS.filter((g) => g.category === "intro" || g.category === "outro");
  return GRAPHICS.filter((g) => g.category === tab);
}

/** Cards matching a search: transitions by name, group and tags; graphics by name, tags and category (never fx). */
export function search_cards(query: string): { transitions: TransitionDef[]; graphics: GraphicDef[] } {
  const q = query.trim().toLowerCase();
  const hit = (...parts: (string | undefined)[]) => parts.some((p) => (p ?? "").toLowerCase().includes(q));
  return {
    transitions: TRANSITIONS.filter((d) => hit(d.name, d.group, d.tags)),
    graphics: GRAPHICS.filter((g) => g.category !== "fx" && hit(g.name, g.tags, g.category)),
  };
}

export function nothing_matches(query: string): string {
  return `Nothing matches \u201C${query}\u201D. Try another word.`;
}

function seconds(n: number): string {
  return String(Math.round(n * 100) / 100);
}

export function transition_card_sub(def: TransitionDef): string {
  return `${def.group} \u00B7 ${seconds(def.duration)} s`;
}

export function graphic_card_sub(def: GraphicDef): string {
  if (def.category === "intro") return `Intro \u00B7 ${seconds(def.duration)} s`;
  if (def.category === "outro") return `End card \u00B7 ${seconds(def.duration)} s`;
  return `${seconds(def.duration)} s`;
}

export function card_tip(name: string): string {
  return `${name}: tap to add, or drag onto the timeline`;
}

/** The cut to use: the selected clip's, else the one nearest the playhead. */
export function cut_to_use(doc: ProjectDocument, selected: string | null, t: number): TimelineClip | undefined {
  const cuts = main_cuts(doc);
  return cuts.find((c) => c.id === selected) ?? nearest_cut(doc, t);
}

/** The default after tapping a card: the duration stays when the kind does, else the card's. */
export function tapped_default(current: DefaultTransition, def: TransitionDef): DefaultTransition {
  return { kind: def.id, duration: current.kind === def.id ? current.duration : def.duration, ease: def.ease };
}

export function apply_all_tip(def: TransitionDef, cuts: number): string {
  return cuts > 0 ? `Put ${def.name} on all ${cuts} cuts` : "Add clips side by side first";
}

export function apply_all(doc: ProjectDocument, choice: DefaultTransition): { document: ProjectDocument; text: string } {
  const n = main_cuts(doc).length;
  const def = transition_def(choice.kind);
  return { document: set_all_transitions(doc, choice.kind, choice.duration, choice.ease), text: `${def.name} on ${count_text(n, "cut")}.` };
}

/** Where a tapped graphic goes: never so late that half a second of it would not show. */
export function graphic_time(playhead: number, duration: number): number {
  return Math.min(playhead, Math.max(0, duration - 0.5));
}

export function graphic_added_text(def: GraphicDef): string {
  const place = def.category === "intro" ? "at the start" : def.category === "outro" ? "at the end" : "at the playhead";
  return `${def.name} added ${place}. Edit its words in the inspector.`;
}

export interface GraphicCard {
  kind: "transition" | "graphic";
  id: string;
  name: string;
}

export interface GraphicDropDetail {
  card: GraphicCard;
  x: number;
  y: number;
  clipId: string | null;
}

export type DropResult =
  | { kind: "none"; text: string }
  | { kind: "transition"; document: ProjectDocument; text: string }
  | { kind: "graphic"; document: ProjectDocument; text: string; id: string };

/** What a card released over the timeline at `time` does. */
export function graphic_drop(doc: ProjectDocument, detail: GraphicDropDetail, time: number): DropResult {
  if (detail.card.kind === "transition") {
    const cuts = main_cuts(doc);
    const under = detail.clipId ? doc.tracks.flatMap((t) => t.clips).find((c) => c.id === detail.clipId) : undefined;
    const cut = (under && (cuts.find((c) => c.id === under.id) ?? cuts.find((c) => Math.abs(c.start - under.end) < 0.05))) ?? nearest_cut(doc, time);
    if (!cut) return { kind: "none", text: "Drop a transition between two clips." };
    const def = transition_def(detail.card.id);
    const current = read_default_transition();
    const duration = current.kind === def.id ? current.duration : def.duration;
    return { kind: "transition", document: set_transition(doc, cut.id, def.id, duration, def.ease), text: `${def.name} added at the cut.` };
  }
  const def = GRAPHICS.find((g) => g.id === detail.card.id);
  if (!def) return { kind: "none", text: "This graphic needs a newer version of Kavra." };
  const added = add_graphic(doc, def.id, Math.max(0, time));
  return { kind: "graphic", document: added.project, text: `${def.name} added.`, id: added.id };
}

/** The timeline's drop callback: applies the drop as one undo step, or says why it can't. */
export function drop_graphic(store: EditorStore, detail: GraphicDropDetail, time: number): void {
  const result = graphic_drop(store.visible(), detail, time);
  if (result.kind === "none") {
    store.notify({ tone: "info", text: result.text });
    return;
  }
  store.apply_with_undo(result.document, result.text);
  if (result.kind === "graphic") store.select(result.id);
}
