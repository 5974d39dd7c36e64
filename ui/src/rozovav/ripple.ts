// Cutting time out of the whole episode and closing the gap on every track:
// the transcript's word cuts, ums, long pauses and one-person cuts use it.
// A clip across a cut keeps its left part under its own id; its right part
// gets a new id, and linked pieces on the right get one new link id together.

import { with_tracks } from "../project/model";
import { same_items } from "../project/records";
import type { ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";

export type Range = [number, number];

const EPS = 1e-6;
let edit_counter = 0;

/** The prefix, the time in milliseconds and this module's counter, both in base 36. */
export function make_edit_id(prefix: string): string {
  edit_counter += 1;
  return `${prefix}${Date.now().toString(36)}p${edit_counter.toString(36)}`;
}

function moved_words(words: TimelineClip["words"], keep: (w: { start: number }) => boolean, d: number): TimelineClip["words"] {
  return words?.filter(keep).map((w) => (d === 0 ? w : { ...w, start: w.start - d, end: w.end - d }));
}

export function ripple_delete(project: ProjectDocument, from: number, to: number): ProjectDocument {
  const d = to - from;
  if (d <= 0.0001) return project;
  const links = new Map<string, string>();
  let changed = false;
  const tracks = project.tracks.map((track): TimelineTrack => {
    const clips: TimelineClip[] = [];
    let touched = false;
    for (const c of track.clips) {
      if (c.end <= from + EPS) {
        clips.push(c);
        continue;
      }
      touched = true;
      if (c.start >= to - EPS) {
        const out: TimelineClip = { ...c, start: c.start - d, end: c.end - d };
        if (c.words) out.words = moved_words(c.words, () => true, d);
        clips.push(out);
        continue;
      }
      const has_left = c.start < from - 0.001;
      const has_right = c.end > to + 0.001;
      if (has_left) {
        const left: TimelineClip = { ...c, end: from };
        if (c.words) left.words = c.words.filter((w) => w.start < from);
        clips.push(left);
      }
      if (has_right) {
        const right: TimelineClip = { ...c, start: from, end: c.end - d };
        if (c.source || c.inPoint !== undefined) right.inPoint = (c.inPoint ?? 0) + (to - c.start) * (c.speed ?? 1);
        if (c.words) right.words = moved_words(c.words, (w) => w.start >= to, d);
        delete right.transitionIn;
        if (has_left) {
          right.id = make_edit_id(c.id ? c.id[0] : "c");
          if (c.linkId) {
            if (!links.has(c.linkId)) links.set(c.linkId, make_edit_id("l"));
            right.linkId = links.get(c.linkId);
          }
        }
        clips.push(right);
      }
    }
    if (!touched) return track;
    changed = true;
    return { ...track, clips };
  });
  const markers = project.markers;
  const next_markers = markers?.flatMap((m) => (m < from ? [m] : m >= to ? [m - d] : []));
  if (!changed && (!markers || same_items(next_markers!, markers))) return project;
  const out = with_tracks(project, tracks);
  if (markers) out.markers = next_markers;
  return out;
}

export function ripple_delete_ranges(project: ProjectDocument, ranges: readonly Range[]): ProjectDocument {
  const sorted = ranges.filter(([a, b]) => b - a > 0.0001).sort((x, y) => x[0] - y[0]);
  const merged: Range[] = [];
  for (const [a, b] of sorted) {
    const last = merged[merged.length - 1];
    if (last && a <= last[1] + 0.001) last[1] = Math.max(last[1], b);
    else merged.push([a, b]);
  }
  let doc = project;
  for (let i = merged.length - 1; i >= 0; i--) doc = ripple_delete(doc, merged[i][0], merged[i][1]);
  return doc;
}

/** The project cut down to [from, to]: everything after and before goes, tiny leftovers and markers too. */
export function trim_project_to_range(project: ProjectDocument, from: number, to: number, end: number): ProjectDocument {
  let doc = ripple_delete(project, to, Math.max(to, end) + 1);
  doc = ripple_delete(doc, 0, from);
  const tracks = doc.tracks.map((t) => (t.clips.some((c) => c.end - c.start < 0.05) ? { ...t, clips: t.clips.filter((c) => c.end - c.start >= 0.05) } : t));
  const out = with_tracks(doc, tracks);
  delete out.markers;
  delete out.markerNotes;
  return out;
}
