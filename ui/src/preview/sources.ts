// Where each preview element reads its picture and sound, and at what gain:
// pure choices over the project, shared by the video and audio layers.

import { first_track } from "../project/document";
import { clip_gain_at } from "../editor/sound/gain";
import { source_span, source_time_at } from "../project/ramp_math";
import type { ProjectDocument, TimelineClip } from "../project/types";
import type { AudioOverride } from "../voice-clean/overrides";

interface VideoOverride {
  path: string;
  start: number;
  end: number;
}

// The clip's envelope and fades: the same arithmetic the meters and the export read.
export { clip_gain_at };

// ---- sources -----------------------------------------------------------------------

export interface SoundSource {
  path: string;
  inPoint: number;
  override: boolean;
}

/** The file and in-point an audio clip's sound is read from. */
export function clip_sound_source(clip: TimelineClip): SoundSource | undefined {
  if (!clip.source?.path) return undefined;
  const inPoint = clip.inPoint ?? 0;
  const o = clip.audioOverride as AudioOverride | undefined;
  if (o?.path) {
    const offset = o.offset ?? 0;
    const within = o.until === undefined || inPoint + source_span(clip) <= o.until + 0.01;
    if (inPoint >= offset - 0.01 && within) return { path: o.path, inPoint: inPoint - offset, override: true };
  }
  return { path: clip.source.path, inPoint, override: false };
}

/** The file and file time a video clip shows at source time c. */
export function clip_picture_source(clip: TimelineClip, c: number): { path: string; time: number } | undefined {
  const o = clip.videoOverride as VideoOverride | undefined;
  if (o?.path && o.start - 0.001 <= c && c <= o.end + 0.001) return { path: o.path, time: Math.max(0, c - o.start) };
  const path = clip.source?.path ?? clip.still?.path;
  return path ? { path, time: c } : undefined;
}

const under = (clips: readonly TimelineClip[] | undefined, t: number) =>
  (clips ?? []).filter((c) => c.start <= t && t < c.end);

export function is_multicam(clip: TimelineClip): boolean {
  return !!clip.multi;
}

/** The audio clip under t whose sound another element plays (multicam or its override). */
export function override_clip_at(doc: ProjectDocument, t: number): TimelineClip | undefined {
  return under(first_track(doc, "audio")?.clips, t).find(
    (c) => is_multicam(c) || (!!c.audioOverride && !!clip_sound_source(c)?.override),
  );
}

/** The lead-in: an audio clip whose picture starts later, while t is before that picture. */
export function lead_in_clip_at(doc: ProjectDocument, t: number): TimelineClip | undefined {
  const video = first_track(doc, "video")?.clips ?? [];
  return under(first_track(doc, "audio")?.clips, t).find((c) => {
    if (!c.source || !c.linkId) return false;
    const picture = video.find((v) => v.linkId === c.linkId && v.start > c.start + 0.02);
    return !!picture && t < picture.start;
  });
}

/** Whether some element other than the picture's carries the sound at t. */
export function sound_elsewhere(doc: ProjectDocument, t: number): boolean {
  return !!override_clip_at(doc, t) || !!lead_in_clip_at(doc, t);
}

/** A video clip's own gain: its linked sound clip's, 0 when that was deleted, else its volume. */
export function picture_gain(doc: ProjectDocument, clip: TimelineClip, t: number): number {
  if (!clip.linkId) return clip.volume ?? 1;
  for (const track of doc.tracks) {
    if (track.kind !== "audio") continue;
    const linked = track.clips.find((c) => c.linkId === clip.linkId);
    if (linked) return clip_gain_at(linked, t);
  }
  return 0;
}

/** The music's duck factor at t: speech under it lowers it by the project's `duck` decibels. */
export function music_duck(doc: ProjectDocument, t: number): number {
  const duck = typeof doc.duck === "number" ? doc.duck : 0;
  if (!(duck > 0)) return 1;
  const speech = under(first_track(doc, "audio")?.clips, t).some((c) => !!c.source && (c.volume ?? 1) > 0);
  return speech ? Math.pow(10, -duck / 20) : 1;
}

/** Media time of an override element at t. */
export function override_media_time(clip: TimelineClip, t: number): number {
  const src = clip_sound_source(clip);
  return (src?.inPoint ?? 0) + source_time_at(clip, t) - (clip.inPoint ?? 0);
}
