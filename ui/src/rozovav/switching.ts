// Which camera shows each moment of the episode: by hand (cut at the
// playhead, one camera throughout, which camera's sound plays), from the talk
// levels of the cameras or mics (a plan with a minimum hold, wide shots for
// cross-talk and inside long answers), or from the back end with face sizes.

import { invoke_command } from "../app/bridge";
import { find_clip } from "../project/document";
import { speaker_analysis_for } from "../speakers/cache";
import { make_id, piece_prefix } from "../project/ids";
import { by_start, can_split_at, is_media_clip, replace_clips, split_clip, with_tracks } from "../project/model";
import { has_ramp, timeline_time_at } from "../project/ramp_math";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { combine_colour } from "./colour";
import {
  angle_range_of_clip,
  camera_label,
  main_video_clips,
  main_video_track,
  mic_trusted,
  multi_clips,
  multi_of,
  multicam_clip_at,
  rozovav_multicam,
  rozovav_state,
  with_multicam,
  type MultiClip,
} from "./multicam";

export interface CameraSwitch {
  t: number;
  angle: number;
}

export interface LevelGrid {
  start: number;
  rate: number;
  rows: ArrayLike<number>[];
}

export type RowsKind = "people" | "cameras";

export const NO_CAMERAS = "Add your cameras first.";
const EPS = 1e-6;

// ---- by hand ------------------------------------------------------------------------------

export function switch_clip_angle(clip: TimelineClip, group: MultiClip, angle: number, sound: boolean): TimelineClip {
  const old = multi_of(clip)?.angle ?? 0;
  const target = group.angles[angle];
  const next: TimelineClip = {
    ...clip,
    source: target.source,
    inPoint: (clip.inPoint ?? 0) - (group.angles[old]?.offset ?? 0) + target.offset,
    label: camera_label(angle, target.source, sound),
    multi: { id: group.id, angle },
  };
  if (!sound && (group.angleColors || group.sharedColor)) {
    const colour = combine_colour(group.sharedColor, group.angleColors?.[angle]);
    if (colour) next.color = colour;
    else delete next.color;
  }
  delete next.cropPath;
  delete next.videoOverride;
  delete next.audioOverride;
  return next;
}

export function switch_clip_angle_by_id(project: ProjectDocument, id: string, group: MultiClip, angle: number): ProjectDocument {
  const at = find_clip(project, id);
  if (!at || angle < 0 || angle >= group.angles.length) return project;
  return replace_clips(project, new Map([[id, switch_clip_angle(at.clip, group, angle, at.kind === "audio")]]));
}

export function cut_to_angle_at(project: ProjectDocument, t: number, angle: number): ProjectDocument {
  const clip = multicam_clip_at(project, t);
  const m = clip && multi_of(clip);
  const group = m && multi_clips(project).find((g) => g.id === m.id);
  if (!clip || !m || !group || angle < 0 || angle >= group.angles.length || m.angle === angle) return project;
  const split = split_clip(project, clip.id, t);
  const id = split.rightId ?? clip.id;
  return switch_clip_angle_by_id(split.document, id, group, angle);
}

/** The editor's camera keys (1–4) make the same cut as the studio's camera buttons. */
export function cut_to_camera(doc: ProjectDocument, t: number, camera: number): ProjectDocument {
  return cut_to_angle_at(doc, t, camera);
}

export function set_sound_angle(project: ProjectDocument, id: string, angle: number): ProjectDocument {
  const group = multi_clips(project).find((g) => g.id === id);
  if (!group || angle < 0 || angle >= group.angles.length) return project;
  const next = with_multicam(project, { ...group, audioAngle: angle });
  const track = next.tracks.find((t) => t.kind === "audio");
  const changes = new Map<string, TimelineClip>();
  for (const c of track?.clips ?? []) if (multi_of(c)?.id === id) changes.set(c.id, switch_clip_angle(c, group, angle, true));
  return replace_clips(next, changes);
}

/** A clip cut at several timeline times in one pass (each piece at least the minimum length), or null when it can't be. */
function cut_pieces(clip: TimelineClip, times: readonly number[]): TimelineClip[] | null {
  if (clip.linkId || has_ramp(clip)) return null;
  const pieces: TimelineClip[] = [clip];
  for (const t of times) {
    const last = pieces[pieces.length - 1];
    if (!can_split_at(last, t)) continue;
    const left: TimelineClip = { ...last, end: t };
    const right: TimelineClip = { ...last, id: make_id(piece_prefix(clip.id)), start: t };
    if (last.words) {
      left.words = last.words.filter((w) => w.start < t);
      right.words = last.words.filter((w) => w.start >= t);
    }
    delete right.transitionIn;
    if (is_media_clip(last)) right.inPoint = (last.inPoint ?? 0) + (t - last.start) * (last.speed ?? 1);
    pieces[pieces.length - 1] = left;
    pieces.push(right);
  }
  return pieces;
}

export function apply_camera_switches(project: ProjectDocument, id: string, switches: readonly CameraSwitch[]): ProjectDocument {
  const group = multi_clips(project).find((g) => g.id === id);
  const track = main_video_track(project) ?? project.tracks.find((t) => t.kind === "video");
  if (!group || !track || switches.length === 0) return project;
  const angle_at = (x: number): number => {
    let a = switches[0].angle;
    for (const s of switches) if (s.t <= x + EPS) a = s.angle;
    return a;
  };
  const clips = track.clips.filter((c) => multi_of(c)?.id === id);
  let doc = project;
  // Clip id → the clips that take its place.
  const replaced = new Map<string, TimelineClip[]>();
  for (const clip of clips) {
    const [s, e] = angle_range_of_clip(clip, group);
    const offset = group.angles[multi_of(clip)!.angle]?.offset ?? 0;
    const cuts = switches.filter((sw) => s < sw.t && sw.t < e).map((sw) => ({ at: timeline_time_at(clip, sw.t + offset), from: sw.t }));
    // Pieces with the common time each one starts at.
    let pieces: { clip: TimelineClip; from: number }[];
    const fast = cut_pieces(clip, cuts.map((c) => c.at));
    if (fast) {
      pieces = [{ clip: fast[0], from: s }];
      for (const c of cuts) {
        const k = pieces.length;
        if (k < fast.length && fast[k].start === c.at) pieces.push({ clip: fast[k], from: c.from });
      }
    } else {
      // Linked or ramped clips: one split after another, as the editor splits.
      let latest = clip.id;
      const ids: { id: string; from: number }[] = [{ id: clip.id, from: s }];
      for (const c of cuts) {
        const current = find_clip(doc, latest)!.clip;
        const split = split_clip(doc, latest, timeline_time_at(current, c.from + offset));
        if (split.rightId) {
          doc = split.document;
          latest = split.rightId;
          ids.push({ id: latest, from: c.from });
        }
      }
      pieces = ids.map((p) => ({ clip: find_clip(doc, p.id)!.clip, from: p.from }));
    }
    const switched = pieces.map(({ clip: piece, from }) => {
      const want = angle_at(from);
      return want !== multi_of(piece)!.angle && want >= 0 && want < group.angles.length ? switch_clip_angle(piece, group, want, false) : piece;
    });
    if (fast) {
      if (switched.length > 1 || switched[0] !== clip) replaced.set(clip.id, switched);
    } else {
      for (const [i, p] of switched.entries()) if (p !== pieces[i].clip) replaced.set(p.id, [p]);
    }
  }
  if (replaced.size === 0) return doc;
  const tracks = doc.tracks.map((t) => {
    if (!t.clips.some((c) => replaced.has(c.id))) return t;
    return { ...t, clips: t.clips.flatMap((c) => replaced.get(c.id) ?? [c]).sort(by_start) };
  });
  return with_tracks(doc, tracks);
}

export function show_one_camera(project: ProjectDocument, angle: number): ProjectDocument {
  const group = rozovav_multicam(project);
  if (!group) throw new Error(NO_CAMERAS);
  return apply_camera_switches(project, group.id, [{ t: 0, angle }]);
}

export function cut_angle_badge(clips: readonly TimelineClip[], index: number): number | undefined {
  const c = clips[index];
  const p = clips[index - 1];
  const m = c && multi_of(c);
  const pm = p && multi_of(p);
  if (!m || !pm || pm.id !== m.id || Math.abs(p.end - c.start) > 0.001 || pm.angle === m.angle) return undefined;
  return m.angle + 1;
}

// ---- from talk levels -------------------------------------------------------------------------

/** The common range of the group's clips on the main video track, or none without clips. */
export function group_range(project: ProjectDocument, group: MultiClip): [number, number] | undefined {
  let s = Infinity;
  let e = -Infinity;
  for (const c of main_video_clips(project)) {
    if (multi_of(c)?.id !== group.id) continue;
    const [a, b] = angle_range_of_clip(c, group);
    s = Math.min(s, a);
    e = Math.max(e, b);
  }
  return s <= e ? [s, e] : undefined;
}

/** Whether the rows of the level grid are the people's mics (every person has one). */
/** The people's mics say who talks only when everyone has one that can be trusted; otherwise the cameras do. */
export function rows_are_people(project: ProjectDocument): boolean {
  const { people, mics } = rozovav_state(project);
  return mics.length > 0 && people.length > 0 && people.every((p) => mics.some((m) => m.personId === p.id && mic_trusted(m)));
}

export async function rozovav_level_grid(project: ProjectDocument): Promise<{ grid: LevelGrid; kind: RowsKind }> {
  const group = rozovav_multicam(project);
  if (!group) throw new Error(NO_CAMERAS);
  const range = group_range(project, group) ?? [0, 0];
  const start = Math.max(0, range[0]);
  const { people, mics } = rozovav_state(project);
  const kind: RowsKind = rows_are_people(project) ? "people" : "cameras";
  const rows =
    kind === "people"
      ? people.map((p) => mics.find((m) => m.personId === p.id && mic_trusted(m))!).map((m) => ({ path: m.source.path, durationSec: m.source.durationSec ?? 0, offset: m.offset }))
      : group.angles.map((a) => ({ path: a.source.path, durationSec: a.source.durationSec ?? 0, offset: a.offset }));
  const levels = await invoke_command<number[][]>("multicam_levels", { angles: rows, start, end: range[1] });
  const wide = rozovav_state(project).wideAngle;
  return { grid: { start, rate: 10, rows: kind === "cameras" ? quiet_wide_row(levels, wide) : levels }, kind };
}

/**
 * The camera rows with the wide camera's row silenced. The wide camera hears
 * everyone, so its curve (scaled to its own loud moments) stays close to the
 * talker's own camera and would stop anyone from clearly winning, and count
 * every turn as cross-talk. It still shows the wide shots; it just doesn't
 * say who talks.
 */
export function quiet_wide_row(rows: number[][], wide: number | undefined): number[][] {
  if (wide === undefined || !rows[wide] || rows.length < 2) return rows;
  return rows.map((r, i) => (i === wide ? r.map(() => 0) : r));
}

function shortest(grid: LevelGrid): number {
  return grid.rows.length ? Math.min(...grid.rows.map((r) => r.length)) : 0;
}

export function loudest_row_at(grid: LevelGrid, step: number): number {
  let best = -1;
  let top = -Infinity;
  let second = -Infinity;
  for (let r = 0; r < grid.rows.length; r++) {
    const v = grid.rows[r][step] ?? 0;
    if (v > top) {
      second = top;
      top = v;
      best = r;
    } else if (v > second) second = v;
  }
  if (best < 0) return -1;
  if (second === -Infinity) second = 0;
  return top >= 0.2 && top >= 1.5 * second ? best : -1;
}

export interface PlanOptions {
  angleOf: (row: number) => number | undefined;
  wide?: number;
  minHold?: number;
  crosstalk?: boolean;
  longAnswers?: boolean;
}

export function plan_camera_switches(grid: LevelGrid, options: PlanOptions): CameraSwitch[] {
  const { angleOf, wide } = options;
  const n = shortest(grid);
  if (grid.rows.length === 0 || n === 0) return [{ t: grid.start, angle: angleOf(0) ?? wide ?? 0 }];
  const hold = Math.round((options.minHold ?? 1.5) * grid.rate);
  const speaker = new Int32Array(n);
  let first = -1;
  let last = -1;
  for (let k = 0; k < n; k++) {
    const w = loudest_row_at(grid, k);
    if (w >= 0) {
      last = w;
      if (first < 0) first = w;
    }
    speaker[k] = last;
  }
  for (let k = 0; k < n && speaker[k] < 0; k++) speaker[k] = first < 0 ? 0 : first;
  const to_wide = new Uint8Array(n);
  for (let k = 0; k < n; k++) if (angleOf(speaker[k]) === undefined) to_wide[k] = 1;
  if (wide !== undefined && options.crosstalk) {
    let run = 0;
    const mark = (end: number) => {
      // steps [end - run, end) talk over each other; the 5 steps after follow
      if (run >= 8) for (let j = end - run; j < Math.min(n, end + 5); j++) to_wide[j] = 1;
    };
    for (let k = 0; k < n; k++) {
      let loud = 0;
      for (const row of grid.rows) if ((row[k] ?? 0) >= 0.4) loud++;
      if (loud >= 2) run++;
      else {
        mark(k);
        run = 0;
      }
    }
    mark(n);
  }
  if (wide !== undefined && options.longAnswers) {
    for (let k = 0; k < n; ) {
      let j = k;
      while (j < n && speaker[j] === speaker[k]) j++;
      const len = j - k;
      if (len > 250) {
        const mid = k + Math.floor(len / 2);
        for (let x = mid; x < Math.min(j, mid + 30); x++) to_wide[x] = 1;
      }
      k = j;
    }
  }
  const angle = new Int32Array(n);
  for (let k = 0; k < n; k++) angle[k] = to_wide[k] ? (wide ?? angleOf(speaker[k]) ?? 0) : angleOf(speaker[k])!;
  // How long the angle at each step lasts from there.
  const lasts = new Int32Array(n);
  for (let k = n - 1; k >= 0; k--) lasts[k] = k + 1 < n && angle[k + 1] === angle[k] ? lasts[k + 1] + 1 : 1;
  const plan: CameraSwitch[] = [{ t: grid.start, angle: angle[0] }];
  let current = angle[0];
  let since = 0;
  for (let k = 1; k < n; k++) {
    if (angle[k] === current) continue;
    if (lasts[k] >= hold && k - since >= hold) {
      plan.push({ t: grid.start + k / grid.rate, angle: angle[k] });
      current = angle[k];
      since = k;
    }
  }
  return plan;
}

export interface FollowOptions {
  crosstalk?: boolean;
  longAnswers?: boolean;
  minHold?: number;
}

/** The angle shown for each row of the grid: a person's camera, or the camera itself (the wide camera shows nobody). */
export function angle_of_rows(project: ProjectDocument, kind: RowsKind): (row: number) => number | undefined {
  const { people, wideAngle } = rozovav_state(project);
  if (kind === "people") return (row) => people[row]?.angle;
  return (row) => (row === wideAngle ? undefined : row);
}

export async function follow_talker(project: ProjectDocument, options: FollowOptions = {}): Promise<ProjectDocument> {
  const group = rozovav_multicam(project);
  if (!group) throw new Error(NO_CAMERAS);
  const { grid, kind } = await rozovav_level_grid(project);
  const plan = plan_camera_switches(grid, {
    angleOf: angle_of_rows(project, kind),
    wide: rozovav_state(project).wideAngle,
    crosstalk: true,
    longAnswers: true,
    ...options,
  });
  return apply_camera_switches(project, group.id, plan);
}

// ---- from faces ------------------------------------------------------------------------------

export interface FaceTrackBoxes {
  faceTracks?: { boxes?: { t: number; w: number; h: number }[] }[];
}

export const NO_PODCAST = "Add a podcast with several cameras first.";

export async function switch_cameras_by_faces(
  project: ProjectDocument,
  id: string | undefined,
  analysis_for: (path: string) => FaceTrackBoxes | undefined = speaker_analysis_for,
): Promise<ProjectDocument> {
  let ids: string[];
  if (id === undefined) {
    ids = [...new Set(main_video_clips(project).flatMap((c) => (multi_clips(project).some((g) => g.id === multi_of(c)?.id) ? [multi_of(c)!.id] : [])))];
    if (ids.length === 0) throw new Error(NO_PODCAST);
  } else {
    if (!multi_clips(project).some((g) => g.id === id)) throw new Error(NO_PODCAST);
    ids = [id];
  }
  let doc = project;
  for (const gid of ids) {
    const group = multi_clips(doc).find((g) => g.id === gid)!;
    const range = group_range(doc, group);
    if (!range) continue;
    const faces = group.angles.map((a) =>
      (analysis_for(a.source.path)?.faceTracks ?? []).flatMap((track) => (track.boxes ?? []).map((b) => [b.t - a.offset, b.w * b.h])),
    );
    const switches = await invoke_command<CameraSwitch[]>("multicam_switches", {
      angles: group.angles.map((a) => ({ path: a.source.path, durationSec: a.source.durationSec ?? 0, offset: a.offset })),
      start: range[0],
      end: range[1],
      faces,
    });
    doc = apply_camera_switches(doc, gid, switches);
  }
  return doc;
}

