// The project document: its text form, the normalisation every loaded document
// goes through, and read-only lookups. Edits live in model.ts.

import { make_id } from "./ids";
import type { Aspect, ProjectDocument, TimelineClip, TimelineTrack, TrackKind } from "./types";

export const NOT_A_PROJECT = "That file isn't a Kavra project.";

export const BASE_KINDS: readonly TrackKind[] = ["text", "captions", "video", "audio", "music"];

export const BASE_LABELS: Record<TrackKind, string> = {
  text: "Text",
  captions: "Captions",
  video: "Video",
  audio: "Sound",
  music: "Music",
};

export const ASPECTS: Record<Aspect, { width: number; height: number; name: string }> = {
  "9:16": { width: 1080, height: 1920, name: "reel" },
  "1:1": { width: 1080, height: 1080, name: "square" },
  "4:5": { width: 1080, height: 1350, name: "feed post" },
  "16:9": { width: 1920, height: 1080, name: "wide" },
};

export const LABEL_COLORS = [
  { id: "violet", name: "Violet", color: "#A27DBC" },
  { id: "iris", name: "Iris", color: "#7B94FF" },
  { id: "caribbean", name: "Caribbean", color: "#0AFAA5" },
  { id: "lavender", name: "Lavender", color: "#DC97C5" },
  { id: "cerulean", name: "Cerulean", color: "#7ACAFF" },
  { id: "forest", name: "Forest", color: "#4FA339" },
  { id: "rose", name: "Rose", color: "#EA648D" },
  { id: "mango", name: "Mango", color: "#FAC53C" },
] as const;

// ---- text form ------------------------------------------------------------

/** JSON text with object keys sorted, as the project store writes a saved project. */
export function sorted_json(value: unknown): string {
  const sort = (v: unknown): unknown => {
    if (Array.isArray(v)) return v.map(sort);
    if (v && typeof v === "object") {
      return Object.fromEntries(
        Object.keys(v)
          .sort()
          .map((k) => [k, sort((v as Record<string, unknown>)[k])]),
      );
    }
    return v;
  };
  return JSON.stringify(sort(JSON.parse(JSON.stringify(value))));
}

export function serialize_project(doc: ProjectDocument, unsaved = false): string {
  const out: Record<string, unknown> = { ...doc };
  delete out.unsaved;
  if (unsaved) out.unsaved = true;
  // Assigning keeps the place of keys the document already holds.
  out.format = "kavra-project";
  out.version = 1;
  const plan = out.reelPlan;
  if (!is_record(plan) || !Array.isArray(plan.words)) return JSON.stringify(out);
  // A reel plan is saved after every chunk it hears. Its words only grow, so
  // their text is written once and then only extended; a reel is replaced,
  // never changed in place, so each keeps its text while it stays the same.
  const plan_value = (key: string, value: unknown) => {
    if (key === "words") return growing_list_json(value as unknown[]);
    if (key === "reels" && Array.isArray(value)) {
      let text = "";
      for (let i = 0; i < value.length; i++) text += (i ? "," : "") + item_json(value[i]);
      return "[" + text + "]";
    }
    return undefined;
  };
  return object_json(out, (key) => (key === "reelPlan" ? object_json(plan, plan_value) : undefined));
}

function is_record(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === "object" && !Array.isArray(value) && Object.getPrototypeOf(value) === Object.prototype;
}

/** JSON.stringify of a plain object, with the text of some values from `write` (undefined: the usual text). */
function object_json(value: Record<string, unknown>, write: (key: string, value: unknown) => string | undefined): string {
  // Joined with +, which links long texts instead of copying them: the words are laid out once, when the text is read.
  let out = "";
  for (const key of Object.keys(value)) {
    const text = write(key, value[key]) ?? (JSON.stringify(value[key]) as string | undefined);
    // Like JSON.stringify, leave out keys whose value has no text (undefined, functions).
    if (text !== undefined) out += (out ? "," : "") + JSON.stringify(key) + ":" + text;
  }
  return "{" + out + "}";
}

const item_texts = new WeakMap<object, string>();

/** JSON.stringify of a list item, kept for an object seen before. */
function item_json(item: unknown): string {
  if (!item || typeof item !== "object") return JSON.stringify(item) ?? "null";
  let text = item_texts.get(item);
  if (text === undefined) item_texts.set(item, (text = JSON.stringify(item) ?? "null"));
  return text;
}

/** The last text written of a list, by the list's first item; items are never changed in place. */
const list_texts = new WeakMap<object, { items: readonly unknown[]; body: string }>();

/** Whether `list` starts with the items of `start`, the same objects in the same places. */
function same_start(start: readonly unknown[], list: readonly unknown[]): boolean {
  for (let i = 0; i < start.length; i++) if (start[i] !== list[i]) return false;
  return true;
}

/**
 * JSON.stringify of a list that grows at its end: the items it shares with
 * the list last written (the same objects, in the same places) keep their
 * text, and only the new ones are written.
 */
function growing_list_json(list: readonly unknown[]): string {
  const first = list[0];
  if (!first || typeof first !== "object") return JSON.stringify(list);
  const known = list_texts.get(first);
  let from = 0;
  let body = "";
  if (known && known.items.length <= list.length && same_start(known.items, list)) {
    from = known.items.length;
    body = known.body;
  }
  if (from < list.length) {
    const tail = JSON.stringify(list.slice(from)).slice(1, -1);
    body = body ? `${body},${tail}` : tail;
  }
  // A copy, so a caller that pushes onto its own list later can't make the text look longer than it is.
  list_texts.set(first, { items: list.slice(), body });
  return "[" + body + "]";
}

export function parse_project(text: string): ProjectDocument {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    // The parser's own words ("Unexpected token …") mean nothing to the user.
    throw new Error(NOT_A_PROJECT);
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) throw new Error(NOT_A_PROJECT);
  if (!Array.isArray((value as { tracks?: unknown }).tracks)) throw new Error(NOT_A_PROJECT);
  return normalize_project(value as ProjectDocument);
}

// ---- normalisation ----------------------------------------------------------

function sorted_clips(clips: unknown): TimelineClip[] {
  if (!Array.isArray(clips)) return [];
  // Array.prototype.sort is stable, so clips with equal starts keep their order.
  return [...(clips as TimelineClip[])].sort((a, b) => a.start - b.start);
}

function is_base(track: TimelineTrack): boolean {
  return !track.id && !track.micId;
}

/** Puts the tracks into the fixed order (base tracks, microphones, added tracks) and drops strays. */
export function normalize_tracks(tracks: readonly TimelineTrack[]): TimelineTrack[] {
  const list = tracks.filter((t): t is TimelineTrack => !!t && typeof t === "object");
  const out: TimelineTrack[] = [];
  for (const kind of BASE_KINDS) {
    const base = list.find((t) => t.kind === kind && is_base(t));
    out.push({ ...(base ?? {}), kind, label: BASE_LABELS[kind], clips: sorted_clips(base?.clips) });
    if (kind === "audio") {
      for (const t of list) if (t.kind === "audio" && t.micId) out.push({ ...t, clips: sorted_clips(t.clips) });
    }
    if (kind === "video" || kind === "audio") {
      for (const t of list) if (t.kind === kind && t.id && !t.micId) out.push({ ...t, clips: sorted_clips(t.clips) });
    }
  }
  return out;
}

export function normalize_project(doc: ProjectDocument): ProjectDocument {
  const now = Date.now();
  const out: ProjectDocument = { ...doc, tracks: normalize_tracks(doc.tracks ?? []) };
  if (!out.id) out.id = make_id("p");
  if (!(out.aspect in ASPECTS)) out.aspect = "9:16";
  if (out.createdAt === undefined) out.createdAt = now;
  if (out.updatedAt === undefined) out.updatedAt = now;
  if (out.captionStyle === undefined) out.captionStyle = "bold-pop";
  return out;
}

export function new_project(name = "My first reel"): ProjectDocument {
  return normalize_project({ name, tracks: [] } as unknown as ProjectDocument);
}

// ---- lookups ----------------------------------------------------------------

/** The key a track is named by in operations: its id, else its microphone id, else its kind. */
export function track_key(track: TimelineTrack): string {
  return track.id || track.micId || track.kind;
}

export function find_track_index(doc: ProjectDocument, key: string): number {
  return doc.tracks.findIndex((t) => track_key(t) === key);
}

export interface ClipLocation {
  clip: TimelineClip;
  kind: TrackKind;
  track_index: number;
  clip_index: number;
}

export function find_clip(doc: ProjectDocument, id: string): ClipLocation | undefined {
  for (let ti = 0; ti < doc.tracks.length; ti++) {
    const clips = doc.tracks[ti].clips;
    for (let ci = 0; ci < clips.length; ci++) {
      if (clips[ci].id === id) return { clip: clips[ci], kind: doc.tracks[ti].kind, track_index: ti, clip_index: ci };
    }
  }
  return undefined;
}

export function track_of(doc: ProjectDocument, id: string): TimelineTrack | undefined {
  const at = find_clip(doc, id);
  return at ? doc.tracks[at.track_index] : undefined;
}

export function clip_locked(doc: ProjectDocument, id: string): boolean {
  return !!track_of(doc, id)?.locked;
}

let linked_selection = true;

/** Switches whether a clip's link partners are selected and edited with it. */
export function set_linked_selection(on: boolean): void {
  linked_selection = on;
}

export function linked_selection_on(): boolean {
  return linked_selection;
}

export function linked_group(doc: ProjectDocument, id: string): Set<string> {
  const group = new Set<string>();
  const at = find_clip(doc, id);
  if (!at) return group;
  group.add(id);
  const link = at.clip.linkId;
  if (linked_selection && link) {
    for (const track of doc.tracks) for (const c of track.clips) if (c.linkId === link) group.add(c.id);
  }
  return group;
}

/** The union of the linked groups of several ids. */
export function linked_groups(doc: ProjectDocument, ids: Iterable<string>): Set<string> {
  const all = new Set<string>();
  for (const id of ids) for (const member of linked_group(doc, id)) all.add(member);
  return all;
}

export function first_track(doc: ProjectDocument, kind: TrackKind): TimelineTrack | undefined {
  return doc.tracks.find((t) => t.kind === kind);
}

export function clips_at(doc: ProjectDocument, kind: TrackKind, t: number): TimelineClip[] {
  return (first_track(doc, kind)?.clips ?? []).filter((c) => c.start <= t && t < c.end);
}

export function video_at(doc: ProjectDocument, t: number): TimelineClip | undefined {
  return clips_at(doc, "video", t).find((c) => !c.variant);
}

export function duration(doc: ProjectDocument): number {
  let end = 0;
  for (const track of doc.tracks) for (const c of track.clips) if (c.end > end) end = c.end;
  return end;
}

export function kind_end(doc: ProjectDocument, kind: TrackKind): number {
  let end = 0;
  for (const c of first_track(doc, kind)?.clips ?? []) if (c.end > end) end = c.end;
  return end;
}

export function snap_targets(doc: ProjectDocument, excluded: ReadonlySet<string>, end: number): number[] {
  const out = [0, end];
  for (const track of doc.tracks) {
    for (const c of track.clips) if (!excluded.has(c.id)) out.push(c.start, c.end);
  }
  return out;
}

export function strip_extension(file_name: string): string {
  const dot = file_name.lastIndexOf(".");
  return dot > 0 ? file_name.slice(0, dot) : file_name;
}

/** A picture is a file ending in jpg, jpeg, png or webp. */
export function is_picture(path: string): boolean {
  const dot = path.lastIndexOf(".");
  if (dot < 0) return false;
  return ["jpg", "jpeg", "png", "webp"].includes(path.slice(dot + 1).toLowerCase());
}
