// The page's calls to the speaker commands: AI packs, finding speakers as a
// long job, earlier results, crop plans, face shares and object following.
// Each answers the command's result or rejects with its one sentence.

import { invoke_command } from "../app/bridge";
import { run_job, stage_progress } from "../app/jobs";
import { run_task_with_progress, type TaskHandle } from "../app/stores";
import type { CropMode, CropPlan, ReframeAnalysis, TrackBox } from "./types";

export const STOPPED = "Stopped.";

/** Whether a failure of a speaker job is the user stopping it. */
export function is_stopped(error: unknown): boolean {
  return error === STOPPED || (error instanceof Error && error.message === STOPPED);
}

export interface ReframePack {
  id: string;
  name: string;
  purpose?: string;
  sizeBytes?: number;
  licence?: string;
  required: boolean;
  installed: boolean;
}

export function list_reframe_packs(): Promise<ReframePack[]> {
  return invoke_command<ReframePack[]>("reframe_models");
}

/** Downloads one AI pack as a task, passing on its percent. */
export function download_reframe_pack(id: string, on_percent?: (percent: number) => void): Promise<void> {
  return run_task_with_progress<void, { id?: string; percent?: number }>(
    "Downloading the face model",
    "reframe://download",
    (payload) => {
      if (payload?.id !== id || typeof payload.percent !== "number") return null;
      on_percent?.(payload.percent);
      return { percent: payload.percent, step: "Downloading" };
    },
    async () => {
      await invoke_command("download_reframe_model", { id });
    },
  );
}

export interface SpeakerProgress {
  percent: number;
  stage: string;
}

/**
 * Runs a speaker analysis over [inPoint, outPoint] (none: to the end) as the
 * task "Finding who's talking". The events are subscribed before the job
 * starts, so a job that ends before its id comes back is still heard.
 * Rejects with the job's sentence; "Stopped." when the user stopped it.
 */
export async function find_speakers(
  path: string,
  inPoint: number,
  outPoint: number | null | undefined,
  on_progress?: (progress: SpeakerProgress) => void,
): Promise<ReframeAnalysis> {
  const job = await run_job({
    label: "Finding who's talking",
    on: {
      "reframe://progress": (payload: { percent?: number; stage?: string }, task: TaskHandle) => {
        const { percent, step } = stage_progress(payload);
        task.update({ percent, step });
        on_progress?.({ percent, stage: step });
      },
    },
    ends: ["reframe://done", "reframe://error"],
    start: () => invoke_command<string>("analyze_reframe", { path, inPoint, outPoint: outPoint ?? null }),
    cancel: (jobId) => invoke_command("cancel_reframe", { jobId }),
  });
  const ended = await job.ended;
  const payload = ended.payload as { analysis?: ReframeAnalysis; message?: string };
  if (ended.topic === "reframe://done" && payload.analysis) return payload.analysis;
  throw typeof payload.message === "string" ? payload.message : "Something went wrong while finding the speakers.";
}

/** An earlier analysis of that range, or null. */
export function cached_speakers(path: string, inPoint: number, outPoint: number): Promise<ReframeAnalysis | null> {
  return invoke_command<ReframeAnalysis | null>("reframe_cached", { path, inPoint, outPoint });
}

export interface CropOptions {
  zoom?: number;
  smoothness?: number;
  switchSpeed?: number;
  locked?: boolean;
  transition?: "cut" | "pan";
  speakerId?: number | null;
  speakerIds?: number[] | null;
}

export function request_crop_plan(analysisId: string, aspect: string, mode: CropMode, options: CropOptions = {}): Promise<CropPlan> {
  return invoke_command<CropPlan>("plan_crop", { analysisId, aspect, mode, options });
}

/** The share (0..1) of each [start, end] span that shows a face, as the task "Looking for faces". */
export function face_presence(path: string, spans: readonly (readonly [number, number])[]): Promise<number[]> {
  return run_task_with_progress<number[], { percent?: number }>(
    "Looking for faces",
    "faces://progress",
    (payload) =>
      typeof payload?.percent === "number" ? { percent: payload.percent, step: "Checking which moments show a face" } : { step: "Checking which moments show a face" },
    () => invoke_command<number[]>("face_presence", { path, spans: spans.map(([a, b]) => [a, b]) }),
  );
}

export interface TrackObjectRequest {
  path: string;
  from: number;
  to: number;
  width: number;
  height: number;
  rect: { x: number; y: number; w: number; h: number };
}

/** Follows a boxed object as the task "Following the object". */
export function track_object(request: TrackObjectRequest): Promise<TrackBox[]> {
  return run_task_with_progress<TrackBox[], { percent?: number }>(
    "Following the object",
    "reframe://track",
    (payload) => (typeof payload?.percent === "number" ? { percent: payload.percent, step: "Following it frame by frame" } : null),
    () => invoke_command<TrackBox[]>("track_object", { ...request }),
  );
}
