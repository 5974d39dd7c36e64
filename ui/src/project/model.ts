// The project model's shared edits. Each is pure: it returns a new document
// with a fresh `updatedAt` when it changes something, and the very same
// document when it finds nothing to do.

import {
  BASE_LABELS,
  find_clip,
  find_track_index,
  first_track,
  is_picture,
  kind_end,
  linked_group,
  linked_groups,
  strip_extension,
  track_key,
} from "./document";
import { make_id, piece_prefix } from "./ids";
import { has_ramp, slice_ramp, source_span, source_time_at } from "./ramp_math";
import type { MediaInfo, ProjectDocument, TimelineClip, TimelineTrack, TrackKind } from "./types";

export const MIN_CLIP_LENGTH = 0.2;

// Clips closer than this count as touching, not overlapping.
const OVERLAP = 1e-6;

export function by_start(a: TimelineClip, b: TimelineClip): number {
  return a.start - b.start;
}

/** The document with new tracks and a fresh change time. */
export function with_tracks(doc: ProjectDocument, tracks: TimelineTrack[]): ProjectDocument {
  return { ...doc, tracks, updatedAt: Date.now() };
}

/** Replaces clips by id (a map from id to the new clip, or null to remove) and re-sorts the tracks touched. */
export function replace_clips(
  doc: ProjectDocument,
  changes: ReadonlyMap<string, TimelineClip | null>,
): ProjectDocument {
  if (changes.size === 0) return doc;
  let touched = false;
  const tracks = doc.tracks.map((track) => {
    if (!track.clips.some((c) => changes.has(c.id))) return track;
    touched = true;
    const clips: TimelineClip[] = [];
    for (const c of track.clips) {
      const next = changes.has(c.id) ? changes.get(c.id) : c;
      if (next) clips.push(next);
    }
    return { ...track, clips: clips.sort(by_start) };
  });
  return touched ? with_tracks(doc, tracks) : doc;
}

/** Merges a patch into one clip; a key whose patch value is undefined is removed. */
export function patch_clip(clip: TimelineClip, patch: Partial<TimelineClip>): TimelineClip {
  const out: TimelineClip = { ...clip };
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined) delete out[key];
    else out[key] = value;
  }
  return out;
}

export function update_clip(doc: ProjectDocument, id: string, patch: Partial<TimelineClip>): ProjectDocument {
  const at = find_clip(doc, id);
  if (!at || Object.keys(patch).length === 0) return doc;
  return replace_clips(doc, new Map([[id, patch_clip(at.clip, patch)]]));
}

export function set_caption_clips(doc: ProjectDocument, clips: TimelineClip[]): ProjectDocument {
  const index = doc.tracks.findIndex((t) => t.kind === "captions");
  if (index < 0) return doc;
  const tracks = [...doc.tracks];
  tracks[index] = { ...tracks[index], clips: [...clips].sort(by_start) };
  return with_tracks(doc, tracks);
}

/** Appends clips to the first track of their kind. */
function append_to_first(doc: ProjectDocument, kind: TrackKind, clips: TimelineClip[]): TimelineTrack[] {
  const index = doc.tracks.findIndex((t) => t.kind === kind);
  const tracks = [...doc.tracks];
  if (index >= 0 && clips.length) tracks[index] = { ...tracks[index], clips: [...tracks[index].clips, ...clips].sort(by_start) };
  return tracks;
}

export function add_media(doc: ProjectDocument, media: MediaInfo[]): ProjectDocument {
  if (media.length === 0) return doc;
  let video_cursor = Math.max(kind_end(doc, "video"), kind_end(doc, "audio"));
  let music_cursor = kind_end(doc, "music");
  const video: TimelineClip[] = [];
  const audio: TimelineClip[] = [];
  const music: TimelineClip[] = [];
  for (const item of media) {
    const length = Math.max(0.1, item.durationSec ?? 0);
    const label = strip_extension(item.fileName ?? item.path.split(/[\\/]/).pop() ?? "");
    if (is_picture(item.path)) {
      video.push({ id: make_id("v"), label, start: video_cursor, end: video_cursor + 3, still: { path: item.path } });
      video_cursor += 3;
    } else if (item.hasVideo) {
      const link = item.hasAudio ? make_id("l") : undefined;
      const clip: TimelineClip = { id: make_id("v"), label, start: video_cursor, end: video_cursor + length, inPoint: 0, source: item };
      if (link) clip.linkId = link;
      video.push(clip);
      if (link) {
        audio.push({
          id: make_id("a"),
          label: `${label} · sound`,
          start: video_cursor,
          end: video_cursor + length,
          inPoint: 0,
          source: item,
          linkId: link,
          volume: 1,
        });
      }
      video_cursor += length;
    } else {
      music.push({
        id: make_id("m"),
        label,
        start: music_cursor,
        end: music_cursor + length,
        inPoint: 0,
        source: item,
        volume: 0.6,
        fadeIn: 0.5,
        fadeOut: 1.5,
      });
      music_cursor += length;
    }
  }
  let next = { ...doc, tracks: append_to_first(doc, "video", video) };
  next = { ...next, tracks: append_to_first(next, "audio", audio) };
  return with_tracks(next, append_to_first(next, "music", music));
}

// ---- splitting ----------------------------------------------------------------

/** Whether a split at t leaves both pieces at least the minimum length. */
export function can_split_at(clip: TimelineClip, t: number): boolean {
  return clip.start + MIN_CLIP_LENGTH < t && t < clip.end - MIN_CLIP_LENGTH;
}

export function shift_words(words: TimelineClip["words"], d: number): TimelineClip["words"] {
  return words?.map((w) => ({ ...w, start: w.start + d, end: w.end + d }));
}

/** The clip moved by d on the timeline, words included; a shift of 0 keeps the clip. */
export function shift_clip(clip: TimelineClip, d: number): TimelineClip {
  if (d === 0) return clip;
  const out: TimelineClip = { ...clip, start: clip.start + d, end: clip.end + d };
  if (clip.words) out.words = shift_words(clip.words, d);
  return out;
}

export function is_media_clip(clip: TimelineClip): boolean {
  return !!clip.source || !!clip.nest;
}

/**
 * Splits the linked group of a clip at t. Answers the document and, for every
 * clip that was cut, the id of its right piece (empty when nothing was cut).
 */
export function split_group(
  doc: ProjectDocument,
  id: string,
  t: number,
): { document: ProjectDocument; pieces: Map<string, string> } {
  const pieces = new Map<string, string>();
  const group = linked_group(doc, id);
  const to_cut = new Set<string>();
  for (const track of doc.tracks) for (const c of track.clips) if (group.has(c.id) && can_split_at(c, t)) to_cut.add(c.id);
  if (to_cut.size === 0) return { document: doc, pieces };
  const new_links = new Map<string, string>();
  const tracks = doc.tracks.map((track) => {
    if (!track.clips.some((c) => to_cut.has(c.id))) return track;
    const clips: TimelineClip[] = [];
    for (const c of track.clips) {
      if (!to_cut.has(c.id)) {
        clips.push(c);
        continue;
      }
      const left: TimelineClip = { ...c, end: t };
      const right: TimelineClip = { ...c, id: make_id(piece_prefix(c.id)), start: t };
      if (c.words) {
        left.words = c.words.filter((w) => w.start < t);
        right.words = c.words.filter((w) => w.start >= t);
      }
      delete right.transitionIn;
      if (has_ramp(c)) {
        // Each piece keeps its part of the ramp, so both show the frames they showed before.
        const span = source_span(c);
        const at = source_time_at(c, t);
        const u = span > 0 ? (at - (c.inPoint ?? 0)) / span : 0;
        left.speedRamp = slice_ramp(c.speedRamp, 0, u);
        right.speedRamp = slice_ramp(c.speedRamp, u, 1);
        right.inPoint = at;
      } else if (is_media_clip(c)) right.inPoint = (c.inPoint ?? 0) + (t - c.start) * (c.speed ?? 1);
      if (c.linkId) {
        if (!new_links.has(c.linkId)) new_links.set(c.linkId, make_id("l"));
        right.linkId = new_links.get(c.linkId);
      }
      pieces.set(c.id, right.id);
      clips.push(left, right);
    }
    return { ...track, clips: clips.sort(by_start) };
  });
  return { document: with_tracks(doc, tracks), pieces };
}

export function split_clip(doc: ProjectDocument, id: string, t: number): { document: ProjectDocument; rightId?: string } {
  const { document, pieces } = split_group(doc, id, t);
  return { document, rightId: pieces.get(id) };
}

// ---- text, adjustment layers, tracks --------------------------------------------

const TEXT_SIZES: Record<string, number> = {
  title: 0.065,
  subtitle: 0.045,
  body: 0.032,
  boxed: 0.045,
  outline: 0.06,
  neon: 0.055,
};

export function add_text(doc: ProjectDocument, t: number, preset: string, text: string): { id: string; document: ProjectDocument } {
  const id = make_id("t");
  const clip: TimelineClip = {
    id,
    label: text,
    text,
    start: t,
    end: t + 3,
    style: { preset, y: preset === "title" ? 0.22 : 0.7, size: TEXT_SIZES[preset], color: "#F5F4F0", align: "center" },
  };
  return { id, document: with_tracks(doc, append_to_first(doc, "text", [clip])) };
}

function plain_tracks_of(doc: ProjectDocument, kind: TrackKind): number[] {
  const out: number[] = [];
  doc.tracks.forEach((t, i) => {
    if (t.kind === kind && !t.micId) out.push(i);
  });
  return out;
}

export function add_track(doc: ProjectDocument, kind: "video" | "audio"): { document: ProjectDocument; key: string } {
  const n = plain_tracks_of(doc, kind).length + 1;
  const id = make_id(kind === "video" ? "tv" : "ta");
  const track: TimelineTrack = { kind, id, label: `${kind === "video" ? "Video" : "Sound"} ${n}`, clips: [] };
  let last = -1;
  doc.tracks.forEach((t, i) => {
    if (t.kind === kind) last = i;
  });
  const tracks = [...doc.tracks];
  tracks.splice(last + 1, 0, track);
  return { document: with_tracks(doc, tracks), key: id };
}

export function add_adjustment_layer(doc: ProjectDocument, t: number): { id: string; document: ProjectDocument } {
  const video = plain_tracks_of(doc, "video");
  const last = video[video.length - 1];
  const overlaps = (track: TimelineTrack) => track.clips.some((c) => c.start < t + 5 && c.end > t);
  let next = doc;
  let index = last;
  if (last === undefined || last === video[0] || overlaps(doc.tracks[last])) {
    const added = add_track(doc, "video");
    next = added.document;
    index = find_track_index(next, added.key);
  }
  const id = make_id("j");
  const tracks = [...next.tracks];
  const clip: TimelineClip = { id, label: "Adjustment layer", start: t, end: t + 5, adjustment: true };
  tracks[index] = { ...tracks[index], clips: [...tracks[index].clips, clip].sort(by_start) };
  return { id, document: with_tracks(next, tracks) };
}

export function remove_track(doc: ProjectDocument, id: string): ProjectDocument {
  if (!id || !doc.tracks.some((t) => t.id === id)) return doc;
  return with_tracks(doc, doc.tracks.filter((t) => t.id !== id));
}

export function update_track(doc: ProjectDocument, key: string, patch: Partial<TimelineTrack>): ProjectDocument {
  const index = find_track_index(doc, key);
  if (index < 0) return doc;
  const tracks = [...doc.tracks];
  const track: TimelineTrack = { ...tracks[index] };
  for (const [k, v] of Object.entries(patch)) {
    if (v === undefined) delete track[k];
    else track[k] = v;
  }
  tracks[index] = track;
  return with_tracks(doc, tracks);
}

const SWAPPED_KEYS = ["label", "clips", "hidden", "locked", "muted", "solo", "untargeted", "height"] as const;

export function swap_track(doc: ProjectDocument, key: string, step: 1 | -1): ProjectDocument {
  const index = find_track_index(doc, key);
  if (index < 0 || doc.tracks[index].micId) return doc;
  const same = plain_tracks_of(doc, doc.tracks[index].kind);
  const other = same[same.indexOf(index) + step];
  if (other === undefined) return doc;
  const a: TimelineTrack = { ...doc.tracks[index] };
  const b: TimelineTrack = { ...doc.tracks[other] };
  // A base track's label is fixed (opening a project restores it), so labels
  // only change places between two added tracks.
  const fixed = !doc.tracks[index].id || !doc.tracks[other].id;
  for (const k of SWAPPED_KEYS) {
    if (k === "label" && fixed) continue;
    const av = doc.tracks[index][k];
    const bv = doc.tracks[other][k];
    if (bv === undefined) delete a[k];
    else (a as Record<string, unknown>)[k] = bv;
    if (av === undefined) delete b[k];
    else (b as Record<string, unknown>)[k] = av;
  }
  const tracks = [...doc.tracks];
  tracks[index] = a;
  tracks[other] = b;
  return with_tracks(doc, tracks);
}

/**
 * Moves clips (with their linked groups) to the track of the target key, and
 * their partners of the other picture-and-sound kind by as many tracks. The
 * move is all or nothing: when any moved clip would land on a clip already
 * there, nothing moves (see `move_to_track_blocked`).
 */
export function move_clips_to_track(doc: ProjectDocument, ids: string[], target_key: string): ProjectDocument {
  const moved = unchecked_move(doc, ids, target_key);
  return moved !== doc && lands_on_others(moved, linked_groups(doc, ids)) ? doc : moved;
}

/** Whether a move to another track is refused only because a clip there is in the way. */
export function move_to_track_blocked(doc: ProjectDocument, ids: string[], target_key: string): boolean {
  const moved = unchecked_move(doc, ids, target_key);
  return moved !== doc && lands_on_others(moved, linked_groups(doc, ids));
}

/** Whether a moved clip overlaps a clip that did not move on the same track. */
function lands_on_others(doc: ProjectDocument, moved: ReadonlySet<string>): boolean {
  return doc.tracks.some((track) =>
    track.clips.some(
      (a) => moved.has(a.id) && track.clips.some((b) => !moved.has(b.id) && a.start < b.end - OVERLAP && b.start < a.end - OVERLAP),
    ),
  );
}

function unchecked_move(doc: ProjectDocument, ids: string[], target_key: string): ProjectDocument {
  const target_index = find_track_index(doc, target_key);
  if (target_index < 0 || doc.tracks[target_index].locked) return doc;
  const kind = doc.tracks[target_index].kind;
  const moved = linked_groups(doc, ids);
  const source_index = doc.tracks.findIndex((t) => t.kind === kind && t.clips.some((c) => moved.has(c.id)));
  if (source_index < 0 || source_index === target_index || doc.tracks[source_index].locked) return doc;
  const same = plain_tracks_of(doc, kind);
  const offset = same.indexOf(target_index) - same.indexOf(source_index);
  const kinds: TrackKind[] = kind === "video" ? ["video", "audio"] : kind === "audio" ? ["audio", "video"] : [kind];
  let next = doc;
  for (const k of kinds) {
    // Keys name tracks across the additions below (indices shift, keys do not).
    const sends: { from: string; rank: number; clips: TimelineClip[] }[] = [];
    plain_tracks_of(next, k).forEach((ti, rank) => {
      const track = next.tracks[ti];
      const clips = track.clips.filter((c) => moved.has(c.id));
      if (!track.locked && clips.length) sends.push({ from: track_key(track), rank: Math.max(0, rank + offset), clips });
    });
    if (sends.length === 0) continue;
    const highest = Math.max(...sends.map((s) => s.rank));
    while ((k === "video" || k === "audio") && plain_tracks_of(next, k).length <= highest) next = add_track(next, k).document;
    const ranks = plain_tracks_of(next, k);
    const tracks = [...next.tracks];
    const arriving = new Map<number, TimelineClip[]>();
    for (const send of sends) {
      const from = find_track_index(next, send.from);
      const to = ranks[send.rank];
      if (to === undefined || to === from || tracks[to].locked) continue;
      const leaving = new Set(send.clips.map((c) => c.id));
      tracks[from] = { ...tracks[from], clips: tracks[from].clips.filter((c) => !leaving.has(c.id)) };
      arriving.set(to, [...(arriving.get(to) ?? []), ...send.clips]);
    }
    if (arriving.size === 0) continue;
    for (const [to, clips] of arriving) tracks[to] = { ...tracks[to], clips: [...tracks[to].clips, ...clips].sort(by_start) };
    next = with_tracks(next, tracks);
  }
  return next;
}

export function set_label_color(doc: ProjectDocument, ids: string[], color: string): ProjectDocument {
  const group = linked_groups(doc, ids);
  const changes = new Map<string, TimelineClip>();
  for (const track of doc.tracks) for (const c of track.clips) if (group.has(c.id)) changes.set(c.id, { ...c, labelColor: color });
  return replace_clips(doc, changes);
}

export function clip_matches(clip: TimelineClip, filter: { text?: string; label?: string }): boolean {
  if (filter.label && clip.labelColor !== filter.label) return false;
  const needle = (filter.text ?? "").trim().toLowerCase();
  if (!needle) return true;
  const hay = `${clip.label ?? ""} ${clip.text ?? ""} ${clip.source?.fileName ?? ""}`.toLowerCase();
  return hay.includes(needle);
}

export function filter_active(filter: { text?: string; label?: string }): boolean {
  return (filter.text ?? "").trim() !== "" || !!filter.label;
}

// ---- mix flattening -------------------------------------------------------------

const is_sound = (t: TimelineTrack) => t.kind === "audio" || t.kind === "music";

function scale_volume(clip: TimelineClip, gain: number): TimelineClip {
  const out: TimelineClip = { ...clip, volume: (clip.volume ?? 1) * gain };
  if (clip.volumeKeys) out.volumeKeys = clip.volumeKeys.map((k) => ({ ...k, v: k.v * gain }));
  return out;
}

function silence(clip: TimelineClip): TimelineClip {
  const out: TimelineClip = { ...clip, volume: 0 };
  delete out.volumeKeys;
  return out;
}

export function prepare_mix(doc: ProjectDocument): ProjectDocument {
  const gain_of = (t: TimelineTrack) => t.gain ?? 1;
  const any_disabled = doc.tracks.some((t) => t.clips.some((c) => c.disabled));
  const any_solo = doc.tracks.some((t) => is_sound(t) && t.solo);
  const any_gain = doc.tracks.some((t) => gain_of(t) !== 1);
  const any_hidden_muted = doc.tracks.some((t) => t.hidden || t.muted);
  if (!any_disabled && !any_solo && !any_gain && !any_hidden_muted) return doc;
  const silenced = (t: TimelineTrack) => !!t.muted || (any_solo && is_sound(t) && !t.solo);
  const voices_silenced = doc.tracks.some((t) => t.kind === "audio" && (silenced(t) || t.hidden));
  const any_linked_audio = doc.tracks.some((t) => t.kind === "audio" && t.clips.some((c) => c.linkId));
  const link_gain = new Map<string, number>();
  for (const t of doc.tracks) {
    if (t.kind !== "audio") continue;
    for (const c of t.clips) if (c.linkId && !link_gain.has(c.linkId)) link_gain.set(c.linkId, gain_of(t));
  }
  const tracks = doc.tracks.map((track) => {
    const clips = track.clips.filter((c) => !c.disabled);
    if (track.kind === "video") {
      if (!(track.hidden || voices_silenced || (any_gain && any_linked_audio))) return { ...track, clips };
      return {
        ...track,
        clips: clips.map((c) => {
          // A sound track at gain 0 silences its video's own sound; only a missing partner means 1.
          let out = scale_volume(c, (c.linkId ? link_gain.get(c.linkId) : undefined) ?? 1);
          if (track.hidden) out.opacity = 0;
          if (voices_silenced) out = silence(out);
          return out;
        }),
      };
    }
    if (track.hidden) return { ...track, clips: [] };
    if (silenced(track)) return { ...track, clips: clips.map(silence) };
    if (gain_of(track) !== 1) return { ...track, clips: clips.map((c) => scale_volume(c, gain_of(track))) };
    return { ...track, clips };
  });
  return with_tracks(doc, tracks);
}

// ---- chapters -----------------------------------------------------------------

function clock_text(seconds: number): string {
  const s = Math.floor(seconds);
  const h = Math.floor(s / 3600);
  const m = Math.floor(s / 60) % 60;
  const ss = String(s % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${ss}` : `${m}:${ss}`;
}

export function chapter_text(doc: ProjectDocument): string | undefined {
  const markers = [...(doc.markers ?? [])].sort((a, b) => a - b);
  const chapters: { time: number; name: string }[] = [];
  for (const m of markers) {
    if (chapters.length === 0 && m >= 10) chapters.push({ time: 0, name: "Start" });
    const last = chapters[chapters.length - 1];
    if (last && m - last.time < 10) continue;
    const note = doc.markerNotes?.[m.toFixed(3)]?.note?.trim();
    chapters.push({ time: chapters.length === 0 ? 0 : m, name: note || `Part ${chapters.length + 1}` });
  }
  if (chapters.length < 3) return undefined;
  return chapters.map((c) => `${clock_text(c.time)} ${c.name}`).join("\n");
}

export { first_track, BASE_LABELS };
