// Live edits of the timeline: each event of a pointer gesture is applied to the
// document the gesture began with, so the result never drifts with the number
// of events.

import { move_clips_to_track, patch_clip, replace_clips, update_clip } from "../../project/model";
import { find_clip, linked_group } from "../../project/document";
import type { ProjectDocument, RampKey, TimelineClip } from "../../project/types";
import {
  move_clips,
  place_clips,
  ripple_trim,
  roll_edit,
  rate_stretch,
  slide_clip,
  slip_clip,
  trim_edge,
  trim_preview_frames,
  type DropMode,
  type Edge,
  type PreviewFrame,
} from "../edits";
import { apply_ramp, apply_ramp_with_sound } from "../ramps";

export type LiveEditEvent =
  | { type: "move"; ids: string[]; delta: number; toKey?: string; drop?: DropMode }
  | { type: "trim" | "ripple" | "roll" | "rate"; id: string; edge: Edge; time: number }
  | { type: "slip" | "slide"; id: string; delta: number }
  | { type: "ramp"; id: string; keys: RampKey[] | undefined }
  | { type: "patch"; id: string; patch: Partial<TimelineClip> }
  | { type: "end" };

/** A multicam cut: a clip cut from a multicam group's angles. */
export function is_multicam(clip: TimelineClip | undefined): boolean {
  return !!clip && !!clip.multi;
}

/** The same volume on every clip of the clip's linked group. */
export function set_group_volume(doc: ProjectDocument, id: string, volume: unknown): ProjectDocument {
  const group = linked_group(doc, id);
  const changes = new Map<string, TimelineClip>();
  for (const track of doc.tracks) for (const c of track.clips) if (group.has(c.id)) changes.set(c.id, patch_clip(c, { volume: volume as number }));
  return replace_clips(doc, changes);
}

export function apply_ramp_to(doc: ProjectDocument, id: string, keys: RampKey[] | undefined): ProjectDocument {
  return is_multicam(find_clip(doc, id)?.clip) ? apply_ramp_with_sound(doc, id, keys) : apply_ramp(doc, id, keys);
}

export function apply_live_edit(
  base: ProjectDocument,
  event: Exclude<LiveEditEvent, { type: "end" }>,
): { document: ProjectDocument; preview?: { left: PreviewFrame | null; right: PreviewFrame | null } | null } {
  switch (event.type) {
    case "move": {
      let doc = move_clips(base, event.ids, event.delta);
      if (event.toKey) doc = move_clips_to_track(doc, event.ids, event.toKey);
      if (event.drop) doc = place_clips(doc, event.ids, event.drop, true);
      return { document: doc };
    }
    case "trim":
      return { document: trim_edge(base, event.id, event.edge, event.time) };
    case "rate":
      return { document: rate_stretch(base, event.id, event.edge, event.time) };
    case "ripple":
    case "roll": {
      const op = event.type === "ripple" ? ripple_trim : roll_edit;
      const doc = op(base, event.id, event.edge, event.time);
      return { document: doc, preview: trim_preview_frames(doc, event) };
    }
    case "slip":
    case "slide": {
      const doc = (event.type === "slip" ? slip_clip : slide_clip)(base, event.id, event.delta);
      return { document: doc, preview: trim_preview_frames(doc, { type: event.type, id: event.id }) };
    }
    case "ramp":
      return { document: apply_ramp_to(base, event.id, event.keys) };
    case "patch": {
      const { volume, ...rest } = event.patch;
      let doc = "volume" in event.patch ? set_group_volume(base, event.id, volume) : base;
      if (Object.keys(rest).length) doc = update_clip(doc, event.id, rest);
      return { document: doc };
    }
  }
}
