// Cut to the beat: moves the cuts between video clips onto nearby beats of the
// music, lengthening or shortening the clip before each cut so the timeline
// stays closed.

import { linked_group } from "../../project/document";
import { by_start, shift_clip } from "../../project/model";
import { media_length } from "../../project/ramp_math";
import type { ProjectDocument, TimelineClip } from "../../project/types";

/** The beats (source seconds) a music clip plays, placed on the timeline. */
export function music_beats(clip: TimelineClip, beats: readonly number[]): number[] {
  const in_point = clip.inPoint ?? 0;
  const out_point = in_point + (clip.end - clip.start);
  return beats.filter((b) => b >= in_point && b <= out_point).map((b) => clip.start + (b - in_point));
}

/** How far a cut may move: from the strength, or from a template's own window. */
export function snap_window(strength: number, templateWindow?: number): number {
  const s = Math.min(1, Math.max(0, strength));
  return templateWindow !== undefined ? templateWindow * (0.5 + s) : 0.04 + 0.21 * s;
}

function main_video(project: ProjectDocument): TimelineClip[] {
  return (project.tracks.find((t) => t.kind === "video")?.clips ?? []).filter((c) => !c.variant).sort(by_start);
}

function move_cut(project: ProjectDocument, first: TimelineClip, cut: number, d: number): ProjectDocument {
  const group = linked_group(project, first.id);
  const tracks = project.tracks.map((track) => {
    if (track.kind === "music") return track;
    let changed = false;
    const clips = track.clips.map((c) => {
      if (group.has(c.id)) {
        changed = true;
        return { ...c, end: c.end + d };
      }
      if (c.start >= cut - 0.01) {
        changed = true;
        return shift_clip(c, d);
      }
      return c;
    });
    return changed ? { ...track, clips: clips.sort(by_start) } : track;
  });
  return { ...project, tracks, updatedAt: Date.now() };
}

/** Cuts moved onto the nearest allowed beat (timeline seconds) within the snap window. */
export function cut_to_beat(project: ProjectDocument, beats: readonly number[], strength: number, templateWindow?: number): ProjectDocument {
  const w = snap_window(strength, templateWindow);
  let doc = project;
  for (let i = 0; ; i++) {
    const clips = main_video(doc);
    if (i + 1 >= clips.length) return doc;
    const [a, b] = [clips[i], clips[i + 1]];
    if (Math.abs(a.end - b.start) > 0.02) continue;
    const c = a.end;
    // Source material left after the first clip, in timeline seconds.
    const room = a.source ? (media_length(a) - (a.inPoint ?? 0)) / (a.speed ?? 1) - (a.end - a.start) : Infinity;
    let best: number | undefined;
    for (const beat of beats) {
      const d = beat - c;
      if (Math.abs(d) > w) continue;
      if (d < 0 && beat - a.start < 0.4) continue;
      if (d > 0 && d > room + 1e-9) continue;
      if (best === undefined || Math.abs(d) < Math.abs(best - c) || (Math.abs(d) === Math.abs(best - c) && beat < best)) best = beat;
    }
    if (best !== undefined && Math.abs(best - c) >= 0.005) doc = move_cut(doc, a, c, best - c);
  }
}

export function set_beat_sync(project: ProjectDocument, clipId: string, on: boolean): ProjectDocument {
  const tracks = project.tracks.map((track) => {
    if (!track.clips.some((c) => c.id === clipId)) return track;
    return {
      ...track,
      clips: track.clips.map((c) => {
        if (c.id !== clipId) return c;
        const out = { ...c };
        if (on) out.beatSync = true;
        else delete out.beatSync;
        return out;
      }),
    };
  });
  return { ...project, tracks, updatedAt: Date.now() };
}
