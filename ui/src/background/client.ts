// The page's calls to the background commands: the person finder's listing
// and download, a render as a long job, and the clip field that points a clip
// at a finished render. Each answers the command's result or rejects with its
// one sentence.

import { invoke_command } from "../app/bridge";
import { run_job, stage_progress } from "../app/jobs";
import { require_setup_group } from "../app/setup_store";
import { run_task_with_progress, type TaskHandle } from "../app/stores";
import type { TimelineClip } from "../project/types";

export type BackgroundMode = "blur" | "remove" | "replace" | "studio";

export interface BackgroundOptions {
  strength?: number;
  color?: string;
  gradient?: string[];
  imagePath?: string;
}

export interface BackgroundModel {
  id: string;
  name: string;
  purpose?: string;
  sizeBytes?: number;
  licence?: string;
  required: boolean;
  installed: boolean;
}

/** The payload of "background://done". */
export interface BackgroundDone {
  jobId: string;
  path: string;
  start: number;
  end: number;
  mode: BackgroundMode;
}

export const CANCELLED = "Cancelled.";

export function list_background_models(): Promise<BackgroundModel[]> {
  return invoke_command<BackgroundModel[]>("background_models");
}

/** Downloads a model as a task, passing on its percent; refused while the first-run setup still fetches it. */
export async function fetch_background_model(id: string, on_percent?: (percent: number) => void): Promise<void> {
  require_setup_group("background");
  return run_task_with_progress<void, { id?: string; percent?: number }>(
    "Downloading the background model",
    "background://download",
    (payload) => {
      if (payload?.id !== id || typeof payload.percent !== "number") return null;
      on_percent?.(payload.percent);
      return { percent: payload.percent, step: "Downloading" };
    },
    async () => {
      await invoke_command("download_background_model", { id });
    },
  );
}

export function stop_background_render(jobId: string): Promise<unknown> {
  return invoke_command("cancel_background", { jobId });
}

/**
 * Renders [inPoint, outPoint] (none: to the source's end) as a task; events
 * that come before the job id are held and replayed. Rejects with the job's
 * sentence ("Cancelled." after a stop).
 */
export async function run_background_render(
  path: string,
  inPoint: number,
  outPoint: number | null | undefined,
  mode: BackgroundMode,
  options: BackgroundOptions,
  on_progress?: (percent: number, stage: string) => void,
  on_job?: (jobId: string) => void,
): Promise<BackgroundDone> {
  const job = await run_job({
    label: mode === "blur" ? "Blurring the background" : "Changing the background",
    on: {
      "background://progress": (payload: { percent?: number; stage?: string }, task: TaskHandle) => {
        const { percent, stage, step } = stage_progress(payload);
        task.update({ percent, step });
        on_progress?.(percent, stage);
      },
    },
    ends: ["background://done", "background://error"],
    start: async () => {
      const id = await invoke_command<string>("render_background", { path, inPoint, outPoint: outPoint ?? null, mode, options });
      on_job?.(id);
      return id;
    },
    cancel: (jobId) => stop_background_render(jobId),
  });
  const ended = await job.ended;
  const payload = ended.payload as BackgroundDone & { message?: string };
  if (ended.topic === "background://done") return payload;
  throw new Error(typeof payload.message === "string" ? payload.message : "Something went wrong while changing the background.");
}

export interface VideoOverride {
  path: string;
  kind: "background";
  mode: BackgroundMode;
  start: number;
  end: number;
}

/** The clip fields that make a clip show a finished render inside its range. */
export function background_override(done: BackgroundDone): { videoOverride: VideoOverride } {
  return { videoOverride: { path: done.path, kind: "background", mode: done.mode, start: done.start, end: done.end } };
}

export function clear_background_override(): { videoOverride: undefined } {
  return { videoOverride: undefined };
}

/** The override a clip carries, when it is a background render. */
export function background_override_of(clip: TimelineClip): VideoOverride | undefined {
  const o = clip.videoOverride as Partial<VideoOverride> | undefined;
  return o && o.kind === "background" && typeof o.path === "string" ? (o as VideoOverride) : undefined;
}
