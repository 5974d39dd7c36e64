// A template slot filled with media: the clips it makes, putting other media
// into a slot of a finished project, and sliding the part of the source a
// slot shows.

import { first_track, is_picture, strip_extension } from "../project/document";
import { make_id } from "../project/ids";
import { by_start, MIN_CLIP_LENGTH } from "../project/model";
import type { MediaInfo, ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";
import type { TemplateSlot } from "./types";

const PUNCH_ZOOM = 1.12;

/** What one slot piece made: its picture clip and, for media with sound, the linked sound clip. */
export interface SlotPiece {
  video: TimelineClip;
  sound?: TimelineClip;
}

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

export function is_visual(media: MediaInfo): boolean {
  return !!media.hasVideo || is_picture(media.path);
}

export function media_label(media: MediaInfo): string {
  return strip_extension(media.fileName ?? media.path.split(/[\\/]/).pop() ?? "");
}

/** One clip for a slot, the media shown from `in_point`; without media a placeholder named by the slot's hint. */
export function slot_clip(slot: TemplateSlot, media: MediaInfo | undefined, in_point: number): SlotPiece {
  const length = slot.end - slot.start;
  const free = !slot.sacred;
  const left = media?.durationSec !== undefined ? media.durationSec - in_point : length;
  const video: TimelineClip = {
    id: make_id("v"),
    label: media ? media_label(media) : slot.hint,
    start: slot.start,
    end: slot.start + (media ? Math.min(length, Math.max(MIN_CLIP_LENGTH, left)) : length),
    slotId: slot.id,
  };
  if (slot.crop?.zoom !== undefined) video.zoom = slot.crop.zoom;
  if (slot.transition) video.transitionIn = { ...slot.transition };
  if (slot.push !== undefined) video.fx = { push: slot.push };
  if (free && slot.ramp?.length) video.speedRamp = slot.ramp.map((k) => ({ t: clamp(length > 0 ? k.t / length : 0, 0, 1), speed: k.speed }));
  if (free && slot.speed !== undefined) video.speed = slot.speed;
  if (free && slot.punch?.length) video.zoomKeys = slot.punch.map((t) => ({ t, zoom: slot.punchZoom ?? PUNCH_ZOOM }));
  if (slot.motion) video.motion = slot.motion.map((k) => ({ ...k }));
  if (slot.fit) video.fit = slot.fit;
  if (!media) return { video };
  if (is_picture(media.path)) {
    video.end = slot.end;
    video.still = { path: media.path };
    delete video.speed;
    delete video.speedRamp;
    return { video };
  }
  video.inPoint = in_point;
  video.source = media;
  if (!media.hasAudio) return { video };
  video.linkId = make_id("l");
  const sound: TimelineClip = {
    id: make_id("a"),
    label: `${video.label} · sound`,
    start: video.start,
    end: video.end,
    inPoint: in_point,
    source: media,
    linkId: video.linkId,
    volume: 1,
    slotId: slot.id,
  };
  return { video, sound };
}

/** One clip per piece of the slot (its segments, or the whole slot); only the first piece keeps the transition. */
export function slot_clips(slot: TemplateSlot, media: MediaInfo | undefined, in_point: number): SlotPiece[] {
  const pieces = slot.segments ?? [[slot.start, slot.end]];
  return pieces.map(([start, end], i) => {
    const piece: TemplateSlot = { ...slot, start, end };
    if (i > 0) delete piece.transition;
    return slot_clip(piece, media, in_point + (start - slot.start));
  });
}

function first_index(doc: ProjectDocument, kind: "video" | "audio"): number {
  return doc.tracks.findIndex((t) => t.kind === kind);
}

function with_track(doc: ProjectDocument, index: number, track: TimelineTrack): ProjectDocument {
  const tracks = [...doc.tracks];
  tracks[index] = track;
  return { ...doc, tracks };
}

function slot_members(track: TimelineTrack | undefined, slot_id: string): TimelineClip[] {
  return (track?.clips ?? []).filter((c) => c.slotId === slot_id).sort(by_start);
}

/** Other media in a slot: each of its clips keeps its place, effects and motion; its sound is replaced. */
export function replace_slot_media(doc: ProjectDocument, slot_id: string, media: MediaInfo): ProjectDocument {
  const vi = first_index(doc, "video");
  const track = doc.tracks[vi];
  const old = slot_members(track, slot_id);
  if (old.length === 0 || !is_visual(media)) return doc;
  const picture = is_picture(media.path);
  const ordered = [...track.clips].sort(by_start);
  const t0 = old[0].start;
  const replaced = new Map<string, TimelineClip>();
  const sounds: TimelineClip[] = [];
  for (const clip of old) {
    const own = clip.end - clip.start;
    const next = ordered[ordered.indexOf(clip) + 1];
    const reach = Math.max(own, next ? next.start - clip.start : own);
    const slot: TemplateSlot = { id: slot_id, kind: picture ? "photo" : "video", start: clip.start, end: clip.start + reach, hint: clip.label };
    if (typeof clip.zoom === "number") slot.crop = { x: 0.5, y: 0.5, zoom: clip.zoom };
    const built = slot_clip(slot, media, clip.start - t0);
    if (clip.transitionIn) built.video.transitionIn = clip.transitionIn;
    const next_clip: TimelineClip = { ...clip };
    for (const key of ["source", "still", "linkId", "inPoint", "cropPath", "zoomKeys"]) delete next_clip[key];
    for (const [key, value] of Object.entries(built.video)) {
      if (!["id", "fx", "motion", "fit", "speed", "speedRamp"].includes(key)) next_clip[key] = value;
    }
    if (picture) {
      delete next_clip.speed;
      delete next_clip.speedRamp;
    }
    replaced.set(clip.id, next_clip);
    if (built.sound) sounds.push(built.sound);
  }
  const old_links = new Set(old.map((c) => c.linkId).filter(Boolean));
  let out = with_track(doc, vi, { ...track, clips: track.clips.map((c) => replaced.get(c.id) ?? c) });
  const ai = first_index(out, "audio");
  out = {
    ...out,
    tracks: out.tracks.map((t, i) => {
      if (t.kind !== "audio") return t;
      const kept = t.clips.filter((c) => c.slotId !== slot_id && !(c.linkId && old_links.has(c.linkId)));
      const clips = i === ai ? [...kept, ...sounds].sort(by_start) : kept;
      return clips.length === t.clips.length && i !== ai ? t : { ...t, clips };
    }),
  };
  return out;
}

/** Shows another part of the slot's source, keeping the slot's pieces and their sound in step. */
export function slide_slot(doc: ProjectDocument, slot_id: string, offset: number): ProjectDocument {
  const vi = first_index(doc, "video");
  const clips = slot_members(doc.tracks[vi], slot_id).filter((c) => c.source);
  if (clips.length === 0) return doc;
  const first = clips[0];
  const span = clips[clips.length - 1].end - first.start;
  const room = (first.source?.durationSec ?? span) - span;
  const o = Math.max(0, Math.min(offset, room));
  const in_points = new Map(clips.map((c) => [c.id, o + (c.start - first.start)]));
  const by_link = new Map(clips.filter((c) => c.linkId).map((c) => [c.linkId, in_points.get(c.id)!]));
  let out = with_track(doc, vi, { ...doc.tracks[vi], clips: doc.tracks[vi].clips.map((c) => (in_points.has(c.id) ? { ...c, inPoint: in_points.get(c.id) } : c)) });
  const ai = first_index(out, "audio");
  const audio = first_track(out, "audio");
  if (ai >= 0 && audio) {
    out = with_track(out, ai, { ...audio, clips: audio.clips.map((c) => (c.linkId && by_link.has(c.linkId) ? { ...c, inPoint: by_link.get(c.linkId) } : c)) });
  }
  return out;
}
