// The export request: the project document turned into the record the back
// end's export reads. Pure: the same document gives the same request with its
// keys in the same order every time (the render cache keys on its text).

import type { Aspect, ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";
import { colour_of, export_colour } from "../colour/model";
import { safe_margins } from "../editor/timecode";
import { volume_keys_local } from "../editor/sound/gain";
import { graphic_jobs } from "../graphics/catalogue";
import { transition_def, transition_lengths } from "../graphics/transitions";
import { clip_sound_source } from "../preview/sources";

export type ExportQuality = "draft" | "standard" | "high" | "ultra";

export interface BuildOptions {
  quality: ExportQuality;
  outputPath: string;
  fps?: number;
  fontPath?: string;
}

/** A graphic still to be drawn into frames before the export starts. */
export interface GraphicJob {
  ref: unknown;
  start: number;
  end: number;
  layer?: string;
}

export interface GraphicOverlay {
  pattern: string;
  start: number;
  frames: number;
  fps: number;
  layer?: string;
}

export type ExportRequest = Record<string, unknown> & {
  aspect: Aspect;
  quality: ExportQuality;
  fps: number;
  outputPath: string;
  graphicJobs?: GraphicJob[];
  graphics?: GraphicOverlay[];
  logo?: string;
};

// ---- colours ----------------------------------------------------------------------------

const HEX = /^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;

function css_variable(name: string): string {
  if (typeof document === "undefined") return "";
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

/** Any colour text as "#RRGGBBAA"; what can't be read gives the fallback. */
export function to_export_color(text: unknown, fallback = "#FFFFFFFF"): string {
  if (typeof text !== "string" || text === "") return fallback;
  const trimmed = text.trim();
  if (trimmed === "transparent") return "#00000000";
  if (HEX.test(trimmed)) return trimmed.length === 7 ? `${trimmed}FF` : trimmed;
  const variable = /var\(\s*(--[\w-]+)\s*(?:,[^)]*)?\)/.exec(trimmed);
  const base = variable ? to_export_color(css_variable(variable[1]), fallback) : fallback;
  const mix = /color-mix\(.*?(\d+(?:\.\d+)?)%/.exec(trimmed);
  if (!mix) return base;
  const alpha = Math.round((Number(mix[1]) * 255) / 100);
  return base.slice(0, 7) + Math.min(255, alpha).toString(16).toUpperCase().padStart(2, "0");
}

// ---- sizes ------------------------------------------------------------------------------

const BASE_SIZE: Record<string, [number, number]> = {
  "9:16": [1080, 1920],
  "1:1": [1080, 1080],
  "4:5": [1080, 1350],
  "16:9": [1920, 1080],
};

/** The pixel size of the exported frame: two thirds for drafts, twice for ultra. */
export function export_frame_size(request: { aspect: string; quality: string }): [number, number] {
  const [w, h] = BASE_SIZE[request.aspect] ?? BASE_SIZE["9:16"];
  if (request.quality === "draft") return [Math.floor((w * 2) / 3), Math.floor((h * 2) / 3)];
  if (request.quality === "ultra") return [w * 2, h * 2];
  return [w, h];
}

// ---- transitions --------------------------------------------------------------------------

/** The catalogue id a stored transition kind names (older names mapped; "fade" is an id of its own). */
export function transition_id(kind: unknown): string {
  return transition_def(kind).id;
}

/** A stored transition as the export reads it: catalogue id, length, ease and the recipe to draw. */
function export_transition(stored: TransitionIn): Record<string, unknown> {
  const def = transition_def(stored.kind);
  // The overlay is drawn as a graphic job of its own, not by the transition.
  const { overlay: _overlay, ...recipe } = def.recipe;
  return { kind: def.id, duration: stored.duration ?? def.duration, ease: stored.ease, recipe };
}

interface TransitionIn {
  kind?: string;
  duration?: number;
  ease?: string;
}

function is_mic_track(track: TimelineTrack): boolean {
  return track.micId !== undefined && track.micId !== null && track.micId !== "";
}

// ---- the request ---------------------------------------------------------------------------

export const DEFAULT_TEXT_STYLE = { preset: "subtitle", y: 0.7, size: 0.045, color: "#F5F4F0", align: "center" };

/** The caption style record for the project; filled by the caption catalogue when it is loaded. */
export type CaptionStyleLookup = (project: ProjectDocument) => Record<string, unknown> | undefined;
let caption_style_lookup: CaptionStyleLookup = () => undefined;
export function set_caption_style_lookup(lookup: CaptionStyleLookup): void {
  caption_style_lookup = lookup;
}

/** The graphic jobs of a project at a frame rate: the motion-graphics catalogue's, unless a test sets its own. */
export type GraphicJobsOf = (project: ProjectDocument, fps: number) => GraphicJob[];
let graphic_jobs_of: GraphicJobsOf = graphic_jobs;
export function set_graphic_jobs_source(source: GraphicJobsOf): void {
  graphic_jobs_of = source;
}

interface Kinded {
  clip: TimelineClip;
  track: TimelineTrack;
  index: number;
}

function clips_of(doc: ProjectDocument, accept: (track: TimelineTrack) => boolean): Kinded[] {
  const out: Kinded[] = [];
  for (const track of doc.tracks) {
    if (!accept(track)) continue;
    for (const clip of track.clips) if (clip.end > clip.start) out.push({ clip, track, index: out.length });
  }
  // A stable sort: equal starts keep document order.
  return out.sort((a, b) => a.clip.start - b.clip.start || a.index - b.index);
}

const is_blank = (text: unknown) => typeof text !== "string" || text.trim() === "";
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const nonempty = <T>(list: T[] | undefined): T[] | undefined => (list && list.length > 0 ? list : undefined);
const by_t = <T extends { t: number }>(list: T[] | undefined) => nonempty(list ? [...list].sort((a, b) => a.t - b.t) : undefined);

interface Override {
  path: string;
  start: number;
  end: number;
  mode?: string;
}

function covering_override(clip: TimelineClip): Override | undefined {
  const o = clip.videoOverride as Override | undefined;
  if (!o || typeof o.path !== "string") return undefined;
  const at = clip.inPoint ?? 0;
  return o.start - 0.001 <= at && at <= o.end + 0.001 ? o : undefined;
}

function video_clip(clip: TimelineClip, layer: number): Record<string, unknown> {
  const override = covering_override(clip);
  const fix = (clip.fix ?? {}) as Record<string, unknown>;
  const fx = (clip.fx ?? {}) as Record<string, unknown>;
  const transition = clip.transitionIn as TransitionIn | undefined;
  const tracked = (clip.tracked ?? []) as { blur?: unknown; keys?: { t: number }[] }[];
  const blurs = tracked
    .filter((o) => o.blur && o.keys && o.keys.length > 0)
    .map((o) => (o.keys ?? []).map((k) => ({ ...k, t: k.t - (override ? override.start : 0) })));
  const source = clip.source;
  return {
    path: override?.path ?? source?.path ?? "",
    inPoint: (clip.inPoint ?? 0) - (override ? override.start : 0),
    start: clip.start,
    end: clip.end,
    speed: clip.speed ?? 1,
    cropPath: clip.cropPath,
    zoom: clip.zoom ?? 1,
    posX: clip.pos?.x ?? 0,
    posY: clip.pos?.y ?? 0,
    opacity: clip.opacity ?? 1,
    zoomKeys: clip.zoomKeys ?? [],
    transitionIn: transition ? export_transition(transition) : undefined,
    color: export_colour(colour_of(clip.color)),
    speedRamp: clip.speedRamp,
    still: clip.still?.path,
    alpha: override?.mode === "remove",
    motion: clip.motion,
    push: fx.push,
    fit: clip.fit,
    hdr: override ? undefined : source?.hdr,
    layer,
    adjust: clip.adjustment ? true : undefined,
    fadeIn: clip.fadeIn,
    fadeOut: clip.fadeOut,
    rotationKeys: by_t(clip.anim?.rotation),
    opacityKeys: by_t(clip.anim?.opacity),
    stabilize: fix.stabilize ? fix.stabilize : undefined,
    smoothSlow: fix.smoothSlow ? fix.smoothSlow : undefined,
    sharpen: fix.sharpen ? fix.sharpen : undefined,
    keyColor: fix.key,
    blurs: nonempty(blurs),
    sourceWidth: source?.width,
    sourceHeight: source?.height,
    mask: clip.mask,
  };
}

function text_overlay(clip: TimelineClip, aspect: Aspect, safe_lock: boolean): Record<string, unknown> {
  const s = (clip.style ?? DEFAULT_TEXT_STYLE) as Record<string, unknown>;
  let y = s.y as number | undefined;
  let insetL = 0;
  let insetR = 0;
  if (safe_lock) {
    const m = safe_margins(aspect);
    insetL = m.left;
    insetR = m.right;
    const top = m.top > 0 ? m.top + 0.02 : 0;
    const bottom = m.bottom > 0 ? 1 - m.bottom - 0.02 : 1;
    if (typeof y === "number") y = clamp(y, top, bottom);
  }
  const pin = s.pin as unknown[] | undefined;
  return {
    text: (clip.text && clip.text.trim() !== "" ? clip.text : clip.label) as string,
    start: clip.start,
    end: clip.end,
    y,
    insetL,
    insetR,
    stroke: s.stroke,
    shadow: s.shadow,
    rotate: s.rotate,
    scaleKeys: s.scaleKeys,
    size: s.size,
    align: s.align,
    preset: s.preset,
    animation: s.animation,
    font: s.font,
    pin: nonempty(pin),
    color: to_export_color(s.color),
    accent: to_export_color(s.preset === "neon" ? "var(--kav-color-track-captions)" : "var(--kav-color-track-text)"),
    boxTextColor: to_export_color("var(--kav-color-role-bg-app)", "#0B0B0FFF"),
  };
}

function caption_style(project: ProjectDocument): Record<string, unknown> | undefined {
  const p = caption_style_lookup(project);
  const font = project.captionFont;
  if (!p) return font === undefined ? undefined : { font };
  const outline = p.outline as { color?: string; width?: number } | undefined | null;
  const color = (v: unknown) => (v === undefined || v === null ? undefined : to_export_color(v));
  return {
    fontWeight: p.fontWeight,
    font,
    upper: p.textCase === "upper",
    scale: p.scale,
    textColor: color(p.textColor),
    highlight: p.highlight,
    highlightColor: color(p.highlightColor),
    background: p.background,
    backgroundColor: p.background === "none" ? undefined : color(p.backgroundColor),
    outlineColor: outline ? color(outline.color) : undefined,
    outlineWidth: outline?.width ?? 0,
    glow: p.glow ? color(p.glow) : undefined,
    animation: p.animation,
    revealWords: p.revealWords,
  };
}

/** Drops keys whose value is undefined, deeply, keeping the order of the rest. */
function defined<T>(value: T): T {
  if (Array.isArray(value)) return value.map(defined) as T;
  if (value && typeof value === "object") {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) if (v !== undefined) out[k] = defined(v);
    return out as T;
  }
  return value;
}

export function build_export_request(project: ProjectDocument, aspect: Aspect, options: BuildOptions): ExportRequest {
  const fps = options.fps ?? project.fps ?? 30;
  const layers = new Map<TimelineTrack, number>();
  for (const track of project.tracks) if (track.kind === "video" && !is_mic_track(track)) layers.set(track, layers.size);

  const picture = clips_of(project, (t) => t.kind === "video").filter(
    ({ clip }) => !clip.variant && (Boolean(clip.source?.hasVideo) || Boolean(clip.still) || Boolean(clip.adjustment)),
  );
  const lengths = transition_lengths(project, fps);
  const picture_by_link = new Map<string, TimelineClip>();
  for (const { clip } of picture) if (clip.linkId && !picture_by_link.has(clip.linkId)) picture_by_link.set(clip.linkId, clip);

  // Voice clips that continue a linked picture transition fade across the cut.
  const voices = clips_of(project, (t) => t.kind === "audio").filter(({ clip }) => clip.source?.hasAudio);
  const lead = new Map<string, number>();
  const fade_in = new Map<string, number>();
  const fade_out = new Map<string, number>();
  for (const v of voices) {
    const linked = v.clip.linkId ? picture_by_link.get(v.clip.linkId) : undefined;
    const L = linked ? lengths.get(linked.id) : undefined;
    if (!L) continue;
    const prev = voices.filter((o) => o.track === v.track && o.clip !== v.clip && o.clip.start < v.clip.start).pop();
    if (!prev || Math.abs(v.clip.start - prev.clip.end) > 0.05) continue;
    lead.set(v.clip.id, L);
    fade_in.set(v.clip.id, Math.max(v.clip.fadeIn ?? 0, L));
    fade_out.set(prev.clip.id, Math.max(prev.clip.fadeOut ?? 0, L));
  }

  const videoClips = picture.map(({ clip, track }) => video_clip(clip, layers.get(track) ?? 0));

  const sound = (clip: TimelineClip, bus: string) => {
    const linked = clip.linkId ? picture_by_link.get(clip.linkId) : undefined;
    const from = clip_sound_source(clip);
    const keys = clip.volumeKeys && clip.volumeKeys.length > 0 ? volume_keys_local(clip).map((k) => ({ t: k.t, v: k.v })) : undefined;
    return {
      path: from?.path ?? "",
      inPoint: from?.inPoint ?? clip.inPoint ?? 0,
      start: clip.start,
      end: clip.end,
      volume: clamp(clip.volume ?? 1, 0, 1.5),
      speed: clip.speed ?? linked?.speed ?? 1,
      fadeIn: fade_in.get(clip.id) ?? clip.fadeIn,
      fadeOut: fade_out.get(clip.id) ?? clip.fadeOut,
      leadIn: lead.get(clip.id) ?? 0,
      speedRamp: clip.speedRamp ?? linked?.speedRamp,
      volumeKeys: keys,
      bus,
    };
  };
  const audioClips = [
    ...voices.map(({ clip }) => sound(clip, "voice")),
    ...clips_of(project, (t) => t.kind === "music")
      .filter(({ clip }) => clip.source?.hasAudio)
      .map(({ clip }) => sound(clip, "music")),
    ...clips_of(project, (t) => t.kind === "audio")
      .filter(({ clip }) => clip.sfx !== undefined)
      .map(({ clip }) => ({
        path: "",
        inPoint: 0,
        start: clip.start,
        end: clip.end,
        volume: clamp(clip.volume ?? 1, 0, 1.5),
        speed: 1,
        fadeIn: 0,
        fadeOut: 0,
        leadIn: 0,
        sfx: clip.sfx,
        bus: "sfx",
      })),
  ];

  const texts = clips_of(project, (t) => t.kind === "text").map(({ clip }) => clip);
  const stickers = texts.filter((c) => c.sticker !== undefined).length;
  if (stickers > 0) console.info(`Export skips ${stickers} shape sticker(s).`);
  const safe_lock = Boolean(project.safeLock);
  const textOverlays = texts
    .filter((c) => c.sticker === undefined && c.shape === undefined && c.graphic === undefined)
    .filter((c) => !is_blank(c.text) || !is_blank(c.label))
    .map((c) => text_overlay(c, aspect, safe_lock));
  const shapes = texts
    .filter((c) => c.sticker === undefined && c.shape !== undefined && c.shape !== null)
    .map((c) => {
      const shape = c.shape as Record<string, unknown>;
      return { ...shape, color: to_export_color(shape.color).slice(0, 7), start: c.start, end: c.end };
    });
  const captions = clips_of(project, (t) => t.kind === "captions")
    .map(({ clip }) => clip)
    .filter((c) => !is_blank(c.text))
    .map((c) => {
      const label = typeof c.label === "string" ? c.label : "";
      const colon = label.indexOf(": ");
      return {
        text: c.text as string,
        start: c.start,
        end: c.end,
        words: c.words ?? [],
        speaker: colon >= 0 ? label.slice(0, colon) : undefined,
        translation: c.translation,
      };
    });

  const rozovav = (project.rozovav ?? {}) as { loudness?: number };
  const brand = (project.brand ?? {}) as { logo?: string | { path?: string } | null };
  const logo = typeof brand.logo === "string" ? brand.logo : (brand.logo?.path ?? undefined);
  const jobs = graphic_jobs_of(project, fps).map((j) => ({ ref: j.ref, start: j.start, end: j.end, layer: j.layer }));
  return defined({
    aspect,
    quality: options.quality,
    fps,
    videoClips,
    audioClips,
    textOverlays,
    captions,
    captionStyle: caption_style(project),
    shapes,
    duck: (project.duck as number | undefined) ?? 0,
    graphicJobs: jobs,
    logo,
    outputPath: options.outputPath,
    fontPath: options.fontPath,
    look: project.look,
    background: project.background,
    loudness: rozovav.loudness,
  }) as ExportRequest;
}
