// Running the voice clean-up for timeline clips: one clip as a visible task,
// at most one run per clip at a time, and a batch that cleans each file once.

import { error_text } from "../app/errors";
import { invoke_command, listen_event } from "../app/bridge";
import { run_once, set_keyed_value } from "../app/stores/session";
import { run_task_with_progress } from "../app/stores/tasks";
import { replace_clips } from "../project/model";
import { source_span } from "../project/ramp_math";
import type { ProjectDocument, TimelineClip } from "../project/types";
import type { AudioOverride } from "./overrides";

export type VoiceStrength = "Light" | "Normal" | "Strong";
export const STRENGTHS: readonly VoiceStrength[] = ["Light", "Normal", "Strong"];

export interface EnhanceResult {
  outputPath: string;
  usedVoiceModel: boolean;
}

export interface EnhanceProgress {
  percent: number;
  stage: string;
}

export const NO_SOUND_TO_CLEAN = "This clip has no sound to clean up.";

const TASK_STEPS: Record<string, string> = {
  download: "Downloading the voice model",
  measure: "Measuring how loud it is",
  clean: "Cleaning up the voice",
};

/** The session key of a clip's running clean-up (its progress, or null). */
export const progress_key = (clip_id: string) => `enhance:${clip_id}`;
/** The session key of the last cleaned file per clip, for Before/After. */
export const CLEANED_KEY = "enhance:cleaned";

const range_of = (clip: TimelineClip) => {
  const inPoint = clip.inPoint ?? 0;
  return { inPoint, outPoint: inPoint + source_span(clip) };
};

/** Cleans one clip's source range as a task of the task list. */
export async function clean_clip_voice(clip: TimelineClip, strength: VoiceStrength, echo = false): Promise<EnhanceResult> {
  const path = clip.source?.path;
  if (!path) throw new Error(NO_SOUND_TO_CLEAN);
  return run_task_with_progress<EnhanceResult, EnhanceProgress>(
    "Cleaning up the voice",
    "enhance://progress",
    (p) => ({ percent: Math.round(p.percent), step: TASK_STEPS[p.stage] }),
    () => invoke_command<EnhanceResult>("enhance_audio", { path, ...range_of(clip), options: { strength, echo } }),
  );
}

/** One clean-up per clip at a time: a second call while one runs joins it. */
export function clean_voice_once(
  clip: TimelineClip,
  strength: VoiceStrength,
  on_done: (result: EnhanceResult) => void,
  echo = false,
): Promise<void> {
  const key = progress_key(clip.id);
  return run_once(key, async () => {
    set_keyed_value<EnhanceProgress | null>(key, null, { percent: 0, stage: "measure" });
    // Progress carries no job id: every running clean-up copies every event.
    const stop = await listen_event<EnhanceProgress>("enhance://progress", (e) => set_keyed_value<EnhanceProgress | null>(key, null, e.payload));
    try {
      on_done(await clean_clip_voice(clip, strength, echo));
    } finally {
      stop().catch(() => {});
      set_keyed_value<EnhanceProgress | null>(key, null, null);
    }
  });
}

export interface BatchOutcome {
  project: ProjectDocument;
  failed: { file: string; message: string }[];
  basic: boolean;
}

/** Cleans each source file once, over the span its clips use, one file after the other. */
export async function clean_clips_by_file(project: ProjectDocument, clips: readonly TimelineClip[], strength: VoiceStrength): Promise<BatchOutcome> {
  const by_path = new Map<string, TimelineClip[]>();
  for (const c of clips) {
    const path = c.source?.path;
    if (!path) continue;
    by_path.set(path, [...(by_path.get(path) ?? []), c]);
  }
  const changes = new Map<string, TimelineClip>();
  const failed: BatchOutcome["failed"] = [];
  let basic = false;
  for (const [path, group] of by_path) {
    const inPoint = Math.max(0, Math.min(...group.map((c) => c.inPoint ?? 0)));
    const outPoint = Math.max(...group.map((c) => range_of(c).outPoint));
    try {
      const done = await invoke_command<EnhanceResult>("enhance_audio", { path, inPoint, outPoint, options: { strength } });
      if (!done.usedVoiceModel) basic = true;
      const audioOverride: AudioOverride = { path: done.outputPath, kind: "enhanced", offset: inPoint, until: outPoint };
      for (const c of group) changes.set(c.id, { ...c, audioOverride });
    } catch (error) {
      failed.push({ file: group[0].source?.fileName ?? path, message: error_text(error) });
    }
  }
  return { project: replace_clips(project, changes), failed, basic };
}
