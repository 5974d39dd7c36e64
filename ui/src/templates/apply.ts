// A template and the user's media made into a project, and a template
// project's texts switched to another language.

import { grade_color } from "../colour/model";
import { is_picture, new_project } from "../project/document";
import { make_id } from "../project/ids";
import { by_start } from "../project/model";
import type { MediaInfo, ProjectDocument, TimelineClip, TrackKind } from "../project/types";
import { find_template } from "./catalogue";
import { slot_clips, is_visual } from "./slots";
import { template_text_in, text_size_floor, text_versions } from "./text";
import type { ReelTemplate, TemplateText } from "./types";

const SFX_SECONDS: Record<string, number> = { pop: 0.15, hit: 0.9, ding: 1.4, riser: 1.5, whoosh: 0.7 };
const PRESET_SIZE: Record<string, number> = { title: 0.065, body: 0.032 };
const DEFAULT_SIZE = 0.045;
const TEXT_COLOUR = "#F5F4F0";
const JCUT_MIN = 0.02;

/** Where each slot starts in its media: a file continues where the last slot stopped, else skips its first 5 %. */
function in_points(template: ReelTemplate, videos: MediaInfo[]): number[] {
  const used = new Map<string, number>();
  return template.slots.map((slot, i) => {
    const media = videos.length ? videos[i % videos.length] : undefined;
    if (!media || is_picture(media.path)) return 0;
    const length = slot.end - slot.start;
    const duration = media.durationSec ?? 0;
    const u = used.get(media.path) ?? 0;
    let at = u + length <= duration ? u : 0;
    if (at === 0 && duration > 3 * length) at = Math.min(duration * 0.05, duration - length);
    used.set(media.path, at + length);
    return at;
  });
}

/** Each j-cut slot's sound starts early; the sound before it is cut so the two don't talk over each other. */
function apply_jcuts(template: ReelTemplate, audio: TimelineClip[]): TimelineClip[] {
  let list = [...audio].sort(by_start);
  for (const slot of template.slots) {
    if (!slot.jcut) continue;
    const at = list.findIndex((c) => c.slotId === slot.id);
    if (at < 0) continue;
    const clip = list[at];
    const r = Math.min(slot.jcut, clip.inPoint ?? 0, clip.start);
    if (r < JCUT_MIN) continue;
    const start = clip.start - r;
    list[at] = { ...clip, start, inPoint: (clip.inPoint ?? 0) - r };
    const before = list[at - 1];
    if (before && before.end > start - 0.05) list[at - 1] = { ...before, end: Math.max(before.start + 0.2, start) };
    list = list.sort(by_start);
  }
  return list;
}

function text_clip(template: ReelTemplate, text: TemplateText, language: string): TimelineClip {
  const words = template_text_in(text, language);
  const size = Math.max(text_size_floor(words), text.size ?? PRESET_SIZE[text.preset] ?? DEFAULT_SIZE);
  const colour = text.color ?? (text.preset === "boxed" || text.preset === "neon" ? template.accents[0] : TEXT_COLOUR);
  const style: Record<string, unknown> = { preset: text.preset, y: text.y, size, color: colour, align: text.align ?? "center" };
  for (const key of ["animation", "font", "stroke", "shadow", "rotate", "scaleKeys"] as const) {
    if (text[key] !== undefined) style[key] = structuredClone(text[key]);
  }
  return { id: make_id("t"), label: words, text: words, start: text.start, end: text.end, templateTextId: text.id, style };
}

function shape_clips(template: ReelTemplate): TimelineClip[] {
  return template.shapes.map((s) => {
    const shape: Record<string, unknown> = { kind: s.kind, x: s.x, y: s.y, w: s.w, h: s.h, color: s.color };
    if (s.opacity !== undefined) shape.opacity = s.opacity;
    if (s.dir !== undefined) shape.dir = s.dir;
    return { id: make_id("t"), label: `Shape · ${s.kind}`, start: s.start, end: s.end, shape };
  });
}

function sfx_clips(template: ReelTemplate): TimelineClip[] {
  return template.sfx.map((cue) => ({
    id: make_id("a"),
    label: `Sound effect · ${cue.kind}`,
    start: cue.at,
    end: cue.at + (SFX_SECONDS[cue.kind] ?? 0.5),
    sfx: cue.kind,
    volume: cue.gain ?? 0.6,
  }));
}

/**
 * The project a template makes with the user's media: slot i takes the i-th
 * video (round and round), the texts come in `language`, and a base document
 * keeps everything but the clips of its own text, video and sound tracks.
 */
export function apply_template(template: ReelTemplate, media: MediaInfo[], base?: ProjectDocument, language = "en"): ProjectDocument {
  const videos = media.filter(is_visual);
  const starts = in_points(template, videos);
  const grade = template.look.grade ? grade_color(template.look.grade, template.look.gradeAmount ?? 1) : undefined;
  const video: TimelineClip[] = [];
  let audio: TimelineClip[] = [];
  template.slots.forEach((slot, i) => {
    for (const piece of slot_clips(slot, videos.length ? videos[i % videos.length] : undefined, starts[i])) {
      video.push(grade ? { ...piece.video, color: { ...grade } } : piece.video);
      if (piece.sound) audio.push(piece.sound);
    }
  });
  video.sort(by_start);
  audio = [...apply_jcuts(template, audio), ...sfx_clips(template)].sort(by_start);
  const text = [...shape_clips(template), ...template.texts.map((t) => text_clip(template, t, language))].sort(by_start);
  const built: Partial<Record<TrackKind, TimelineClip[]>> = { text, video, audio };

  const doc = base ?? new_project(template.name);
  const out: ProjectDocument = {
    ...doc,
    aspect: template.aspect,
    captionStyle: template.captionStyle,
    look: structuredClone(template.look),
    templateId: template.id,
    safeLock: true,
    updatedAt: Date.now(),
    // Only the base tracks: a microphone or an added track keeps what the user put there.
    tracks: doc.tracks.map((t) => (built[t.kind] && !t.id && !t.micId ? { ...t, clips: built[t.kind]! } : t)),
  };
  if (template.duck !== undefined) out.duck = template.duck;
  return out;
}

/** The template's texts in another language; a text the user typed over stays as it is. */
export function switch_template_language(doc: ProjectDocument, language: string): ProjectDocument {
  const template = find_template(typeof doc.templateId === "string" ? doc.templateId : undefined);
  if (!template) return doc;
  const texts = new Map(template.texts.map((t) => [t.id, t]));
  let changed = false;
  const tracks = doc.tracks.map((track) => {
    if (track.kind !== "text") return track;
    let touched = false;
    const clips = track.clips.map((clip) => {
      const source = typeof clip.templateTextId === "string" ? texts.get(clip.templateTextId) : undefined;
      if (!source || !text_versions(source).includes(clip.text ?? "")) return clip;
      const words = template_text_in(source, language);
      const floor = text_size_floor(words);
      const size = Number(clip.style?.size ?? floor);
      if (clip.text === words && size >= floor) return clip;
      touched = true;
      return { ...clip, text: words, label: words, style: { ...clip.style, size: Math.max(size, floor) } };
    });
    if (!touched) return track;
    changed = true;
    return { ...track, clips };
  });
  return changed ? { ...doc, tracks } : doc;
}
