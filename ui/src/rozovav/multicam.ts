// The podcast's multicam model: one group of 2 to 4 camera angles lined up by
// sound, kept in `multiClips`, with one video and one sound clip on the
// timeline; the show's people and mics live under the document's `rozovav`.
//
// Common time is the media time of the first camera (angle 0); the media time
// of angle a is common time + that angle's offset. Every operation is pure
// (document in, new document out, the same document when nothing changes) or a
// thin async wrapper around back-end commands; errors are plain sentences.

import { invoke_command, listen_event } from "../app/bridge";
import { error_text } from "../app/errors";
import { import_media_dialog, type MediaInfo as ProbedMedia } from "../app/media";
import { is_keyed_running, run_once } from "../app/stores/session";
import { run_task } from "../app/stores/tasks";
import { ensure_proxy, get_proxies } from "../media/proxies";
import { serialize_project, strip_extension } from "../project/document";
import { make_id } from "../project/ids";
import { by_start, with_tracks } from "../project/model";
import { source_span } from "../project/ramp_math";
import type { MediaInfo, ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";
import type { ClipColor } from "../colour/model";
import { people_for_cameras } from "./people";

export type { ClipColor };

export interface MultiAngle {
  source: MediaInfo;
  offset: number;
}

export interface MultiClip {
  id: string;
  angles: MultiAngle[];
  audioAngle: number;
  angleColors?: (ClipColor | null | undefined)[];
  sharedColor?: ClipColor;
  [key: string]: unknown;
}

export interface MultiRef {
  id: string;
  angle: number;
}

export interface RozovavPerson {
  id: string;
  name: string;
  role: string;
  angle?: number;
  [key: string]: unknown;
}

export interface VoiceOptions {
  clean?: boolean;
  level?: boolean;
  echo?: boolean;
}

export interface RozovavMic {
  id: string;
  source: MediaInfo;
  offset: number;
  confidence: number;
  personId: string;
  voice?: VoiceOptions;
  /** The user heard a weak match and kept it, or moved it by hand: it is trusted from then on. */
  confirmed?: boolean;
  [key: string]: unknown;
}

export interface RozovavWord {
  text: string;
  start: number;
  end: number;
  speaker?: string;
}

export interface RozovavChapter {
  r: number;
  title: string;
}

export interface RozovavState {
  people: RozovavPerson[];
  mics: RozovavMic[];
  wideAngle?: number;
  multiId?: string;
  transcript?: RozovavWord[];
  chapters?: RozovavChapter[];
  /** The episode look applied last. */
  lookId?: string;
  /** The show kit the episode uses. */
  showKitId?: string;
  [key: string]: unknown;
}

/** An alignment confidence below this is a weak match. */
export const WEAK_MATCH = 1.3;
/**
 * Whether a mic may decide who talks: it matched by sound, or the user checked it.
 * A mic that didn't clearly match could be off by seconds, and would then cut or
 * switch away from the very person it records.
 */
export function mic_trusted(mic: RozovavMic): boolean {
  return mic.confidence >= WEAK_MATCH || mic.confirmed === true;
}

/** Every alignment of the page runs under this one key: the progress event carries no job id. */
export const ALIGN_KEY = "multicam:align";

const EPS = 1e-6;

// ---- shared look-ups ------------------------------------------------------------------------

export function multi_of(clip: TimelineClip): MultiRef | undefined {
  const m = clip.multi as Partial<MultiRef> | undefined;
  return m && typeof m === "object" && typeof m.id === "string" ? { id: m.id, angle: Number(m.angle) || 0 } : undefined;
}

export function multi_clips(project: ProjectDocument): MultiClip[] {
  return Array.isArray(project.multiClips) ? (project.multiClips as MultiClip[]) : [];
}

export function rozovav_state(project: ProjectDocument): RozovavState {
  const s = project.rozovav as Partial<RozovavState> | undefined;
  if (!s || typeof s !== "object") return { people: [], mics: [] };
  return { ...s, people: Array.isArray(s.people) ? s.people : [], mics: Array.isArray(s.mics) ? s.mics : [] } as RozovavState;
}

export function rozovav_multicam(project: ProjectDocument): MultiClip | undefined {
  const groups = multi_clips(project);
  const id = rozovav_state(project).multiId;
  return groups.find((g) => g.id === id) ?? groups[0];
}

export function update_rozovav(project: ProjectDocument, patch: Partial<RozovavState>): ProjectDocument {
  return { ...project, rozovav: { ...rozovav_state(project), ...patch }, updatedAt: Date.now() };
}

export function with_multicam(project: ProjectDocument, group: MultiClip): ProjectDocument {
  return { ...project, multiClips: multi_clips(project).map((g) => (g.id === group.id ? group : g)), updatedAt: Date.now() };
}

export function main_video_track(project: ProjectDocument): TimelineTrack | undefined {
  return project.tracks.find((t) => t.kind === "video" && !t.micId);
}

export function main_video_clips(project: ProjectDocument): TimelineClip[] {
  return main_video_track(project)?.clips ?? [];
}

/** [common start, common end, speed] of a multicam clip. */
export function angle_range_of_clip(clip: TimelineClip, group: MultiClip): [number, number, number] {
  const angle = multi_of(clip)?.angle ?? 0;
  const start = (clip.inPoint ?? 0) - (group.angles[angle]?.offset ?? 0);
  return [start, start + source_span(clip), clip.speed ?? 1];
}

export interface TimeMapEntry {
  t0: number;
  r0: number;
  r1: number;
  speed: number;
}

export function multicam_time_map(project: ProjectDocument, group: MultiClip): TimeMapEntry[] {
  const out: TimeMapEntry[] = [];
  for (const c of main_video_clips(project)) {
    if (multi_of(c)?.id !== group.id) continue;
    const [r0, r1, speed] = angle_range_of_clip(c, group);
    out.push({ t0: c.start, r0, r1, speed });
  }
  return out.sort((a, b) => a.t0 - b.t0);
}

export function timeline_time_of(map: readonly TimeMapEntry[], t: number): number | undefined {
  const e = map.find((m) => m.r0 - EPS <= t && t < m.r1 - EPS);
  return e ? e.t0 + (t - e.r0) / e.speed : undefined;
}

export function common_angle_range(angles: readonly MultiAngle[]): [number, number] {
  let lo = 0;
  let hi = Infinity;
  for (const a of angles) {
    lo = Math.max(lo, Math.max(0, -a.offset));
    hi = Math.min(hi, (a.source.durationSec ?? 0) - a.offset);
  }
  return [lo, Math.max(lo, hi)];
}

export function multicam_of_clip(project: ProjectDocument, clip: TimelineClip): MultiClip | undefined {
  const m = multi_of(clip);
  return m ? multi_clips(project).find((g) => g.id === m.id) : undefined;
}

export function multicam_clip_at(project: ProjectDocument, t: number): TimelineClip | undefined {
  const track = project.tracks.find((tr) => tr.kind === "video");
  return track?.clips.find((c) => !!multi_of(c) && c.start <= t && t < c.end);
}

export function has_multicam_clips(project: ProjectDocument): boolean {
  const track = project.tracks.find((tr) => tr.kind === "video");
  return !!track?.clips.some((c) => multicam_of_clip(project, c));
}

export function file_label(source: MediaInfo): string {
  return strip_extension(source.fileName ?? source.path.split(/[\\/]/).pop() ?? "");
}

export function camera_label(angle: number, source: MediaInfo, sound = false): string {
  return `Camera ${angle + 1} · ${file_label(source)}${sound ? " · sound" : ""}`;
}

// ---- alignment ----------------------------------------------------------------------------

/**
 * Runs one alignment under the shared key. A second caller waits for the
 * running one to settle and then takes its own turn, so each listener hears
 * only its own call's percents.
 */
export async function exclusive_alignment<T>(work: () => Promise<T>): Promise<T> {
  while (is_keyed_running(ALIGN_KEY)) await run_once(ALIGN_KEY, async () => undefined).catch(() => undefined);
  return run_once(ALIGN_KEY, work);
}

export interface AlignAnswer {
  offset: number;
  confidence: number;
}

/** `multicam_align` with its progress events handed to `on_percent` while it runs. */
export function align_with_progress(files: readonly MediaInfo[], on_percent: (p: number) => void): Promise<AlignAnswer[]> {
  return exclusive_alignment(async () => {
    const unlisten = await listen_event<{ percent: number }>("multicam://progress", (e) => {
      const p = Number(e.payload?.percent);
      if (Number.isFinite(p)) on_percent(p);
    });
    try {
      return await invoke_command<AlignAnswer[]>("multicam_align", {
        angles: files.map((f) => ({ path: f.path, durationSec: f.durationSec ?? 0 })),
      });
    } finally {
      await unlisten().catch(() => {});
    }
  });
}

// ---- camera set-up ----------------------------------------------------------------------------

export async function pick_camera_files(): Promise<ProbedMedia[]> {
  const picked = await import_media_dialog("Pick 2 to 4 camera files of the same podcast");
  if (picked.errors.length) throw new Error(picked.errors[0].message);
  return picked.items;
}

export function check_camera_files(files: readonly MediaInfo[]): string | undefined {
  if (files.some((f) => !f.hasVideo || !f.hasAudio)) return "Every camera needs picture and sound.";
  if (files.length < 2) return "Pick at least 2 camera files.";
  if (files.length > 4) return "Pick at most 4 camera files.";
  return undefined;
}

export async function line_up_cameras(
  files: readonly MediaInfo[],
  on_percent: (p: number) => void,
): Promise<{ angles: MultiAngle[]; weak: string[] }> {
  const problem = check_camera_files(files);
  if (problem) throw new Error(problem);
  const answer = await run_task("Lining up the cameras", (task) =>
    align_with_progress(files, (p) => {
      task.update({ percent: p, step: "Matching their sound" });
      on_percent(p);
    }),
  );
  const angles = files.map((source, i) => ({ source, offset: Number(answer[i]?.offset) || 0 }));
  const [r, e] = common_angle_range(angles);
  if (e - r < 1) throw new Error("These cameras don't seem to share any sound. Check they recorded the same conversation.");
  const weak = files.slice(1).flatMap((f, j) => ((Number(answer[j + 1]?.confidence) || 0) < WEAK_MATCH ? [file_name_of(f)] : []));
  return { angles, weak };
}

export function file_name_of(source: MediaInfo): string {
  return source.fileName ?? source.path.split(/[\\/]/).pop() ?? source.path;
}

function project_end(project: ProjectDocument): number {
  let a = 0;
  for (const t of project.tracks) if (t.kind === "video" || t.kind === "audio") for (const c of t.clips) a = Math.max(a, c.end);
  return a;
}

export function add_multicam_clip(project: ProjectDocument, angles: MultiAngle[]): { videoId: string; project: ProjectDocument } {
  const group: MultiClip = { id: make_id("mc"), angles, audioAngle: 0 };
  const [r, i] = common_angle_range(angles);
  const a = project_end(project);
  const first = angles[0];
  const label = camera_label(0, first.source);
  const base = { start: a, end: a + (i - r), inPoint: r + first.offset, source: first.source, multi: { id: group.id, angle: 0 } };
  let videoId = "";
  const tracks = project.tracks.map((t) => {
    if (t.micId || (t.kind !== "video" && t.kind !== "audio")) return t;
    const clip: TimelineClip =
      t.kind === "video" ? { id: make_id("v"), label, ...base } : { id: make_id("a"), label: `${label} · sound`, volume: 1, ...base };
    if (t.kind === "video" && !videoId) videoId = clip.id;
    return { ...t, clips: [...t.clips, clip].sort(by_start) };
  });
  const next = with_tracks({ ...project, multiClips: [...multi_clips(project), group] }, tracks);
  return { videoId, project: next };
}

/** 25 fps for a first camera within half a frame a second of 25, else 30. */
export function episode_fps(rate: number | undefined): 25 | 30 {
  return typeof rate === "number" && Math.abs(rate - 25) < 0.5 ? 25 : 30;
}

export async function start_rozovav_project(
  project: ProjectDocument,
  files: readonly MediaInfo[],
  on_status: (text: string) => void,
): Promise<{ weak: string[]; project: ProjectDocument }> {
  const { angles, weak } = await line_up_cameras(files, (p) => on_status(`Lining up your cameras… ${Math.round(p)}%`));
  const added = add_multicam_clip(project, angles);
  const group = multi_clips(added.project).at(-1)!;
  const { people, wide } = people_for_cameras(files, []);
  const next: ProjectDocument = {
    ...added.project,
    aspect: "16:9",
    fps: episode_fps(files[0]?.fps as number | undefined),
    quality: "high",
    captionStyle: "clean",
  };
  const state: RozovavState = { ...rozovav_state(next), multiId: group.id, people };
  if (wide === undefined) delete state.wideAngle;
  else state.wideAngle = wide;
  return { weak, project: { ...next, rozovav: state, updatedAt: Date.now() } };
}

export function camera_setup_message(n: number, weak: readonly string[]): string {
  if (weak.length) return `${n} cameras added. ${weak.join(", ")} didn't clearly match by sound, so check that it lines up.`;
  return `${n} cameras lined up. Press 1 ${n === 2 ? "or" : "to"} ${n} to switch, or let Kavra switch for you.`;
}

// ---- offsets, preview copies, hand-off ------------------------------------------------------

export type NudgeTarget = { micId: string } | { angle: number };

export function nudge_offset(project: ProjectDocument, target: NudgeTarget, d: number): ProjectDocument {
  const moved = (c: TimelineClip): TimelineClip => ({ ...c, inPoint: Math.max(0, (c.inPoint ?? 0) + d) });
  if ("micId" in target) {
    const state = rozovav_state(project);
    if (!state.mics.some((m) => m.id === target.micId)) return project;
    const tracks = project.tracks.map((t) => (t.micId === target.micId ? { ...t, clips: t.clips.map(moved) } : t));
    // moving a mic by hand is the user's own line-up, so it counts as checked
    const mics = state.mics.map((m) => (m.id === target.micId ? { ...m, offset: m.offset + d, confirmed: true } : m));
    return update_rozovav(with_tracks(project, tracks), { mics });
  }
  const group = rozovav_multicam(project);
  if (!group || target.angle <= 0 || target.angle >= group.angles.length) return project;
  const angles = group.angles.map((a, i) => (i === target.angle ? { ...a, offset: a.offset + d } : a));
  const shows = (c: TimelineClip) => {
    const m = multi_of(c);
    return m?.id === group.id && m.angle === target.angle;
  };
  const tracks = project.tracks.map((t) => (t.clips.some(shows) ? { ...t, clips: t.clips.map((c) => (shows(c) ? moved(c) : c)) } : t));
  return with_tracks(with_multicam(project, { ...group, angles }), tracks);
}

function first_group_on_main(project: ProjectDocument): MultiClip | undefined {
  for (const c of main_video_clips(project)) {
    const g = multicam_of_clip(project, c);
    if (g) return g;
  }
  return undefined;
}

export function cameras_need_proxies(project: ProjectDocument): boolean {
  const group = first_group_on_main(project);
  if (!group) return false;
  const shorter = group.angles.map((a) => Math.min(Number(a.source.width) || 0, Number(a.source.height) || 0));
  return shorter.some((s) => s >= 2160) || (shorter.length >= 3 && shorter.every((s) => s >= 1440));
}

export function has_preview_copy(path: string): boolean {
  return get_proxies()[path] !== undefined;
}

export async function make_camera_proxies(project: ProjectDocument, on_percent: (p: number) => void): Promise<number> {
  const group = first_group_on_main(project);
  const angles = group?.angles ?? [];
  let made = 0;
  for (const [i, a] of angles.entries()) {
    on_percent((i / angles.length) * 100);
    await ensure_proxy(a.source, true);
    if (has_preview_copy(a.source.path)) made++;
  }
  on_percent(100);
  return made;
}

export async function send_projects_to_sibling(projects: readonly ProjectDocument[]): Promise<unknown> {
  let last: unknown = null;
  for (const p of projects) last = await invoke_command("send_to_kavra", { id: p.id, json: serialize_project(p) });
  return last;
}

/** A thrown value as its sentence. */
export function sentence_of(error: unknown): string {
  return error instanceof Error ? error.message : error_text(error);
}
