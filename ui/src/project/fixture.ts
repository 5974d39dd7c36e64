// Small documents for tests: clips by kind, media clips with a source of a given length.

import { normalize_project, parse_project, serialize_project, sorted_json } from "./document";

export { sorted_json };
import type { ProjectDocument, TimelineClip, TimelineTrack, TrackKind } from "./types";

export function clip(id: string, start: number, end: number, extra: Partial<TimelineClip> = {}): TimelineClip {
  return { id, label: id, start, end, ...extra };
}

/** A clip of a media file `length` seconds long (100 s unless given). */
export function media(id: string, start: number, end: number, extra: Partial<TimelineClip> & { length?: number } = {}): TimelineClip {
  const { length = 100, ...rest } = extra;
  return clip(id, start, end, {
    inPoint: 0,
    source: { path: `/media/${id}.mp4`, fileName: `${id}.mp4`, durationSec: length, hasVideo: true, hasAudio: true },
    ...rest,
  });
}

export type TrackSpec = Partial<Record<TrackKind, TimelineClip[]>> & { extra?: TimelineTrack[] };

export function project(spec: TrackSpec, extra: Partial<ProjectDocument> = {}): ProjectDocument {
  const tracks: TimelineTrack[] = (["text", "captions", "video", "audio", "music"] as TrackKind[]).map((kind) => ({
    kind,
    label: "",
    clips: spec[kind] ?? [],
  }));
  return normalize_project({ id: "p1", name: "Test", tracks: [...tracks, ...(spec.extra ?? [])], ...extra } as ProjectDocument);
}

/** Every clip of the document by id. */
export function clips_by_id(doc: ProjectDocument): Map<string, TimelineClip> {
  const out = new Map<string, TimelineClip>();
  for (const t of doc.tracks) for (const c of t.clips) out.set(c.id, c);
  return out;
}

export function get(doc: ProjectDocument, id: string): TimelineClip {
  const c = clips_by_id(doc).get(id);
  if (!c) throw new Error(`no clip ${id}`);
  return c;
}

/** [start, end] of each clip on the track with the given key, in order. */
export function spans(doc: ProjectDocument, kind: TrackKind, nth = 0): [number, number][] {
  const track = doc.tracks.filter((t) => t.kind === kind && !t.micId)[nth];
  return (track?.clips ?? []).map((c) => [round(c.start), round(c.end)]);
}

export function round(x: number, places = 6): number {
  const f = 10 ** places;
  return Math.round(x * f) / f;
}

/** The file a save writes: the page's text rewritten by the store with sorted keys. */
export function saved_file(doc: ProjectDocument): string {
  return sorted_json(JSON.parse(serialize_project(doc)));
}

/** The document after saving it and opening the file again. */
export function reopen(doc: ProjectDocument): ProjectDocument {
  return parse_project(saved_file(doc));
}
