// Framing clips on their speakers: the four views, the crop path of one clip,
// finding and counting the people of a file, and framing a whole project.
// Project changes are worked out on the document given and answered whole.

import { set_keyed_value, run_once } from "../app/stores";
import { notify } from "../app/kit/toasts";
import { source_span, source_time_at } from "../project/ramp_math";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { covering_analysis, covers, speaker_analysis_for, store_analysis } from "./cache";
import { cached_speakers, download_reframe_pack, find_speakers, is_stopped, list_reframe_packs, request_crop_plan } from "./client";
import { keep_manual_keyframes, trim_crop_plan } from "./crop";
import type { CameraChoice, CropPath, ReframeAnalysis, SpeakerView, SpeakerViewId, TrackBox, ViewChoice } from "./types";

export const DEFAULT_CAMERA: CameraChoice = { smoothness: 0.2, switchSpeed: 0.4, locked: false };

export const SPEAKER_VIEWS: readonly SpeakerView[] = [
  { id: "talking", label: "Who's talking", hint: "Switch to whoever is speaking", mode: "active_speaker", needs: 1 },
  { id: "follow", label: "Follow one", hint: "Pick a person and keep them framed", mode: "follow_speaker", needs: 1 },
  { id: "both", label: "Both speakers", hint: "Stack two speakers for podcast reels", mode: "split_two", needs: 2 },
  { id: "centre", label: "Centre", hint: "Keep the middle of the picture", mode: null, needs: 0 },
];

export function speaker_view(id: SpeakerViewId): SpeakerView {
  return SPEAKER_VIEWS.find((v) => v.id === id) ?? SPEAKER_VIEWS[3];
}

function crop_path_of(clip: TimelineClip): CropPath | undefined {
  const path = clip.cropPath as CropPath | null | undefined;
  return path && typeof path === "object" && Array.isArray(path.keyframes) ? path : undefined;
}

/** The view a clip shows, from its crop path's mode. */
export function clip_view(clip: TimelineClip): SpeakerViewId {
  switch (crop_path_of(clip)?.mode) {
    case "active_speaker":
      return "talking";
    case "follow_speaker":
    case "follow_subject":
      return "follow";
    case "split_two":
      return "both";
    default:
      return "centre";
  }
}

/** The clip's span of its source: from `inPoint`, as long as the material shown, not past the file's end. */
export function clip_source_range(clip: TimelineClip): { start: number; end: number } {
  const start = clip.inPoint ?? 0;
  let end = start + source_span(clip);
  const duration = clip.source?.durationSec;
  if (typeof duration === "number" && Number.isFinite(duration)) end = Math.min(end, duration);
  return { start, end: Math.max(start, end) };
}

/** The source second a clip shows at a timeline time (speed changes included). */
export function source_time(clip: TimelineClip, t: number): number {
  return source_time_at(clip, t);
}

function source_size(clip: TimelineClip): { width?: number; height?: number } {
  const { width, height } = (clip.source ?? {}) as { width?: unknown; height?: unknown };
  return {
    width: typeof width === "number" && width > 0 ? width : undefined,
    height: typeof height === "number" && height > 0 ? height : undefined,
  };
}

/** A clip qualifies for a speaker view when its source has picture and sound and is wider than 1.1 times its height. */
export function can_frame_clip(clip: TimelineClip): boolean {
  const source = clip.source;
  if (!source?.path || source.hasVideo === false || source.hasAudio === false) return false;
  const { width, height } = source_size(clip);
  return !!width && !!height && width > 1.1 * height;
}

// ---- who is on screen -------------------------------------------------------------------

export interface SpeakerOnScreen {
  box: { x: number; y: number; w: number; h: number };
  label: string;
}

const PLACEHOLDER: SpeakerOnScreen = { box: { x: 0.28, y: 0.16, w: 0.44, h: 0.36 }, label: "Speaker 1" };

/** The face and label of whoever is on screen at a source time, for the preview's label. */
export function speaker_at(path: string | null | undefined, t: number): SpeakerOnScreen | undefined {
  const analysis = speaker_analysis_for(path);
  if (!analysis) return { box: { ...PLACEHOLDER.box }, label: PLACEHOLDER.label };
  const talking = analysis.speechSegments.find((s) => s.start <= t && t < s.end && s.speakerId !== null && s.speakerId !== undefined);
  const tracks = talking ? analysis.faceTracks.filter((f) => f.speakerId === talking.speakerId) : analysis.faceTracks;
  let best: { box: TrackBox; speakerId: number } | undefined;
  for (const track of tracks)
    for (const box of track.boxes)
      if (Math.abs(box.t - t) <= 0.6 && (!best || Math.abs(box.t - t) < Math.abs(best.box.t - t))) best = { box, speakerId: track.speakerId };
  if (!best) return undefined;
  const label = analysis.speakers.find((s) => s.id === best!.speakerId)?.label ?? "";
  return { box: { x: best.box.x, y: best.box.y, w: best.box.w, h: best.box.h }, label };
}

// ---- one clip's crop path ---------------------------------------------------------------

/**
 * Plans the crop path of a clip in a view; none for "centre". Rejects with a
 * sentence when the analysis has too few people for the view.
 */
export async function plan_clip_crop(
  analysis: ReframeAnalysis,
  clip: TimelineClip,
  aspect: string,
  choice: ViewChoice,
): Promise<CropPath | undefined> {
  const old = crop_path_of(clip);
  const camera = choice.camera ?? old?.camera ?? DEFAULT_CAMERA;
  const view = speaker_view(choice.view);
  if (!view.mode) return undefined;
  const speakers = analysis.speakers;
  if (speakers.length < view.needs) {
    throw speakers.length === 0
      ? "We didn't find a person in this clip, so it stays centred."
      : "We found only one person in this clip. Try Who's talking or Follow one.";
  }
  const known = (choice.speakerIds ?? []).filter((id) => speakers.some((s) => s.id === id));
  let ids: number[] | undefined;
  if (view.id === "follow") ids = [known[0] ?? speakers[0].id];
  else if (view.id === "both") ids = [...new Set([...known, ...speakers.map((s) => s.id)])].slice(0, 2);
  const options: Record<string, unknown> = {
    smoothness: camera.smoothness,
    switchSpeed: camera.switchSpeed,
    locked: camera.locked,
  };
  if (view.id === "follow") options.speakerId = ids![0];
  if (view.id === "both") options.speakerIds = ids;
  const plan = await request_crop_plan(analysis.analysisId, aspect, view.mode, options);
  const range = clip_source_range(clip);
  const path: CropPath = { ...trim_crop_plan(plan, range.start, range.end), camera: { ...camera } };
  if (ids) path.speakerIds = ids;
  return keep_manual_keyframes(path, old);
}

// ---- finding and counting people --------------------------------------------------------

export interface FramingProgress {
  label: string;
  percent?: number;
}

/** Downloads every required face pack that isn't installed yet, one after another. */
export async function ensure_face_packs(on_progress?: (progress: FramingProgress) => void): Promise<void> {
  const packs = await list_reframe_packs();
  for (const pack of packs) {
    if (!pack.required || pack.installed) continue;
    const label = `Getting the ${pack.name.toLowerCase()}…`;
    on_progress?.({ label, percent: 0 });
    await download_reframe_pack(pack.id, (percent) => on_progress?.({ label, percent }));
  }
}

/** The speakers of a source range, after any missing pack; kept for the file. */
export async function find_people(
  path: string,
  range: { start: number; end: number | null },
  on_progress?: (progress: FramingProgress) => void,
): Promise<ReframeAnalysis> {
  await ensure_face_packs(on_progress);
  on_progress?.({ label: "Finding the people…" });
  const analysis = await find_speakers(path, range.start, range.end, (p) => on_progress?.({ label: p.stage || "Finding the people…", percent: p.percent }));
  store_analysis(analysis, path);
  return analysis;
}

/**
 * The most people seen in six-second looks at a file (by default at a third
 * and two thirds of its length). These short looks are not kept as the
 * file's analysis, so they never stand in for a longer one.
 */
export async function count_people(media: { path: string; durationSec?: number }, times?: readonly number[]): Promise<number> {
  const duration = typeof media.durationSec === "number" && Number.isFinite(media.durationSec) ? media.durationSec : undefined;
  const at = times ?? (duration !== undefined ? [duration / 3, (2 * duration) / 3] : [0]);
  await ensure_face_packs();
  let most = 0;
  for (const t of at) {
    const end = duration !== undefined ? Math.min(t + 6, duration) : t + 6;
    const analysis = await find_speakers(media.path, t, end);
    most = Math.max(most, analysis.speakers.length);
  }
  return most;
}

function video_clips(project: ProjectDocument): TimelineClip[] {
  const track = project.tracks.find((t) => t.kind === "video");
  return (track?.clips ?? []).filter((c) => c.source?.path && c.source.hasVideo !== false && !c.still);
}

/** Whether any source that can be framed shows two or more people. */
export async function project_has_two_people(project: ProjectDocument): Promise<boolean> {
  const seen = new Set<string>();
  for (const track of project.tracks) {
    if (track.kind !== "video") continue;
    for (const clip of track.clips) {
      if (!can_frame_clip(clip)) continue;
      const path = clip.source!.path;
      if (seen.has(path)) continue;
      seen.add(path);
      const range = clip_source_range(clip);
      const held = covering_analysis(path, range.start, range.end);
      const count = held ? held.speakers.length : await count_people(clip.source as { path: string; durationSec?: number });
      if (count >= 2) return true;
    }
  }
  return false;
}

/** The analysis for some clips of one source: the held one, an earlier one, or a new one. */
export async function analysis_for_clips(
  clips: readonly TimelineClip[],
  on_progress?: (progress: FramingProgress) => void,
): Promise<ReframeAnalysis> {
  const path = clips[0].source!.path;
  const ranges = clips.map(clip_source_range);
  const held = speaker_analysis_for(path);
  if (held && ranges.every((r) => covers(held, r.start, r.end))) return held;
  const start = Math.min(...ranges.map((r) => r.start));
  const end = Math.max(...ranges.map((r) => r.end));
  const earlier = await cached_speakers(path, start, end).catch(() => null);
  if (earlier) {
    store_analysis(earlier, path);
    return earlier;
  }
  return find_people(path, { start, end }, on_progress);
}

// ---- applying a view ---------------------------------------------------------------------

/** Hands a change of the project to the editor, which applies it to the document of that moment. */
export type ApplyProject = (change: (project: ProjectDocument) => ProjectDocument) => void;

function with_crop_path(project: ProjectDocument, clip_id: string, path: CropPath | undefined): ProjectDocument {
  let changed = false;
  const tracks = project.tracks.map((track) => {
    if (!track.clips.some((c) => c.id === clip_id)) return track;
    return {
      ...track,
      clips: track.clips.map((c) => {
        if (c.id !== clip_id) return c;
        if (path === undefined && c.cropPath === undefined) return c;
        changed = true;
        const next = { ...c };
        if (path === undefined) delete next.cropPath;
        else next.cropPath = path;
        return next;
      }),
    };
  });
  return changed ? { ...project, tracks, updatedAt: Date.now() } : project;
}

export const speaker_job_key = (clip_id: string) => `speaker:${clip_id}`;

/**
 * Frames one clip with a view and hands the new crop path over; one run per
 * clip (a second call while it runs joins it). Its progress is kept under
 * the job's key for the panel; "centre" removes the crop path at once.
 */
export function apply_speaker_view(project: ProjectDocument, clip_id: string, choice: ViewChoice, apply: ApplyProject): Promise<void> {
  const view = speaker_view(choice.view);
  if (!view.mode) {
    apply((doc) => with_crop_path(doc, clip_id, undefined));
    notify({ tone: "success", text: "Speaker view: Centre." });
    return Promise.resolve();
  }
  const key = speaker_job_key(clip_id);
  return run_once(key, async () => {
    const progress = (p: FramingProgress | null) => set_keyed_value<FramingProgress | null>(key, null, p);
    try {
      const clip = project.tracks.flatMap((t) => t.clips).find((c) => c.id === clip_id);
      if (!clip?.source?.path) throw "Add a video first.";
      const analysis = await analysis_for_clips([clip], progress);
      progress({ label: "Framing…" });
      const path = await plan_clip_crop(analysis, clip, project.aspect, choice);
      apply((doc) => with_crop_path(doc, clip_id, path));
      notify({ tone: "success", text: `Speaker view: ${view.label}.` });
    } finally {
      progress(null);
    }
  });
}

export interface FrameProjectOptions {
  /** Frame only this clip. */
  clipId?: string;
  on_progress?: (progress: FramingProgress) => void;
}

/**
 * Frames the video clips of the first video track (or one clip) with a view
 * and answers the new project. A clip that can't be framed keeps its crop
 * path; when nothing changed, the first such failure is the answer.
 */
export async function frame_project(project: ProjectDocument, choice: ViewChoice, options: FrameProjectOptions = {}): Promise<ProjectDocument> {
  const clips = video_clips(project).filter((c) => options.clipId === undefined || c.id === options.clipId);
  if (clips.length === 0) throw "Add a video first.";
  const view = speaker_view(choice.view);
  let next = project;
  if (!view.mode) {
    for (const clip of clips) next = with_crop_path(next, clip.id, undefined);
    return next;
  }
  const groups = new Map<string, TimelineClip[]>();
  for (const clip of clips) groups.set(clip.source!.path, [...(groups.get(clip.source!.path) ?? []), clip]);
  const errors: unknown[] = [];
  for (const group of groups.values()) {
    let analysis: ReframeAnalysis;
    try {
      analysis = await analysis_for_clips(group, options.on_progress);
    } catch (error) {
      // a stop ends the whole run
      if (is_stopped(error)) throw error;
      errors.push(error);
      continue;
    }
    options.on_progress?.({ label: "Framing…" });
    for (const clip of group) {
      try {
        next = with_crop_path(next, clip.id, await plan_clip_crop(analysis, clip, project.aspect, choice));
      } catch (error) {
        errors.push(error);
      }
    }
  }
  if (next === project && errors.length > 0) throw errors[0];
  return next;
}

/** Plans again, in the project's new shape, every clip whose path has another shape and whose analysis is held. */
export async function replan_for_aspect(project: ProjectDocument): Promise<ProjectDocument> {
  let next = project;
  for (const track of project.tracks) {
    if (track.kind !== "video") continue;
    for (const clip of track.clips) {
      const path = crop_path_of(clip);
      if (!path || path.aspect === project.aspect || !clip.source?.path) continue;
      const range = clip_source_range(clip);
      const analysis = covering_analysis(clip.source.path, range.start, range.end);
      if (!analysis) continue;
      try {
        const planned = await plan_clip_crop(analysis, clip, project.aspect, {
          view: clip_view(clip),
          speakerIds: path.speakerIds,
          camera: path.camera,
        });
        next = with_crop_path(next, clip.id, planned);
      } catch {
        // a clip that can't be planned keeps its old path
      }
    }
  }
  return next;
}

/** Copies the crop paths of clips with the same id from one version of a project to another. */
export function copy_crop_paths(from: ProjectDocument, to: ProjectDocument): ProjectDocument {
  const paths = new Map<string, unknown>();
  for (const track of from.tracks) for (const clip of track.clips) paths.set(clip.id, clip.cropPath);
  let next = to;
  for (const track of to.tracks)
    for (const clip of track.clips) {
      if (!paths.has(clip.id) || paths.get(clip.id) === clip.cropPath) continue;
      next = with_crop_path(next, clip.id, paths.get(clip.id) as CropPath | undefined);
    }
  return next;
}
