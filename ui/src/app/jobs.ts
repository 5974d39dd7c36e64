// Long jobs seen from the page: the one way every screen starts a job that
// answers its id at once and reports through events.
//
// Contract of run_job:
// - every topic of the job is subscribed, and all are live, before the job starts;
//   if one can't be, nothing starts and the failure is passed on;
// - the job is in the task list from the start, with a cancel action that does
//   nothing until the job id is known;
// - events that arrive before the id is known are kept in arrival order and
//   replayed once it is (the job's last event may well come first); from then on
//   only events whose payload carries this `jobId` reach the handlers;
// - the job's ending event (done or error) ends the task and removes every
//   listener; so does a failed start, whose failure is passed on unchanged.

import { listen_event, type Unlisten } from "./bridge";
import { start_task, type TaskHandle } from "./stores/tasks";

export interface JobEvent<P = unknown> {
  topic: string;
  payload: P;
}

export interface LongJob {
  /** The task list's label. */
  label: string;
  /** What to do with this job's events, by topic; the task handle is there for progress. */
  on: Record<string, (payload: any, task: TaskHandle) => void>;
  /** The topics whose event ends the job: its done and error topics. */
  ends: string[];
  /** Calls the starting command, which answers the job id. */
  start: () => Promise<string>;
  /** Calls the job's cancel command with the id; its failure is dropped. */
  cancel?: (jobId: string) => unknown;
}

export interface RunningJob {
  jobId: string;
  /** Settles with the ending event (done or error), after its handler ran. */
  ended: Promise<JobEvent>;
}

function job_id_of(payload: unknown): unknown {
  return payload !== null && typeof payload === "object" ? (payload as { jobId?: unknown }).jobId : undefined;
}

function progress_of(payload: unknown): { percent?: number; step?: string; etaSec?: number } | null {
  if (payload === null || typeof payload !== "object") return null;
  const { percent, stage, etaSec } = payload as { percent?: unknown; stage?: unknown; etaSec?: unknown };
  if (typeof percent !== "number") return null;
  return {
    percent,
    step: typeof stage === "string" ? stage : undefined,
    etaSec: typeof etaSec === "number" ? etaSec : undefined,
  };
}

/**
 * A job's progress event read for its own handler: the percent (0 without one),
 * the stage as sent, and the step the task list shows (the stage without its
 * trailing ellipsis).
 */
export function stage_progress(payload: { percent?: unknown; stage?: unknown }): { percent: number; stage: string; step: string } {
  const stage = typeof payload.stage === "string" ? payload.stage : "";
  return {
    percent: typeof payload.percent === "number" ? payload.percent : 0,
    stage,
    step: stage.endsWith("…") ? stage.slice(0, -1) : stage,
  };
}

/** Starts a long job (see the contract above); resolves with its id once the starting command answered. */
export async function run_job(job: LongJob): Promise<RunningJob> {
  const topics = [...new Set([...Object.keys(job.on), ...job.ends])];
  let job_id: string | null = null;
  let over = false;
  const held: JobEvent[] = [];
  let unlistens: Unlisten[] = [];
  let task: TaskHandle | null = null;
  let end_job: (event: JobEvent) => void = () => {};
  const ended = new Promise<JobEvent>((resolve) => (end_job = resolve));

  const stop_listening = () => {
    for (const unlisten of unlistens) unlisten().catch(() => {});
    unlistens = [];
  };
  const act = (event: JobEvent) => {
    if (over || job_id_of(event.payload) !== job_id || !task) return;
    const progress = progress_of(event.payload);
    if (progress) task.update(progress);
    try {
      job.on[event.topic]?.(event.payload, task);
    } catch (error) {
      // a failing handler must not keep the job in the list
      setTimeout(() => {
        throw error;
      });
    }
    if (job.ends.includes(event.topic)) {
      over = true;
      task.end();
      stop_listening();
      end_job(event);
    }
  };

  const subscribed = await Promise.allSettled(
    topics.map((topic) =>
      listen_event(topic, (event) => {
        const arrived = { topic, payload: event.payload };
        if (job_id === null) held.push(arrived);
        else act(arrived);
      }),
    ),
  );
  for (const result of subscribed) if (result.status === "fulfilled") unlistens.push(result.value);
  const refused = subscribed.find((result) => result.status === "rejected");
  if (refused) {
    stop_listening();
    throw refused.reason;
  }

  const cancel = job.cancel;
  task = start_task(
    job.label,
    cancel
      ? () => {
          if (job_id === null || over) return;
          Promise.resolve()
            .then(() => cancel(job_id as string))
            .catch(() => {});
        }
      : undefined,
  );
  try {
    job_id = await job.start();
  } catch (error) {
    over = true;
    task.end();
    stop_listening();
    throw error;
  }
  for (const event of held.splice(0)) act(event);
  return { jobId: job_id, ended };
}
