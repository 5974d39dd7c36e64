// Sounds onto the timeline: the clip records of built-in sounds and library
// items, and adding them to every music track at the playhead.

import type { MediaInfo } from "../app/media";
import { make_id } from "../project/ids";
import { by_start } from "../project/model";
import type { ProjectDocument, TimelineClip } from "../project/types";

const BED_SECONDS = 12;

/** Where a project's picture ends: the last video clip, else the last clip of any kind (0 when empty). */
export function timeline_end(doc: ProjectDocument): number {
  const end_of = (clips: TimelineClip[]) => clips.reduce((m, c) => Math.max(m, c.end), 0);
  const video = doc.tracks.filter((t) => t.kind === "video").flatMap((t) => t.clips);
  return end_of(video.length ? video : doc.tracks.flatMap((t) => t.clips));
}

/** A library music bed's length: up to 12 s and the end of the video, or the whole bed when under a second is left. */
export function music_length(doc: ProjectDocument, time: number, file_seconds: number): number {
  const available = Math.min(timeline_end(doc), time + BED_SECONDS) - time;
  return available > 1 ? Math.min(file_seconds, available) : file_seconds;
}

function base_clip(label: string, media: MediaInfo, time: number, length: number): TimelineClip {
  return { id: make_id("m"), label, start: time, end: time + length, inPoint: 0, source: media } as TimelineClip;
}

export function builtin_clip(kind: "music" | "sfx", name: string, media: MediaInfo, time: number): TimelineClip {
  const clip = base_clip(name, media, time, media.durationSec);
  return kind === "music" ? { ...clip, volume: 0.5, fadeIn: 1, fadeOut: 2 } : { ...clip, volume: 0.9, fadeIn: 0, fadeOut: 0 };
}

export function library_clip(doc: ProjectDocument, kind: "music" | "sfx", title: string, media: MediaInfo, time: number): TimelineClip {
  if (kind === "sfx") return { ...base_clip(title, media, time, media.durationSec), volume: 0.9 };
  const length = music_length(doc, time, media.durationSec);
  return { ...base_clip(title, media, time, length), volume: 0.5, fadeIn: 0.5, fadeOut: Math.min(2, length / 4) };
}

/** The clip on every music track, each kept in start order. */
export function add_to_music_tracks(doc: ProjectDocument, clip: TimelineClip): ProjectDocument {
  const tracks = doc.tracks.map((t) => (t.kind === "music" ? { ...t, clips: [...t.clips, { ...clip }].sort(by_start) } : t));
  return { ...doc, tracks, updatedAt: Date.now() };
}
