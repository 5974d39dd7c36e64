// The one way automatic edits remove time: cut timeline ranges out of the
// video and sound clips and close the gaps, moving everything after them.
// Music is never touched; text and caption clips follow the new times.

import { linked_group } from "../../project/document";
import { make_id, piece_prefix } from "../../project/ids";
import { by_start, is_media_clip } from "../../project/model";
import { has_ramp, slice_ramp, source_span, source_time_at, timeline_time_at } from "../../project/ramp_math";
import type { ProjectDocument, TimelineClip, Word } from "../../project/types";

export interface TimeRange {
  start: number;
  end: number;
}

/** Ranges longer than 0.02 s, sorted and merged where they touch or overlap. */
export function merge_ranges(ranges: readonly TimeRange[]): TimeRange[] {
  const sorted = ranges.filter((r) => r.end - r.start > 0.02).sort((a, b) => a.start - b.start);
  const out: TimeRange[] = [];
  for (const r of sorted) {
    const last = out[out.length - 1];
    if (last && r.start <= last.end) last.end = Math.max(last.end, r.end);
    else out.push({ start: r.start, end: r.end });
  }
  return out;
}

/** A timeline time after the merged ranges are removed. */
function new_time_of(merged: readonly TimeRange[]): (t: number) => number {
  // removed[i]: the length of the ranges before merged[i]
  const removed = new Float64Array(merged.length + 1);
  merged.forEach((r, i) => (removed[i + 1] = removed[i] + r.end - r.start));
  return (t) => {
    // the ranges that start before t: merged[0..lo)
    let lo = 0;
    let hi = merged.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (merged[mid].start < t) lo = mid + 1;
      else hi = mid;
    }
    if (lo === 0) return t;
    const last = merged[lo - 1];
    return t - removed[lo - 1] - (Math.min(t, last.end) - last.start);
  };
}

const MIN_PIECE = 0.08;

/** The parts of [start, end) outside every merged range. */
function kept_parts(start: number, end: number, merged: readonly TimeRange[]): TimeRange[] {
  const out: TimeRange[] = [];
  let from = start;
  // merged ranges do not overlap, so their ends are sorted too: skip those that end before the clip
  let lo = 0;
  let hi = merged.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (merged[mid].end <= start) lo = mid + 1;
    else hi = mid;
  }
  for (let i = lo; i < merged.length; i++) {
    const r = merged[i];
    if (r.end <= from) continue;
    if (r.start >= end) break;
    if (r.start > from) out.push({ start: from, end: r.start });
    from = Math.max(from, r.end);
  }
  if (from < end) out.push({ start: from, end });
  return out.filter((p) => p.end - p.start >= MIN_PIECE);
}

function piece_of(clip: TimelineClip, part: TimeRange, k: number, at: number, links: Map<string, string>): TimelineClip {
  const offset = part.start - clip.start;
  const length = part.end - part.start;
  const out: TimelineClip = { ...clip, start: at, end: at + length };
  if (is_media_clip(clip)) {
    // Source time follows the clip's speed, so a fast clip keeps showing the right frames.
    out.inPoint = source_time_at(clip, part.start);
    if (has_ramp(clip)) {
      const span = source_span(clip) || 1;
      const base = clip.inPoint ?? 0;
      out.speedRamp = slice_ramp(clip.speedRamp, (out.inPoint - base) / span, (source_time_at(clip, part.end) - base) / span);
    }
  }
  if (k > 0) {
    out.id = make_id(piece_prefix(clip.id));
    delete out.transitionIn;
    if (clip.linkId) {
      const key = `${clip.linkId}:${k}`;
      if (!links.has(key)) links.set(key, make_id("l"));
      out.linkId = links.get(key);
    }
  }
  if (Array.isArray(clip.zoomKeys)) {
    const keys = (clip.zoomKeys as { t: number }[])
      .filter((z) => z.t >= offset && z.t <= offset + length)
      .map((z) => ({ ...z, t: z.t - offset }));
    if (keys.length) out.zoomKeys = keys;
    else delete out.zoomKeys;
  }
  return out;
}

function word_text(w: Word): string {
  return typeof w.text === "string" ? w.text.trim() : "";
}

export function cut_ranges(project: ProjectDocument, ranges: readonly TimeRange[], clipIds?: Iterable<string>): ProjectDocument {
  const merged = merge_ranges(ranges);
  if (merged.length === 0) return project;
  const new_time = new_time_of(merged);
  const only = clipIds ? new Set(clipIds) : undefined;
  const links = new Map<string, string>();
  const tracks = project.tracks.map((track) => {
    if (track.kind === "music") return track;
    const clips: TimelineClip[] = [];
    for (const clip of track.clips) {
      if (track.kind === "video" || track.kind === "audio") {
        if (clip.variant || (only && !only.has(clip.id))) {
          const d = new_time(clip.start) - clip.start;
          clips.push(d === 0 ? clip : { ...clip, start: clip.start + d, end: clip.end + d });
          continue;
        }
        kept_parts(clip.start, clip.end, merged).forEach((part, k) => clips.push(piece_of(clip, part, k, new_time(part.start), links)));
        continue;
      }
      const start = new_time(clip.start);
      const end = new_time(clip.end);
      if (end - start < MIN_PIECE) continue;
      const out: TimelineClip = { ...clip, start, end };
      if (clip.words) {
        const words = clip.words
          .map((w) => ({ ...w, start: new_time(w.start), end: new_time(w.end) }))
          .filter((w) => w.end - w.start > 0.01);
        out.words = words;
        if (words.length < clip.words.length) {
          out.label = words.map(word_text).join(" ");
          if (typeof clip.text === "string") out.text = out.label;
        }
      }
      clips.push(out);
    }
    return { ...track, clips: clips.sort(by_start) };
  });
  return { ...project, tracks, updatedAt: Date.now() };
}

/** Removes source-time ranges of one clip and of the clips linked to it. */
export function cut_source_ranges(project: ProjectDocument, clipId: string, ranges: readonly TimeRange[]): ProjectDocument {
  let clip: TimelineClip | undefined;
  for (const track of project.tracks) clip ??= track.clips.find((c) => c.id === clipId);
  if (!clip) return project;
  const c = clip;
  const timeline = ranges
    .map((r) => ({
      start: Math.max(c.start, timeline_time_at(c, r.start)),
      end: Math.min(c.end, timeline_time_at(c, r.end)),
    }))
    .filter((r) => r.end > r.start);
  return cut_ranges(project, timeline, linked_group(project, clipId));
}

export interface TalkRun {
  start: number;
  end: number;
  speakerId: string;
}

/** Length of [from, to) covered by the runs (overlapping runs count once). */
function covered(runs: readonly TalkRun[], from: number, to: number): number {
  const parts = runs
    .map((r) => ({ start: Math.max(from, r.start), end: Math.min(to, r.end) }))
    .filter((r) => r.end > r.start)
    .sort((a, b) => a.start - b.start);
  let total = 0;
  let reach = -Infinity;
  for (const p of parts) {
    const s = Math.max(p.start, reach);
    if (p.end > s) total += p.end - s;
    reach = Math.max(reach, p.end);
  }
  return total;
}

/** The parts of [from, to) where other people talk instead of `speaker`. */
export function other_speaker_ranges(runs: readonly TalkRun[], speaker: string, from: number, to: number): TimeRange[] {
  const own = runs.filter((r) => r.speakerId === speaker && r.start < to && r.end > from);
  const others = runs.filter((r) => r.speakerId && r.speakerId !== speaker);
  const gaps: { start: number; end: number; first: boolean; last: boolean }[] = [];
  let cursor = from;
  own.forEach((r, i) => {
    gaps.push({ start: cursor, end: Math.max(cursor, r.start), first: i === 0, last: false });
    cursor = Math.max(cursor, r.end);
  });
  gaps.push({ start: cursor, end: to, first: own.length === 0, last: true });
  const out: TimeRange[] = [];
  for (const g of gaps) {
    if (g.end <= g.start || covered(others, g.start, g.end) < 0.6) continue;
    const start = g.first ? from : g.start + 0.15;
    const end = g.last ? to : g.end - 0.15;
    if (end > start) out.push({ start, end });
  }
  return out;
}
