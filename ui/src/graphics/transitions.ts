// The transitions catalogue: each entry is a recipe saying what happens to the
// outgoing picture (side a) and the incoming one (side b) while a cut blends.
// The preview, the Graphics panel's cards and the export read the same recipes,
// and the export's render graph recomputes the same numbers (`ease_at`, `hash01`,
// `transition_frames`, `transition_at`), so they are pinned by shared golden
// values in tests/fixtures/shared_formulas.json.

import { has_ramp } from "../project/ramp_math";
import type { ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";

export interface Move {
  x?: number;
  y?: number;
  s?: number;
  r?: number;
}

export type MaskShape = "left" | "right" | "up" | "down" | "circle" | "clock" | "diamond" | "luma";

export interface Recipe {
  a?: Move;
  b?: Move;
  mix?: "over" | "fade" | "cut";
  mask?: { shape: MaskShape; feather: number };
  dip?: { color: string; gamma: number };
  blur?: { amount: number; dir: "h" | "v" | "both" };
  rgb?: { amount: number; jitter?: boolean };
  overlay?: string;
}

export type TransitionGroup = "Dissolve" | "Motion" | "Wipe" | "Effect";

export interface TransitionDef {
  id: string;
  name: string;
  group: TransitionGroup;
  duration: number;
  ease: string;
  recipe: Recipe;
  tags?: string;
  nle?: "cross" | "dip-black" | "dip-white";
}

export interface TransitionIn {
  kind: string;
  duration: number;
  ease: string;
}

export const EASES: readonly { id: string; label: string }[] = [
  { id: "inOut", label: "Smooth" },
  { id: "out", label: "Ease out" },
  { id: "in", label: "Ease in" },
  { id: "linear", label: "Linear" },
];

const whip = (x: number, y: number): Recipe => ({
  a: { x: -x, y: -y },
  b: { x, y },
  mix: "over",
  blur: { amount: 0.05, dir: x !== 0 ? "h" : "v" },
});
const push = (x: number, y: number): Recipe => ({ a: { x: -x, y: -y }, b: { x, y }, mix: "over" });
const slide = (x: number, y: number): Recipe => ({ a: { x: -0.3 * x, y: -0.3 * y }, b: { x, y }, mix: "over" });

function def(
  id: string,
  name: string,
  group: TransitionGroup,
  duration: number,
  ease: string,
  recipe: Recipe,
  tags?: string,
  nle?: TransitionDef["nle"],
): TransitionDef {
  return { id, name, group, duration, ease, recipe, ...(tags ? { tags } : {}), ...(nle ? { nle } : {}) };
}

const SLIDE_TAGS = "cover";
const WIPE_TAGS = "linear";

export const TRANSITIONS: readonly TransitionDef[] = [
  def("cross-dissolve", "Cross dissolve", "Dissolve", 0.5, "inOut", { mix: "fade" }, "fade mix crossfade smooth", "cross"),
  def("dip-black", "Dip to black", "Dissolve", 0.6, "inOut", { mix: "cut", dip: { color: "#000000", gamma: 1 } }, "fade black", "dip-black"),
  def("dip-white", "Dip to white", "Dissolve", 0.6, "inOut", { mix: "cut", dip: { color: "#FFFFFF", gamma: 1 } }, "fade white", "dip-white"),
  def("fade", "Soft fade", "Dissolve", 0.7, "inOut", { mix: "fade", blur: { amount: 0.012, dir: "both" } }, "dreamy dissolve", "cross"),
  def("blur", "Blur", "Dissolve", 0.6, "inOut", { mix: "fade", blur: { amount: 0.05, dir: "both" } }, "defocus soft"),
  def("luma-fade", "Luma fade", "Dissolve", 0.8, "inOut", { mix: "over", mask: { shape: "luma", feather: 0.2 } }, "light bright reveal"),
  def("whip-left", "Whip left", "Motion", 0.35, "inOut", whip(1, 0)),
  def("whip-right", "Whip right", "Motion", 0.35, "inOut", whip(-1, 0)),
  def("whip-up", "Whip up", "Motion", 0.35, "inOut", whip(0, 1)),
  def("whip-down", "Whip down", "Motion", 0.35, "inOut", whip(0, -1)),
  def("zoom-in", "Zoom in", "Motion", 0.45, "inOut", { a: { s: 1.8 }, b: { s: 1.8 }, mix: "cut", blur: { amount: 0.03, dir: "both" } }, "punch push cross zoom"),
  def("zoom-out", "Zoom out", "Motion", 0.5, "inOut", { a: { s: 0.6 }, b: { s: 0.6 }, mix: "fade", blur: { amount: 0.02, dir: "both" } }, "pull back"),
  def("spin", "Spin", "Motion", 0.5, "inOut", { a: { s: 1.6, r: 70 }, b: { s: 1.6, r: -70 }, mix: "cut", blur: { amount: 0.03, dir: "both" } }, "rotate twist"),
  def("push-left", "Push left", "Motion", 0.5, "inOut", push(1, 0)),
  def("push-right", "Push right", "Motion", 0.5, "inOut", push(-1, 0)),
  def("push-up", "Push up", "Motion", 0.5, "inOut", push(0, 1)),
  def("push-down", "Push down", "Motion", 0.5, "inOut", push(0, -1)),
  def("slide-left", "Slide left", "Motion", 0.5, "out", slide(1, 0), SLIDE_TAGS),
  def("slide-right", "Slide right", "Motion", 0.5, "out", slide(-1, 0), SLIDE_TAGS),
  def("slide-up", "Slide up", "Motion", 0.5, "out", slide(0, 1), SLIDE_TAGS),
  def("slide-down", "Slide down", "Motion", 0.5, "out", slide(0, -1), SLIDE_TAGS),
  def("wipe-left", "Wipe left", "Wipe", 0.5, "inOut", { mix: "over", mask: { shape: "left", feather: 0.04 } }, WIPE_TAGS),
  def("wipe-right", "Wipe right", "Wipe", 0.5, "inOut", { mix: "over", mask: { shape: "right", feather: 0.04 } }, WIPE_TAGS),
  def("wipe-up", "Wipe up", "Wipe", 0.5, "inOut", { mix: "over", mask: { shape: "up", feather: 0.04 } }, WIPE_TAGS),
  def("radial-wipe", "Radial wipe", "Wipe", 0.6, "inOut", { mix: "over", mask: { shape: "circle", feather: 0.3 } }, "iris soft"),
  def("clock-wipe", "Clock wipe", "Wipe", 0.6, "inOut", { mix: "over", mask: { shape: "clock", feather: 0.02 } }, "radial sweep"),
  def("circle-reveal", "Circle reveal", "Wipe", 0.55, "inOut", { b: { s: 1.12 }, mix: "over", mask: { shape: "circle", feather: 0.012 } }, "shape iris"),
  def("diamond-reveal", "Diamond reveal", "Wipe", 0.55, "inOut", { b: { s: 1.12 }, mix: "over", mask: { shape: "diamond", feather: 0.012 } }, "shape"),
  def("flash", "Flash", "Effect", 0.3, "out", { mix: "cut", dip: { color: "#FFFFFF", gamma: 0.4 } }, "white camera"),
  def("glitch", "Glitch", "Effect", 0.4, "linear", { mix: "cut", rgb: { amount: 0.03, jitter: true }, overlay: "fx-glitch" }, "digital rgb noise"),
  def("rgb-split", "RGB split", "Effect", 0.45, "inOut", { mix: "fade", rgb: { amount: 0.03 }, blur: { amount: 0.004, dir: "h" } }, "chromatic aberration"),
  def("light-leak", "Light leak", "Effect", 0.9, "inOut", { mix: "fade", overlay: "fx-light-leak" }, "film warm glow"),
  def("film-burn", "Film burn", "Effect", 0.9, "inOut", { mix: "cut", overlay: "fx-film-burn" }, "film fire vintage"),
];

const BY_ID = new Map(TRANSITIONS.map((d) => [d.id, d]));
// Kinds older documents carry; a catalogue id wins over these.
const OLDER_KINDS: Record<string, string> = { fade: "cross-dissolve", dissolve: "cross-dissolve", slide: "push-left", zoom: "zoom-in" };

export function transition_def(kind: unknown): TransitionDef {
  if (typeof kind === "string") {
    const found = BY_ID.get(kind) ?? BY_ID.get(OLDER_KINDS[kind] ?? "");
    if (found) return found;
  }
  return TRANSITIONS[0];
}

export function is_transition_id(kind: unknown): boolean {
  return typeof kind === "string" && BY_ID.has(kind);
}

const clamp01 = (n: number) => Math.min(1, Math.max(0, n));

export function ease_at(ease: string | undefined, n: number): number {
  const x = clamp01(n);
  if (ease === "linear") return x;
  if (ease === "in") return x * x * x;
  if (ease === "out") return 1 - (1 - x) ** 3;
  return x < 0.5 ? 4 * x * x * x : 1 - (2 - 2 * x) ** 3 / 2;
}

/** A repeatable pseudo-random number in 0..1; the export computes the same. */
export function hash01(x: number): number {
  const v = Math.sin(12.9898 * x + 1) * 43758.5453;
  return v - Math.floor(v);
}

export function transition_frames(duration: number, fps: number): number {
  return Math.max(2, Math.round(duration * fps));
}

export interface MoveState {
  x: number;
  y: number;
  s: number;
  r: number;
}

export interface RecipeState {
  p: number;
  a: MoveState;
  b: MoveState;
  bOpacity: number;
  mask?: { shape: MaskShape; edge: number; feather: number };
  dip?: { color: string; opacity: number };
  blur?: { sx: number; sy: number; weight: number };
  rgb?: number;
}

const IDENTITY: MoveState = { x: 0, y: 0, s: 1, r: 0 };

function full_move(m: Move | undefined): MoveState {
  return { x: m?.x ?? 0, y: m?.y ?? 0, s: m?.s ?? 1, r: m?.r ?? 0 };
}

function lerp_move(from: MoveState, to: MoveState, p: number): MoveState {
  return {
    x: from.x + (to.x - from.x) * p,
    y: from.y + (to.y - from.y) * p,
    s: from.s + (to.s - from.s) * p,
    r: from.r + (to.r - from.r) * p,
  };
}

export function recipe_state(recipe: Recipe, ease: string | undefined, u: number, frame = 0): RecipeState {
  const p = ease_at(ease, u);
  const bell = Math.sin(Math.PI * clamp01(p));
  const mix = recipe.mix ?? "over";
  const state: RecipeState = {
    p,
    a: lerp_move(IDENTITY, full_move(recipe.a), p),
    b: lerp_move(full_move(recipe.b), IDENTITY, p),
    bOpacity: mix === "fade" ? p : mix === "cut" ? (p >= 0.4999 ? 1 : 0) : 1,
  };
  if (recipe.mask) state.mask = { shape: recipe.mask.shape, edge: p, feather: recipe.mask.feather };
  if (recipe.dip) state.dip = { color: recipe.dip.color, opacity: (1 - Math.abs(2 * p - 1)) ** recipe.dip.gamma };
  if (recipe.blur) {
    const { amount, dir } = recipe.blur;
    state.blur = { sx: dir === "v" ? 0 : amount, sy: dir === "h" ? 0 : amount, weight: bell };
  }
  if (recipe.rgb) {
    const j = recipe.rgb.jitter ? 2 * hash01(Math.floor(frame / 2)) - 1 : 1;
    state.rgb = recipe.rgb.amount * bell * j;
  }
  return state;
}

// ---- transitions on the timeline ---------------------------------------------------------

const TOUCH = 0.05;
const SAME_TIME = 1e-6;

function shows_picture(c: TimelineClip): boolean {
  return c.end > c.start && !c.variant && (Boolean(c.still) || c.source?.hasVideo === true);
}

function is_picture_track(track: TimelineTrack): boolean {
  return track.kind === "video" && !track.micId;
}

function picture_clips(track: TimelineTrack): TimelineClip[] {
  return track.clips.filter(shows_picture).sort((a, b) => a.start - b.start);
}

function transition_in(c: TimelineClip): TransitionIn | undefined {
  const t = c.transitionIn as Partial<TransitionIn> | undefined;
  return t && typeof t === "object" && typeof t.kind === "string" ? (t as TransitionIn) : undefined;
}

function main_track(doc: ProjectDocument): TimelineTrack | undefined {
  return doc.tracks.find(is_picture_track);
}

/** Effective transition length per incoming clip id, limited by both clips and whole frames. */
export function transition_lengths(doc: ProjectDocument, fps: number): Map<string, number> {
  const out = new Map<string, number>();
  for (const track of doc.tracks) {
    if (!is_picture_track(track)) continue;
    const clips = picture_clips(track);
    for (let i = 1; i < clips.length; i++) {
      const [prev, clip] = [clips[i - 1], clips[i]];
      const tin = transition_in(clip);
      if (!tin || Math.abs(clip.start - prev.end) > TOUCH) continue;
      const wanted = Number.isFinite(tin.duration) ? tin.duration : transition_def(tin.kind).duration;
      let d = Math.min(wanted, 0.9 * (prev.end - prev.start), 0.9 * (clip.end - clip.start), 3);
      d = Math.round(d * fps) / fps;
      if (d >= 0.04) out.set(clip.id, d);
    }
  }
  return out;
}

export function main_cuts(doc: ProjectDocument): TimelineClip[] {
  const track = main_track(doc);
  if (!track) return [];
  const clips = picture_clips(track);
  return clips.filter((c, i) => i > 0 && Math.abs(c.start - clips[i - 1].end) <= TOUCH);
}

export interface TransitionAt {
  a: TimelineClip;
  b: TimelineClip;
  def: TransitionDef;
  ease: string;
  duration: number;
  u: number;
  frame: number;
  frames: number;
}

/** Where time t falls in a transition of length d ending at the cut b_start; the export times its frames alike. */
export function transition_timing(b_start: number, d: number, t: number, fps: number): { frame: number; frames: number; u: number } | undefined {
  const from = b_start - d;
  if (t < from - SAME_TIME || t >= b_start + SAME_TIME) return undefined;
  const frames = transition_frames(d, fps);
  const frame = Math.min(frames - 1, Math.max(0, Math.round((t - from) * fps)));
  return { frame, frames, u: frame / frames };
}

export function transition_at(doc: ProjectDocument, t: number, fps: number): TransitionAt | undefined {
  const track = main_track(doc);
  if (!track) return undefined;
  const lengths = transition_lengths({ ...doc, tracks: [track] }, fps);
  const clips = picture_clips(track);
  for (let i = 1; i < clips.length; i++) {
    const b = clips[i];
    const d = lengths.get(b.id);
    if (d === undefined) continue;
    const timing = transition_timing(b.start, d, t, fps);
    if (!timing) continue;
    const tin = transition_in(b)!;
    const def = transition_def(tin.kind);
    return { a: clips[i - 1], b, def, ease: tin.ease || def.ease, duration: d, ...timing };
  }
  return undefined;
}

/** The incoming clip reaching back up to d seconds into its earlier source material. */
export function preroll_clip(clip: TimelineClip, d: number): TimelineClip {
  if (clip.still || !clip.source || has_ramp(clip)) return clip;
  const s = clip.speed ?? 1;
  const in_point = clip.inPoint ?? 0;
  const r = Math.max(0, Math.min(d, in_point / s));
  if (r <= 0) return clip;
  return { ...clip, start: clip.start - r, inPoint: in_point - r * s };
}

export function set_transitions(
  doc: ProjectDocument,
  ids: readonly string[],
  kind: string | undefined,
  duration?: number,
  ease?: string,
): ProjectDocument {
  const wanted = new Set(ids);
  let changed = false;
  const tracks = doc.tracks.map((track) => {
    if (track.kind !== "video" || !track.clips.some((c) => wanted.has(c.id))) return track;
    changed = true;
    return {
      ...track,
      clips: track.clips.map((c) => {
        if (!wanted.has(c.id)) return c;
        const next = { ...c };
        if (kind === undefined) delete next.transitionIn;
        else {
          const d = transition_def(kind);
          next.transitionIn = { kind: d.id, duration: duration ?? d.duration, ease: ease ?? d.ease };
        }
        return next;
      }),
    };
  });
  return changed ? { ...doc, tracks, updatedAt: Date.now() } : doc;
}

export function set_transition(doc: ProjectDocument, id: string, kind: string | undefined, duration?: number, ease?: string): ProjectDocument {
  return set_transitions(doc, [id], kind, duration, ease);
}

export function set_all_transitions(doc: ProjectDocument, kind: string | undefined, duration?: number, ease?: string): ProjectDocument {
  return set_transitions(doc, main_cuts(doc).map((c) => c.id), kind, duration, ease);
}

export function nearest_cut(doc: ProjectDocument, t: number, max_distance = Infinity): TimelineClip | undefined {
  let best: TimelineClip | undefined;
  for (const c of main_cuts(doc)) {
    const d = Math.abs(c.start - t);
    if (d <= max_distance && (!best || d < Math.abs(best.start - t))) best = c;
  }
  return best;
}
