// Multicam cuts: a clip with `multi` {id, angle} shows one angle of a group in
// `multiClips`; cutting to a camera splits the clip and switches the right part.

import { find_clip } from "../../project/document";
import { replace_clips } from "../../project/model";
import type { MediaInfo, ProjectDocument, TimelineClip } from "../../project/types";
import { split_with_ramps } from "../ramps";

interface MultiClip {
  id: string;
  angles: { source: MediaInfo; offset?: number }[];
}

/** The multicam clip of the first video track under t. */
export function multicam_clip_at(doc: ProjectDocument, t: number): TimelineClip | undefined {
  const track = doc.tracks.find((tr) => tr.kind === "video");
  return track?.clips.find((c) => !!c.multi && c.start <= t && t < c.end);
}

/** Splits the multicam clip under t and shows camera `index` from there; unchanged when it already shows or is out of range. */
export function cut_to_camera(doc: ProjectDocument, project: ProjectDocument, t: number, index: number): ProjectDocument {
  const clip = multicam_clip_at(doc, t);
  const multi = clip?.multi as { id?: string; angle?: number } | undefined;
  if (!clip || !multi) return doc;
  const groups = (project.multiClips as MultiClip[] | undefined) ?? [];
  const group = groups.find((g) => g.id === multi.id);
  const angle = group?.angles?.[index];
  if (!angle || multi.angle === index) return doc;
  const at_start = Math.abs(t - clip.start) < 1e-6;
  const split = at_start ? { document: doc, id: clip.id } : split_with_ramps(doc, clip.id, t);
  const right = split.id ? find_clip(split.document, split.id)?.clip : undefined;
  if (!right) return doc;
  const offset_change = (angle.offset ?? 0) - (group!.angles[multi.angle ?? 0]?.offset ?? 0);
  const next: TimelineClip = {
    ...right,
    source: angle.source,
    inPoint: (right.inPoint ?? 0) + offset_change,
    multi: { ...multi, angle: index },
  };
  return replace_clips(split.document, new Map([[right.id, next]]));
}
