// The motion-graphics catalogue (71 programs) and the operations on it: drawing
// one frame of a graphic reference, filling it from the project's brand, adding
// a graphic clip, and listing the drawing jobs of a project (graphic clips and
// the overlays of transitions) for the preview and the export.

import { load_brand_kits } from "../brand/kits";
import { make_id } from "../project/ids";
import { shift_clip } from "../project/model";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { ELEMENTS } from "./elements";
import { FX_OVERLAYS, INTROS, OUTROS } from "./full_frame";
import type { GraphicColors, GraphicDef } from "./kit";
import { LOWER_THIRDS } from "./lower_thirds";
import { GraphicPainter, type Ctx } from "./painter";
import { TITLES } from "./titles";
import { transition_def, transition_lengths } from "./transitions";

export type { GraphicCategory, GraphicColors, GraphicDef, GraphicField, GraphicFrame } from "./kit";

// Search words of the entries whose program does not carry them.
const TAGS: Record<string, string> = {
  "lt-social": "instagram tiktok youtube username",
  "lt-location": "map pin travel place",
  "lt-podcast-guest": "interview speaker mic",
  "lt-news": "breaking ticker tv",
  "lt-glass": "frosted card",
  "lt-monogram": "initials split",
  "lt-tag": "badge chip",
  "lt-follow": "subscribe button",
  "lt-big-name": "bold condensed",
  "lt-reaction": "likes social heart",
  "title-kinetic": "words pop beat",
  "title-typewriter": "typing text",
  "title-highlight": "marker keyword",
  "title-glitch": "digital rgb",
  "title-neon": "glow sign",
  "title-cinematic": "film movie bars",
  "title-chapter": "section part",
  "title-gradient": "shine gold",
  "title-stack": "list three",
  "title-quote": "words author",
  "title-stat": "count number data",
  "title-bubble": "chat talk",
  "title-underline": "marker scribble",
  "title-tags": "label box",
  "title-minimal": "elegant simple",
  "title-wave": "bounce letters",
};

export const GRAPHICS: readonly GraphicDef[] = [...TITLES, ...LOWER_THIRDS, ...ELEMENTS, ...INTROS, ...OUTROS, ...FX_OVERLAYS].map((d) =>
  TAGS[d.id] ? { ...d, tags: TAGS[d.id] } : d,
);

const BY_ID = new Map(GRAPHICS.map((d) => [d.id, d]));

export function graphic_def(id: unknown): GraphicDef | undefined {
  return typeof id === "string" ? BY_ID.get(id) : undefined;
}

export interface GraphicRef {
  id: string;
  fields?: Record<string, string>;
  colors?: Partial<GraphicColors>;
  place?: { x?: number; y?: number; scale?: number };
}

export const DEFAULT_COLORS: GraphicColors = { accent: "#2F6BFF", text: "#F5F4F0", panel: "#0B0B0F" };

export function graphic_fields(def: GraphicDef, ref: GraphicRef | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  for (const f of def.fields) {
    const v = ref?.fields?.[f.key];
    out[f.key] = typeof v === "string" ? v : f.value;
  }
  return out;
}

export function graphic_colors(ref: GraphicRef | undefined): GraphicColors {
  const c = ref?.colors ?? {};
  const pick = (k: keyof GraphicColors) => (typeof c[k] === "string" && c[k] ? (c[k] as string) : DEFAULT_COLORS[k]);
  return { accent: pick("accent"), text: pick("text"), panel: pick("panel") };
}

/** Draws one frame of a graphic (or, without a context, only measures it); the painter's boxes say where it drew. */
export function draw_graphic(
  ctx: Ctx | null,
  w: number,
  h: number,
  aspect: string,
  ref: GraphicRef,
  t: number,
  dur: number,
  logo: CanvasImageSource | null = null,
): GraphicPainter {
  const g = new GraphicPainter(ctx, w, h, aspect);
  const def = graphic_def(ref.id);
  if (!def) return g;
  const d = Math.max(0.05, dur);
  const frame = { t: Math.min(d, Math.max(0, t)), dur: d, f: graphic_fields(def, ref), c: graphic_colors(ref), aspect, logo };
  g.layer(() => {
    if (def.movable && ref.place) {
      g.translate((ref.place.x ?? 0) * w, (ref.place.y ?? 0) * h);
      g.around(w / 2, 0.45 * h, Math.min(3, Math.max(0.3, ref.place.scale ?? 1)));
    }
    def.draw(g, frame);
  });
  return g;
}

interface Brand {
  kitId?: string;
  accent?: string;
  textColor?: string;
  handle?: string;
  logo?: { path?: string } | null;
  [key: string]: unknown;
}

export function project_brand(project: ProjectDocument): Brand | undefined {
  const b = project.brand;
  return b && typeof b === "object" ? (b as Brand) : undefined;
}

function kit_name(kit_id: string | undefined): string | undefined {
  if (!kit_id) return undefined;
  const kit = load_brand_kits().find((k) => k.id === kit_id);
  return typeof kit?.name === "string" ? kit.name : undefined;
}

export function apply_brand(project: ProjectDocument, ref: GraphicRef): GraphicRef {
  const brand = project_brand(project);
  const def = graphic_def(ref.id);
  if (!brand) return ref;
  const fields = { ...(ref.fields ?? {}) };
  const keys = new Set(def?.fields.map((f) => f.key) ?? []);
  if (keys.has("handle") && fields.handle === undefined && brand.handle) fields.handle = brand.handle.startsWith("@") ? brand.handle : `@${brand.handle}`;
  const name = kit_name(brand.kitId);
  if (keys.has("channel") && fields.channel === undefined && name && name !== "My channel") fields.channel = name;
  const colors: Partial<GraphicColors> = {};
  if (brand.accent) colors.accent = brand.accent;
  if (brand.textColor) colors.text = brand.textColor;
  return { ...ref, fields, colors: { ...colors, ...(ref.colors ?? {}) } };
}

/** Moves every clip, marker and caption word `seconds` later. */
export function shift_project(project: ProjectDocument, seconds: number): ProjectDocument {
  if (!seconds) return project;
  const shift_marks = (m: number[] | undefined) => m?.map((t) => t + seconds);
  const tracks = project.tracks.map((track) => ({
    ...track,
    clips: track.clips.map((c) => shift_clip(c, seconds)),
  }));
  const markers = shift_marks(project.markers);
  let markerNotes = project.markerNotes;
  if (markerNotes) {
    markerNotes = Object.fromEntries(Object.entries(markerNotes).map(([k, v]) => [String(Number(k) + seconds), v]));
  }
  return { ...project, tracks, ...(markers ? { markers } : {}), ...(markerNotes ? { markerNotes } : {}), updatedAt: Date.now() };
}

function project_end(project: ProjectDocument): number {
  let end = 0;
  for (const t of project.tracks) for (const c of t.clips) end = Math.max(end, c.end);
  return end;
}

export function graphic_label(def: GraphicDef, fields: Record<string, string>): string {
  const first = def.fields[0] ? (fields[def.fields[0].key] ?? "") : "";
  return `${def.name}: ${first}`.replace(/: $/, "");
}

export function add_graphic(
  project: ProjectDocument,
  id: string,
  time: number,
  options: { duration?: number; fields?: Record<string, string> } = {},
): { project: ProjectDocument; id: string } {
  const clip_id = make_id("g");
  const def = graphic_def(id);
  if (!def) return { project, id: clip_id };
  const length = Math.max(def.minDuration, options.duration ?? def.duration);
  let doc = project;
  let start = Math.max(0, time);
  if (def.category === "intro") {
    doc = shift_project(project, length);
    start = 0;
  } else if (def.category === "outro") start = project_end(project);
  const ref = apply_brand(doc, { id, fields: { ...(options.fields ?? {}) } });
  const fields = graphic_fields(def, ref);
  const clip: TimelineClip = { id: clip_id, label: graphic_label(def, fields), start, end: start + length, graphic: { ...ref, fields } };
  let tracks = doc.tracks;
  const index = tracks.findIndex((t) => t.kind === "text");
  if (index < 0) tracks = [{ kind: "text", label: "Text", clips: [clip] }, ...tracks];
  else tracks = tracks.map((t, i) => (i === index ? { ...t, clips: [...t.clips, clip].sort((a, b) => a.start - b.start) } : t));
  return { project: { ...doc, tracks, updatedAt: Date.now() }, id: clip_id };
}

export interface GraphicJob {
  key: string;
  ref: GraphicRef;
  start: number;
  end: number;
  layer: "top" | "picture";
}

export function clip_graphic(clip: TimelineClip): GraphicRef | undefined {
  const g = clip.graphic as GraphicRef | undefined;
  return g && typeof g === "object" && typeof g.id === "string" ? g : undefined;
}

export function graphic_jobs(project: ProjectDocument, fps: number): GraphicJob[] {
  const jobs: GraphicJob[] = [];
  for (const track of project.tracks) {
    if (track.kind !== "text" || track.hidden) continue;
    for (const c of track.clips) {
      const ref = clip_graphic(c);
      if (ref && c.end > c.start) jobs.push({ key: c.id, ref, start: c.start, end: c.end, layer: "top" });
    }
  }
  const lengths = transition_lengths(project, fps);
  for (const track of project.tracks) {
    if (track.kind !== "video") continue;
    for (const c of track.clips) {
      const d = lengths.get(c.id);
      if (d === undefined) continue;
      const overlay = transition_def((c.transitionIn as { kind?: string }).kind).recipe.overlay;
      if (overlay) jobs.push({ key: `${c.id}-fx`, ref: { id: overlay, fields: {} }, start: c.start - d, end: c.start, layer: "picture" });
    }
  }
  return jobs;
}
