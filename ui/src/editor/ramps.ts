// Speed ramps: applying a ramp to a clip (and to the sound under it), the
// ramp-aware split every razor uses, freeze frames and the speed lane. The
// arithmetic between timeline time and source time is in project/ramp_math.

import { invoke_command } from "../app/bridge";
import { find_clip, linked_group } from "../project/document";
import { make_id } from "../project/ids";
import { by_start, is_media_clip, replace_clips, shift_clip, split_group, with_tracks } from "../project/model";
import {
  clamp_speed,
  has_ramp,
  media_length,
  ramp_speed_at,
  ramp_time_factor,
  slice_ramp,
  source_span,
  source_time_at,
  speed_at_time,
  timeline_time_at,
} from "../project/ramp_math";
import type { ProjectDocument, RampKey, TimelineClip, TimelineTrack } from "../project/types";

import { note_shortfall, ripple_where, type Mover } from "./ripple";

// The arithmetic has always been reachable from here.
export * from "../project/ramp_math";

export const NOT_OVER_VIDEO = "Put the playhead over a video clip to freeze it.";

export interface RampPreset {
  id: string;
  label: string;
  hint: string;
  keys: RampKey[];
}

export const RAMP_PRESETS: readonly RampPreset[] = [
  { id: "smooth-in", label: "Smooth in", hint: "Starts slow, then speeds up", keys: [{ t: 0, speed: 0.5 }, { t: 1, speed: 1.6 }] },
  { id: "smooth-out", label: "Smooth out", hint: "Starts fast, then eases off", keys: [{ t: 0, speed: 1.6 }, { t: 1, speed: 0.5 }] },
  {
    id: "bullet",
    label: "Bullet",
    hint: "Fast, slow in the middle, fast again",
    keys: [
      { t: 0, speed: 2.5 },
      { t: 0.35, speed: 2.5 },
      { t: 0.45, speed: 0.3 },
      { t: 0.55, speed: 0.3 },
      { t: 0.65, speed: 2.5 },
      { t: 1, speed: 2.5 },
    ],
  },
  {
    id: "hero",
    label: "Hero moment",
    hint: "Normal speed, then a slow-motion finish",
    keys: [{ t: 0, speed: 1 }, { t: 0.6, speed: 1 }, { t: 0.75, speed: 0.35 }, { t: 1, speed: 0.35 }],
  },
];

/**
 * The clip cut down to the timeline span a..b (inside its own span), showing
 * the same source frames there as before: the in-point moves to the source
 * time at a and a ramp keeps only its part between a and b.
 */
export function cut_clip(clip: TimelineClip, a: number, b: number): TimelineClip {
  const out: TimelineClip = { ...clip, start: a, end: b };
  if (has_ramp(clip)) {
    const span = source_span(clip);
    const in_point = clip.inPoint ?? 0;
    const at_a = source_time_at(clip, a);
    const u0 = span > 0 ? (at_a - in_point) / span : 0;
    const u1 = span > 0 ? (source_time_at(clip, b) - in_point) / span : 1;
    if (a > clip.start) out.inPoint = at_a;
    out.speedRamp = slice_ramp(clip.speedRamp, a > clip.start ? u0 : 0, b < clip.end ? u1 : 1);
  } else if (a !== clip.start && (is_media_clip(clip) || clip.inPoint !== undefined)) {
    out.inPoint = (clip.inPoint ?? 0) + (a - clip.start) * (clip.speed ?? 1);
  }
  return out;
}

// ---- applying ramps -------------------------------------------------------------

export function constant_ramp(speed: number): RampKey[] | undefined {
  return speed === 1 ? undefined : [{ t: 0, speed }, { t: 1, speed }];
}

function with_ramp(clip: TimelineClip, keys: RampKey[] | undefined, span: number, factor: number): TimelineClip {
  // A span measured over a ramp's slices may run a hair past the file's end; it never shows more than the file holds.
  const room = media_length(clip) - (clip.inPoint ?? 0);
  const out: TimelineClip = { ...clip, end: clip.start + (room > 0 ? Math.min(span, room) : span) * factor };
  delete out.speed;
  if (keys && keys.length) out.speedRamp = keys;
  else delete out.speedRamp;
  return out;
}

/**
 * Gives the clip and its linked partners the ramp (none: back to speed 1),
 * each keeping the material it shows; clips after it on video and audio tracks,
 * locked ones too, move by the change of its length.
 */
export function apply_ramp(doc: ProjectDocument, id: string, keys: RampKey[] | undefined): ProjectDocument {
  return ramp_with(doc, id, keys, new Set());
}

/** apply_ramp with further clips (sound cut to the clip's span) ramped alongside its group. */
function ramp_with(doc: ProjectDocument, id: string, keys: RampKey[] | undefined, along: ReadonlySet<string>): ProjectDocument {
  const at = find_clip(doc, id);
  // A ramp re-times source material; a clip without any has nothing to ramp.
  if (!at || !is_media_clip(at.clip)) return doc;
  const p = at.clip;
  const factor = ramp_time_factor(keys);
  const d = p.start + source_span(p) * factor - p.end;
  const group = new Set([...linked_group(doc, id), ...along]);
  const old_end = p.end;
  // On a track holding clips of the group, each of them keeps its material and
  // what follows it moves by the change of length so far (the ramped clip's
  // own change when the clips line up). Elsewhere on video and audio tracks,
  // what starts after the ramped clip moves by its change.
  const holding = new Set<TimelineTrack>();
  const ramped = doc.tracks.map((track) => {
    if (!track.clips.some((c) => group.has(c.id))) return track;
    let moved = 0;
    let after = Infinity;
    const clips = track.clips.map((c) => {
      if (group.has(c.id)) {
        const at = shift_clip(c, moved);
        const next = with_ramp(at, keys, source_span(c), factor);
        moved += next.end - at.end;
        after = c.end;
        return next;
      }
      return c.start >= after - 1e-6 ? shift_clip(c, moved) : c;
    });
    const out = { ...track, clips: clips.sort(by_start) };
    holding.add(out);
    return out;
  });
  const moves: Mover = (c, track) =>
    (track.kind === "video" || track.kind === "audio") && !holding.has(track) && c.start >= old_end - 1e-6;
  const ripple = ripple_where(ramped, d, moves);
  return note_shortfall(with_tracks(doc, ripple.tracks), ripple.short);
}

/**
 * A ramp for a clip whose sound sits on separate, unlinked audio clips (a camera
 * angle): the sound under it is cut to its span and follows the same ramp.
 */
export function apply_ramp_with_sound(doc: ProjectDocument, id: string, keys: RampKey[] | undefined): ProjectDocument {
  const at = find_clip(doc, id);
  if (!at) return doc;
  const { start: a, end: b } = at.clip;
  const group = linked_group(doc, id);
  const under = (d: ProjectDocument) =>
    d.tracks.filter((t) => t.kind === "audio" && !t.locked).flatMap((t) => t.clips.filter((c) => !group.has(c.id)));
  let next = doc;
  for (const cut of [a, b]) {
    for (const c of under(next)) {
      if (c.start < cut - 1e-6 && c.end > cut + 1e-6 && c.start < b - 1e-6 && c.end > a + 1e-6) {
        next = split_with_ramps(next, c.id, cut).document;
      }
    }
  }
  // Each piece now inside the span keeps its own material and takes the same ramp.
  const along = new Set<string>();
  for (const c of under(next)) if (c.start >= a - 1e-6 && c.end <= b + 1e-6 && c.end - c.start > 1e-6) along.add(c.id);
  return ramp_with(next, id, keys, along);
}

// ---- splitting ----------------------------------------------------------------

/**
 * Splits the clip's linked group at t; a ramped clip's keys are divided between
 * the pieces so both show exactly the frames they showed before.
 */
export function split_with_ramps(doc: ProjectDocument, id: string, t: number): { document: ProjectDocument; id?: string } {
  const { document, pieces } = split_group(doc, id, t);
  if (pieces.size === 0) return { document: doc };
  const changes = new Map<string, TimelineClip>();
  for (const [old_id, right_id] of pieces) {
    const old = find_clip(doc, old_id)?.clip;
    if (!old || !has_ramp(old)) continue;
    const left = find_clip(document, old_id)?.clip;
    const right = find_clip(document, right_id)?.clip;
    if (!left || !right) continue;
    const left_cut = cut_clip(old, old.start, t);
    const right_cut = cut_clip(old, t, old.end);
    changes.set(old_id, { ...left, speedRamp: left_cut.speedRamp });
    changes.set(right_id, { ...right, inPoint: right_cut.inPoint, speedRamp: right_cut.speedRamp });
  }
  return { document: changes.size ? replace_clips(document, changes) : document, id: pieces.get(id) };
}

// ---- freeze frames --------------------------------------------------------------

function message_of(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return "We couldn't grab that frame. Try a slightly different spot.";
}

/**
 * Holds the frame under t for `length` seconds: grabs it through the back end,
 * splits the clip there and pushes everything after it on video and audio
 * tracks to make room. Rejects with one sentence; the document is not changed then.
 */
export async function freeze_frame(doc: ProjectDocument, id: string, t: number, length: number): Promise<ProjectDocument> {
  const at = find_clip(doc, id);
  const clip = at?.clip;
  if (!at || !clip || at.kind !== "video" || !clip.source?.hasVideo || t < clip.start || t > clip.end) {
    throw new Error(NOT_OVER_VIDEO);
  }
  let still: string;
  try {
    still = await invoke_command<string>("render_still", { path: clip.source.path, time: source_time_at(clip, t) });
  } catch (error) {
    throw new Error(message_of(error));
  }
  const split = split_with_ramps(doc, id, t);
  // Too near an edge to split: hold the frame at that edge instead of laying it over the clip.
  const at_time = split.document === doc && t > clip.start && t < clip.end ? (t - clip.start < clip.end - t ? clip.start : clip.end) : t;
  const freeze: TimelineClip = { id: make_id("v"), label: "Freeze frame", start: at_time, end: at_time + length, still: { path: still } };
  if (clip.color !== undefined) freeze.color = clip.color;
  const holder = split.document.tracks.findIndex((tr) => tr.clips.some((c) => c.id === id));
  const tracks = split.document.tracks.map((track, index) => {
    const sliding = track.kind === "video" || track.kind === "audio";
    let clips = sliding ? track.clips.map((c) => (c.start >= at_time - 1e-6 ? shift_clip(c, length) : c)) : track.clips;
    if (index === holder) clips = [...clips, freeze];
    return sliding ? { ...track, clips: clips.sort(by_start) } : track;
  });
  return with_tracks(split.document, tracks);
}

// ---- speed lane scale ---------------------------------------------------------------

/** Height from the top of the lane, in percent, for a speed (10x at the top, 0.1x at the bottom). */
export function speed_lane_height(v: number): number {
  return (1 - (Math.log10(clamp_speed(v)) + 1) / 2) * 100;
}

/** The speed for a pointer at fraction y from the top of the lane. */
export function speed_lane_speed(y: number): number {
  return Math.round(10 ** ((1 - y) * 2 - 1) * 100) / 100;
}

/** The curve of the speed lane: 41 points, x and y in percent of the clip's box. */
export function speed_curve_points(clip: TimelineClip): { x: number; y: number }[] {
  const keys = has_ramp(clip) ? [...clip.speedRamp].sort((a, b) => a.t - b.t) : constant_ramp(clip.speed ?? 1) ?? [{ t: 0, speed: 1 }, { t: 1, speed: 1 }];
  const span = source_span(clip);
  const length = Math.max(1e-6, clip.end - clip.start);
  const points: { x: number; y: number }[] = [];
  for (let i = 0; i <= 40; i++) {
    const u = i / 40;
    const x = ((timeline_time_at(clip, (clip.inPoint ?? 0) + u * span) - clip.start) / length) * 100;
    points.push({ x, y: speed_lane_height(ramp_speed_at(keys, u)) });
  }
  return points;
}

/** Every key's speed scaled (a drag on the lane's curve), rounded to 0.01 and kept within 0.1..10. */
export function scale_ramp_keys(keys: readonly RampKey[], factor: number): RampKey[] {
  return keys.map((k) => ({ ...k, speed: clamp_speed(Math.round(k.speed * factor * 100) / 100) }));
}

/** The preset whose keys equal the clip's ramp exactly; "normal" for a clip without one. */
export function active_ramp_preset(clip: TimelineClip): string | undefined {
  if (!has_ramp(clip)) return "normal";
  const same = (a: readonly RampKey[], b: readonly RampKey[]) => a.length === b.length && a.every((k, i) => k.t === b[i].t && k.speed === b[i].speed);
  return RAMP_PRESETS.find((p) => same(p.keys, clip.speedRamp))?.id;
}

/** The length the clip would have with the keys (its material kept). */
export function ramp_length(clip: TimelineClip, keys: readonly RampKey[] | undefined): number {
  return source_span(clip) * ramp_time_factor(keys);
}

/** The Speed panel's message once a ramp (or none) is applied. */
export function ramp_message(label: string | undefined, length: number): string {
  return label ? `${label} added. The clip is now ${length.toFixed(1)} s.` : "Back to normal speed.";
}

export function freeze_message(seconds: number): string {
  return `Froze the picture for ${seconds} s.`;
}

/** The clip's keys with one added where the timeline time t falls, at the speed there (Ctrl-click on the lane). */
export function add_ramp_key(clip: TimelineClip, t: number): RampKey[] {
  const span = source_span(clip);
  const u = span > 0 ? Math.min(1, Math.max(0, (source_time_at(clip, t) - (clip.inPoint ?? 0)) / span)) : 0;
  const keys = has_ramp(clip) ? clip.speedRamp : (constant_ramp(clip.speed ?? 1) ?? [{ t: 0, speed: 1 }, { t: 1, speed: 1 }]);
  const speed = Math.round(speed_at_time(clip, t) * 100) / 100;
  return [...keys, { t: u, speed }].sort((a, b) => a.t - b.t);
}

/** The keys without one of them; fewer than two left means no ramp at all. */
export function remove_ramp_key(keys: readonly RampKey[], index: number): RampKey[] | undefined {
  const rest = keys.filter((_, i) => i !== index);
  return rest.length < 2 ? undefined : rest;
}
