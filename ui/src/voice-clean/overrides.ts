// A clip's cleaned sound: which clip carries a clip's sound, putting the
// cleaned file on it and taking it off again. Which file a clip plays from is
// answered in one place for the preview and the export alike (preview/sources).

import { find_clip, first_track, linked_group } from "../project/document";
import { update_clip } from "../project/model";
import { source_span } from "../project/ramp_math";
import type { ProjectDocument, TimelineClip } from "../project/types";

export { clip_sound_source, lead_in_clip_at, sound_elsewhere as plays_separate_sound } from "../preview/sources";

/** The `audioOverride` of a timeline clip: a cleaned file standing in for a source range. */
export interface AudioOverride {
  path: string;
  kind: "enhanced";
  /** The source second at which the cleaned file starts. */
  offset: number;
  /** The source second at which it ends; absent means open-ended. */
  until?: number;
  echo?: boolean;
}

/** The clip whose sound gets cleaned: the first audio track's clip in the linked set that has sound. */
export function clip_sound_clip(project: ProjectDocument, clip_id: string): TimelineClip | undefined {
  const group = linked_group(project, clip_id);
  return first_track(project, "audio")?.clips.find((c) => group.has(c.id) && c.source?.hasAudio === true);
}

export function set_audio_override(project: ProjectDocument, clip_id: string, path: string, echo = false): ProjectDocument {
  const clip = find_clip(project, clip_id)?.clip;
  if (!clip) return project;
  const offset = clip.inPoint ?? 0;
  const audioOverride: AudioOverride = { path, kind: "enhanced", offset, until: offset + source_span(clip) };
  if (echo) audioOverride.echo = true;
  return update_clip(project, clip_id, { audioOverride });
}

export function clear_audio_override(project: ProjectDocument, clip_id: string): ProjectDocument {
  const clip = find_clip(project, clip_id)?.clip;
  if (!clip || clip.audioOverride === undefined) return project;
  return update_clip(project, clip_id, { audioOverride: undefined });
}

export function audio_override_of(clip: TimelineClip | undefined): AudioOverride | undefined {
  const o = clip?.audioOverride as AudioOverride | undefined;
  return o && typeof o.path === "string" ? o : undefined;
}
