// The rules behind the speaker panels' controls: who is chosen when a person
// is tapped, what the people row asks and calls each chosen one, when the
// camera must be planned again and what that says, renaming a speaker, and
// how a clip's moving regions are listed.

import { seconds_text } from "../../editor/timecode";
import { timeline_time_at } from "../../project/ramp_math";
import type { TimelineClip } from "../../project/types";
import type { AnalysisSpeaker, CameraChoice, CropPath, ReframeAnalysis, Region, SpeakerViewId } from "../types";

// ---- people ----------------------------------------------------------------------------------------

/**
 * "Both speakers": tapping a chosen person lets them go; tapping another adds
 * them and keeps only the last one chosen before, so the older choice goes.
 */
export function toggle_both(chosen: readonly number[], id: number): number[] {
  if (chosen.includes(id)) return chosen.filter((c) => c !== id);
  return [...chosen.slice(-1), id];
}

/** The people row's question; none when the view has no people row. */
export function people_question(view: SpeakerViewId, speakers: number): string | undefined {
  if (view === "follow") return "Who should we follow?";
  if (view === "both") return speakers > 2 ? "Pick the two people to show" : "Top and bottom";
  return undefined;
}

/** Where a chosen person of "Both speakers" is shown: side by side in a wide frame, else stacked. */
export function place_label(aspect: string, index: number): string {
  const wide = aspect === "16:9";
  return index === 0 ? (wide ? "Left" : "Top") : wide ? "Right" : "Bottom";
}

export function swap_label(aspect: string): string {
  return aspect === "16:9" ? "Swap left and right" : "Swap top and bottom";
}

export function talk_tip(speaker: Pick<AnalysisSpeaker, "talkTimeSec">): string {
  return `${Math.round(speaker.talkTimeSec)} s talking`;
}

/** The people row shows for "Follow one" and "Both speakers" once speakers are known. */
export function shows_people(view: SpeakerViewId, analysis: ReframeAnalysis | undefined, busy: boolean): boolean {
  return !busy && (view === "follow" || view === "both") && (analysis?.speakers.length ?? 0) > 0;
}

/** "Keep only this speaker" is offered when one of several speakers is followed. */
export function offers_keep_only(view: SpeakerViewId, path: CropPath | undefined, analysis: ReframeAnalysis | undefined): boolean {
  return view === "follow" && (path?.speakerIds?.length ?? 0) === 1 && (analysis?.speakers.length ?? 0) > 1;
}

// ---- camera ------------------------------------------------------------------------------------------

export const CAMERA_UPDATED = "Camera updated.";
export const CAMERA_NEEDS_SPEAKERS = "Find the speakers again to change the camera.";

export function camera_differs(a: CameraChoice, b: CameraChoice): boolean {
  return a.smoothness !== b.smoothness || a.switchSpeed !== b.switchSpeed || a.locked !== b.locked;
}

export interface CameraReplanDeps {
  /** The held analysis covering the clip, if any. */
  held: () => ReframeAnalysis | undefined;
  /** An earlier analysis of the clip's range from the back end (null when none). */
  earlier: () => Promise<ReframeAnalysis | null>;
  /** Plans the clip again with the analysis and camera. */
  plan: (analysis: ReframeAnalysis, camera: CameraChoice) => Promise<CropPath | undefined>;
}

/**
 * Plans a clip again with a changed camera. Answers the new path with the
 * sentence to show, or only the sentence when no analysis is at hand; an
 * unchanged camera answers nothing (no plan, no message).
 */
export async function replan_camera(
  current: CameraChoice,
  next: CameraChoice,
  deps: CameraReplanDeps,
): Promise<{ path?: CropPath; message: string } | undefined> {
  if (!camera_differs(current, next)) return undefined;
  const analysis = deps.held() ?? (await deps.earlier().catch(() => null)) ?? undefined;
  if (!analysis) return { message: CAMERA_NEEDS_SPEAKERS };
  return { path: await deps.plan(analysis, next), message: CAMERA_UPDATED };
}

// ---- names -----------------------------------------------------------------------------------------------

export const NAME_LIMIT = 60;

export const NAMES_SAVED_NOTE = "Names and faces are saved on this computer only, so Kavra can name these people in later projects.";
export const NAMES_LOCAL_NOTE =
  "Names stay in this project. To remember faces across projects, finish the Face tracking download first.";

export function names_note(analysis: ReframeAnalysis): string {
  return analysis.speakers.some((s) => has_embedding(s)) ? NAMES_SAVED_NOTE : NAMES_LOCAL_NOTE;
}

function has_embedding(s: AnalysisSpeaker): boolean {
  return Array.isArray(s.embedding) && s.embedding.length > 0;
}

/** The name to save when a field is left, or none when there is nothing to change. */
export function name_to_save(typed: string, old: string): string | undefined {
  const name = typed.trim().slice(0, NAME_LIMIT);
  return name && name !== old ? name : undefined;
}

/**
 * Renames a speaker: a speaker with a face embedding is remembered on this
 * computer first (a failure leaves the label as it was); the held analysis
 * then carries the new label.
 */
export async function rename_speaker(
  analysis: ReframeAnalysis,
  id: number,
  name: string,
  deps: {
    remember: (name: string, embedding: number[]) => Promise<unknown>;
    update: (change: (analysis: ReframeAnalysis) => ReframeAnalysis) => void;
  },
): Promise<void> {
  const speaker = analysis.speakers.find((s) => s.id === id);
  if (!speaker) return;
  if (has_embedding(speaker)) await deps.remember(name, speaker.embedding!);
  deps.update((a) => ({ ...a, speakers: a.speakers.map((s) => (s.id === id ? { ...s, label: name } : s)) }));
}

// ---- keeping one speaker ---------------------------------------------------------------------------------

/** The name used in the sentences of "Keep only this speaker". */
export function speaker_name(analysis: ReframeAnalysis, id: number): string {
  return analysis.speakers.find((s) => s.id === id)?.label || "this person";
}

// ---- moving regions ----------------------------------------------------------------------------------------

export interface RegionRow {
  region: Region;
  /** "Face 1", "Object 2": its number among regions of its kind. */
  name: string;
  /** The name, "·" and the timeline times of its first and last key. */
  text: string;
}

export function region_rows(clip: TimelineClip, regions: readonly Region[]): RegionRow[] {
  const counts = { face: 0, object: 0 };
  return regions.map((region) => {
    const n = ++counts[region.kind];
    const name = `${region.kind === "face" ? "Face" : "Object"} ${n}`;
    const keys = region.keys;
    const span = keys.length
      ? ` · ${seconds_text(timeline_time_at(clip, keys[0].t))}–${seconds_text(timeline_time_at(clip, keys[keys.length - 1].t))}`
      : "";
    return { region, name, text: `${name}${span}` };
  });
}
