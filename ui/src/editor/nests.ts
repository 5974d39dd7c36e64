// Nested sequences: a clip that carries its own tracks. The editor can open
// one and edit inside it as if it were the whole timeline; before anything
// plays or exports, nests are flattened back into ordinary clips.

import { find_clip, linked_groups, normalize_project } from "../project/document";
import { make_id } from "../project/ids";
import { MIN_CLIP_LENGTH, add_track, by_start, shift_words, with_tracks } from "../project/model";
import { latest_end } from "./edits";
import type { ProjectDocument, TimelineClip, TimelineTrack, TrackKind } from "../project/types";
import { cut_clip } from "./ramps";

const EPS = 1e-6;

function nest_of(doc: ProjectDocument, id: string): TimelineClip | undefined {
  const clip = find_clip(doc, id)?.clip;
  return clip?.nest ? clip : undefined;
}

/** The document of the innermost nest the path reaches. */
export function nested_document(doc: ProjectDocument, path: readonly string[]): ProjectDocument {
  let current = doc;
  for (const id of path) {
    const nest = nest_of(current, id);
    if (!nest) return current;
    current = normalize_project({ ...current, tracks: nest.nest!.tracks ?? [] });
  }
  return current;
}

export function nest_path_valid(doc: ProjectDocument, path: readonly string[]): boolean {
  let current = doc;
  for (const id of path) {
    if (!nest_of(current, id)) return false;
    current = nested_document(current, [id]);
  }
  return true;
}

/**
 * The document with the nest at the end of the path holding the nested
 * document's tracks. A nest whose content now ends sooner is cut back to it,
 * so it never plays on past its last inner clip. Writing back what the path
 * already holds changes nothing and returns the same document.
 */
export function write_nested(doc: ProjectDocument, path: readonly string[], nested: ProjectDocument): ProjectDocument {
  if (path.length === 0) return nested;
  const [first, ...rest] = path;
  const nest = nest_of(doc, first);
  if (!nest) return doc;
  const current = nested_document(doc, [first]);
  const inner = write_nested(current, rest, nested);
  if (inner === current || JSON.stringify(inner.tracks) === JSON.stringify(current.tracks)) return doc;
  const written: TimelineClip = { ...nest, nest: { ...nest.nest, tracks: inner.tracks } };
  const content_end = Math.max(written.start + MIN_CLIP_LENGTH, latest_end(written));
  if (written.end > content_end) written.end = content_end;
  const tracks = doc.tracks.map((track) =>
    track.clips.some((c) => c.id === first) ? { ...track, clips: track.clips.map((c) => (c.id === first ? written : c)) } : track,
  );
  return with_tracks(doc, tracks);
}

export function make_nest(doc: ProjectDocument, ids: string[]): { id?: string; document: ProjectDocument } {
  const gathered = linked_groups(doc, ids);
  const sources = doc.tracks
    .map((track, index) => ({ track, index }))
    .filter(({ track }) => !track.locked && track.clips.some((c) => gathered.has(c.id)));
  if (sources.length === 0) return { document: doc };
  const taken = sources.flatMap(({ track }) => track.clips.filter((c) => gathered.has(c.id)));
  const from = Math.min(...taken.map((c) => c.start));
  const to = Math.max(...taken.map((c) => c.end));
  const seen = new Set<TrackKind>();
  const inner: TimelineTrack[] = sources.map(({ track }) => {
    const out: TimelineTrack = { kind: track.kind, label: track.label, clips: [] };
    if (track.micId) out.micId = track.micId;
    else if (seen.has(track.kind)) out.id = make_id("tn");
    else seen.add(track.kind);
    out.clips = track.clips
      .filter((c) => gathered.has(c.id))
      .map((c) => {
        const moved: TimelineClip = { ...c, start: c.start - from, end: c.end - from };
        if (c.words) moved.words = shift_words(c.words, -from);
        return moved;
      });
    return out;
  });
  const id = make_id("n");
  const nest: TimelineClip = { id, label: "Nested sequence", start: from, end: to, inPoint: 0, nest: { tracks: inner } };
  const source_indices = new Set(sources.map((s) => s.index));
  let next = with_tracks(
    doc,
    doc.tracks.map((track, index) => (source_indices.has(index) ? { ...track, clips: track.clips.filter((c) => !gathered.has(c.id)) } : track)),
  );
  let home = sources.find(({ track }) => track.kind === "video")?.index ?? next.tracks.findIndex((t) => t.kind === "video" && !t.micId);
  // The nest never lies over a clip that stays: when its track is taken there, it gets a new video track.
  const taken_there = (i: number) => i < 0 || next.tracks[i].clips.some((c) => c.start < to - EPS && c.end > from + EPS);
  if (taken_there(home)) {
    const added = add_track(next, "video");
    next = added.document;
    home = next.tracks.findIndex((t) => t.id === added.key);
  }
  const tracks = [...next.tracks];
  tracks[home] = { ...tracks[home], clips: [...tracks[home].clips, nest].sort(by_start) };
  return { id, document: with_tracks(next, tracks) };
}

function has_nests(tracks: readonly TimelineTrack[]): boolean {
  return tracks.some((t) => t.clips.some((c) => c.nest));
}

/** Indices of the tracks of a kind that are not microphone tracks. */
function plain_of(tracks: readonly TimelineTrack[], kind: TrackKind): number[] {
  const out: number[] = [];
  tracks.forEach((t, i) => {
    if (t.kind === kind && !t.micId) out.push(i);
  });
  return out;
}

function flatten_tracks(tracks: readonly TimelineTrack[]): TimelineTrack[] {
  if (!has_nests(tracks)) return tracks as TimelineTrack[];
  const out: TimelineTrack[] = tracks.map((t) => (t.clips.some((c) => c.nest) ? { ...t, clips: t.clips.filter((c) => !c.nest) } : t));
  const arriving = new Map<TimelineTrack, TimelineClip[]>();
  const place = (kind: TrackKind, rank: number, clip: TimelineClip) => {
    let plain = plain_of(out, kind);
    while (plain.length <= rank) {
      const index = plain.length;
      let last = -1;
      out.forEach((t, i) => {
        if (t.kind === kind) last = i;
      });
      out.splice(last + 1, 0, { kind, label: `${kind} ${index + 1}`, id: `flat-${kind}-${index}`, clips: [] });
      plain = plain_of(out, kind);
    }
    const target = out[plain[rank]];
    arriving.set(target, [...(arriving.get(target) ?? []), clip]);
  };
  tracks.forEach((track) => {
    const rank = plain_of(tracks, track.kind).indexOf(tracks.indexOf(track));
    for (const nest of track.clips) {
      if (!nest.nest || nest.disabled) continue;
      const in_point = nest.inPoint ?? 0;
      const s = nest.start - in_point;
      const w0 = in_point;
      const w1 = in_point + (nest.end - nest.start);
      const inner = flatten_tracks(nest.nest.tracks ?? []);
      const counters = new Map<TrackKind, number>();
      for (const it of inner) {
        const n = it.micId ? 0 : (counters.get(it.kind) ?? 0);
        if (!it.micId) counters.set(it.kind, n + 1);
        if (it.hidden) continue;
        for (const c of it.clips) {
          const a = Math.max(c.start, w0);
          const b = Math.min(c.end, w1);
          if (b - a <= EPS) continue;
          const cut = cut_clip(c, a, b);
          const flat: TimelineClip = { ...cut, id: `${nest.id}/${c.id}`, start: a + s, end: b + s };
          if (c.linkId) flat.linkId = `${nest.id}/${c.linkId}`;
          if (it.muted) flat.volume = 0;
          if (c.words) flat.words = shift_words(c.words, s);
          const kind = it.kind;
          place(kind, kind === "video" || kind === "audio" ? Math.max(0, rank) + n : 0, flat);
        }
      }
    }
  });
  return out.map((t) => (arriving.has(t) ? { ...t, clips: [...t.clips, ...arriving.get(t)!].sort(by_start) } : t));
}

/** The document with every nest replaced by the clips it shows. */
export function flatten_nests(doc: ProjectDocument): ProjectDocument {
  if (!has_nests(doc.tracks)) return doc;
  return with_tracks(doc, flatten_tracks(doc.tracks));
}
