// Clients of the media detectors. "analysis://progress" carries a task name
// but no job id, so requests of one task name run one at a time (a second one
// waits for the first to settle): two panels never read each other's progress.

import { invoke_command } from "../app/bridge";
import { run_once } from "../app/stores/session";
import { run_task_with_progress } from "../app/stores/tasks";
import { source_span } from "../project/ramp_math";
import type { MediaInfo, TimelineClip } from "../project/types";

export interface SilenceOptions {
  minSilence: number;
  padding: number;
  strength: number;
}

export type PausePreset = "Gentle" | "Normal" | "Tight";

export const PAUSE_PRESETS: Record<PausePreset, SilenceOptions> = {
  Gentle: { minSilence: 0.8, padding: 0.15, strength: 0.2 },
  Normal: { minSilence: 0.45, padding: 0.1, strength: 0.3 },
  Tight: { minSilence: 0.25, padding: 0.06, strength: 0.4 },
};

export interface SourceRange {
  start: number;
  end: number;
}

export interface Emphasis {
  t: number;
  strength: number;
}

export interface BeatInfo {
  bpm: number;
  beats: number[];
}

interface AnalysisProgress {
  task?: string;
  percent?: number;
}

/** Runs `work` once no other request under `key` runs; queued callers take turns. */
export async function one_at_a_time<T>(key: string, work: () => Promise<T>): Promise<T> {
  for (;;) {
    let mine = false;
    const running = run_once(key, () => {
      mine = true;
      return work();
    });
    if (mine) return running;
    await running.catch(() => undefined);
  }
}

/** One detector call shown as a task that follows the progress of its task name. */
function detector_task<T>(
  task: string,
  label: string,
  step: string,
  call: () => Promise<T>,
  onPercent?: (percent: number) => void,
): Promise<T> {
  return one_at_a_time(`analysis:${task}`, () =>
    run_task_with_progress<T, AnalysisProgress>(
      label,
      "analysis://progress",
      (payload) => {
        if (payload?.task !== task || typeof payload.percent !== "number") return null;
        onPercent?.(payload.percent);
        return { percent: payload.percent, step };
      },
      call,
    ),
  );
}

function clip_range(clip: TimelineClip): { path: string; inPoint: number; outPoint: number } {
  const inPoint = clip.inPoint ?? 0;
  return { path: clip.source?.path ?? "", inPoint, outPoint: inPoint + source_span(clip) };
}

/** The quiet parts of a clip's sound, as source-time ranges. */
export function request_pauses(clip: TimelineClip, options: SilenceOptions, onPercent?: (percent: number) => void): Promise<SourceRange[]> {
  return detector_task(
    "silences",
    "Finding the pauses",
    "Listening for quiet parts",
    () => invoke_command<SourceRange[]>("detect_silences", { ...clip_range(clip), options: { ...options } }),
    onPercent,
  );
}

/** Emphatic moments of a clip's sound (source seconds); a clip without sound has none. */
export async function request_emphasis(clip: TimelineClip): Promise<Emphasis[]> {
  if (!clip.source || clip.source.hasAudio === false) return [];
  return detector_task("emphasis", "Finding the big moments", "Listening for emphasis", () =>
    invoke_command<Emphasis[]>("detect_emphasis", clip_range(clip)),
  );
}

const beat_requests = new Map<string, Promise<BeatInfo>>();

/** The beats of a music file, asked once per file for the session; a failure is forgotten. */
export function request_beats(media: MediaInfo): Promise<BeatInfo> {
  const known = beat_requests.get(media.path);
  if (known) return known;
  const promise = detector_task("beats", "Finding the beat", "Listening to the music", () =>
    invoke_command<BeatInfo>("detect_beats", { path: media.path, durationSec: media.durationSec ?? null }),
  );
  beat_requests.set(media.path, promise);
  promise.catch(() => {
    if (beat_requests.get(media.path) === promise) beat_requests.delete(media.path);
  });
  return promise;
}

/** Shot changes of the whole file; aborting the signal stops the detection. */
export function request_shots(media: MediaInfo, signal?: AbortSignal): Promise<number[]> {
  return one_at_a_time("analysis:shots", async () => {
    if (signal?.aborted) throw "Stopped.";
    const stop = () => {
      invoke_command("cancel_shots", { path: media.path }).catch(() => undefined);
    };
    signal?.addEventListener("abort", stop);
    try {
      return await invoke_command<number[]>("detect_shots", { path: media.path, durationSec: media.durationSec ?? 0 });
    } finally {
      signal?.removeEventListener("abort", stop);
    }
  });
}
