// The publishing service's address (kept in local storage, never the key),
// the page's calls of the Kestrow commands, the publishing events, and sending
// one Package as a task of the task list. The address is normalised on every
// read and write: spaces around it and trailing "/" go.

import { useSyncExternalStore } from "react";
import { invoke_command, listen_event, shell_op, type Unlisten } from "../app/bridge";
import { run_job } from "../app/jobs";
import { listener_set } from "../app/stores/listeners";

/** The storage key of the address. */
export const KESTROW_URL_KEY = "kavra.kestrow.url";
/** Every live API key begins with this (the back end's form check uses the same text). */
export const KESTROW_LIVE_KEY_PREFIX = "kstlive_";
/** The service's web app, shown as the example address. */
export const KESTROW_EXAMPLE_ADDRESS = "https://app.kestrow.com";

export interface KestrowStatus {
  connected: boolean;
  email: string | null;
  workspace: string | null;
  chunkedUpload: boolean;
  error: string | null;
}

export interface KestrowClient {
  id: string;
  name: string;
  [field: string]: unknown;
}

export interface VideoReach {
  video: string[];
  noVideo: string[];
  maxVideoBytes: number | null;
}

/** What one reel sends (the back end keeps it inside its Job). */
export interface Package {
  projectId: string;
  projectName: string;
  videoPath: string;
  coverPath: string | null;
  coverTimeSec: number | null;
  clientId: string;
  title: string;
  hook: string;
  caption: string;
  hashtags: string[];
  srt: string;
  language: string;
  durationSec: number;
  aspect: string;
}

/** One queued or sent reel, as `kestrow_jobs` and `kestrow_refresh` answer it (absent values are null). */
export interface Job {
  id: string;
  base: string;
  createdAt: number;
  package: Package;
  state: string;
  attempts: number;
  nextAttemptAt: number;
  error: string | null;
  videoMediaId: string | null;
  coverMediaId: string | null;
  upload: { id: string; offset: number } | null;
  postId: string | null;
  remoteStatus: string | null;
  scheduledAt: string | null;
  links: string[];
  checkedAt: number | null;
}

export interface PublishProgress {
  jobId: string;
  phase: "uploading" | "creating";
  sent: number;
  total: number;
}
export interface PublishDone {
  jobId: string;
  postId: string | null;
}
export interface PublishFailed {
  jobId: string;
  error: string;
}

export const PUBLISH_PROGRESS = "publish://progress";
export const PUBLISH_DONE = "publish://done";
export const PUBLISH_FAILED = "publish://failed";

/** Without spaces around it and without trailing "/" (so only spaces and slashes leave nothing). */
export function normalise_kestrow_base(text: string): string {
  return text.trim().replace(/[\s/]+$/, "");
}

/** The address rule's sentence, or null when the (trimmed) text may be stored; the empty text clears it. */
export function kestrow_address_error(text: string): string | null {
  const address = text.trim();
  if (!address) return null;
  if (["https://", "http://localhost", "http://127.0.0.1"].some((prefix) => address.startsWith(prefix))) return null;
  return `The address starts with https://, for example ${KESTROW_EXAMPLE_ADDRESS}`;
}

const listeners = listener_set();

export function get_kestrow_base(): string {
  try {
    return normalise_kestrow_base(localStorage.getItem(KESTROW_URL_KEY) ?? "");
  } catch {
    return "";
  }
}

export function set_kestrow_base(text: string): void {
  try {
    localStorage.setItem(KESTROW_URL_KEY, normalise_kestrow_base(text));
  } catch {
    // storage refused: nothing to keep the address in
  }
  listeners.tell();
}

export function use_kestrow_base(): string {
  return useSyncExternalStore(listeners.subscribe, get_kestrow_base, get_kestrow_base);
}

/** A page of the service's web app, under the stored address. */
export function kestrow_page_url(path: string): string {
  return `${get_kestrow_base()}${path}`;
}

export function kestrow_status(base = get_kestrow_base()): Promise<KestrowStatus> {
  return invoke_command<KestrowStatus>("kestrow_status", { base });
}

export function kestrow_connect(token: string, base = get_kestrow_base()): Promise<KestrowStatus> {
  return invoke_command<KestrowStatus>("kestrow_connect", { base, token });
}

export function kestrow_disconnect(): Promise<void> {
  return invoke_command<void>("kestrow_disconnect", {});
}

export function kestrow_clients(base = get_kestrow_base()): Promise<KestrowClient[]> {
  return invoke_command<KestrowClient[]>("kestrow_clients", { base });
}

export function kestrow_video_reach(clientId: string, base = get_kestrow_base()): Promise<VideoReach> {
  return invoke_command<VideoReach>("kestrow_video_reach", { base, clientId });
}

export function kestrow_enqueue(pkg: Package, base = get_kestrow_base()): Promise<string> {
  return invoke_command<string>("kestrow_enqueue", { base, package: pkg });
}

export function kestrow_jobs(): Promise<Job[]> {
  return invoke_command<Job[]>("kestrow_jobs", {});
}

export function kestrow_retry(jobId: string): Promise<void> {
  return invoke_command<void>("kestrow_retry", { jobId });
}

export function kestrow_remove(jobId: string): Promise<void> {
  return invoke_command<void>("kestrow_remove", { jobId });
}

export function kestrow_refresh(): Promise<Job[]> {
  return invoke_command<Job[]>("kestrow_refresh", {});
}

/** The post's page in the service; the id is one path segment whatever it holds. */
export function kestrow_post_url(postId: string): string {
  return kestrow_page_url(`/posts/${encodeURIComponent(postId)}/edit`);
}

/**
 * Opens a web address in the default browser. Links come from the service's
 * answers, so only http: and https: addresses are opened; failures are ignored.
 */
export function open_link(address: string): void {
  let protocol = "";
  try {
    protocol = new URL(address).protocol;
  } catch {
    return;
  }
  if (protocol !== "http:" && protocol !== "https:") return;
  shell_op("opener|open_url", { url: address }).catch(() => {});
}

export interface PublishHandlers {
  progress?: (payload: PublishProgress) => void;
  done?: (payload: PublishDone) => void;
  failed?: (payload: PublishFailed) => void;
}

/** Subscribes to the publishing events that have a handler; resolves to one function that ends them all. */
export async function listen_publish_events(handlers: PublishHandlers): Promise<() => void> {
  const wanted: [string, ((payload: never) => void) | undefined][] = [
    [PUBLISH_PROGRESS, handlers.progress],
    [PUBLISH_DONE, handlers.done],
    [PUBLISH_FAILED, handlers.failed],
  ];
  const subscribed = await Promise.allSettled(
    wanted
      .filter(([, handler]) => handler)
      .map(([topic, handler]) => listen_event(topic, (event) => (handler as (payload: unknown) => void)(event.payload))),
  );
  const stops: Unlisten[] = [];
  for (const result of subscribed) if (result.status === "fulfilled") stops.push(result.value);
  const stop = () => {
    for (const unlisten of stops.splice(0)) unlisten().catch(() => {});
  };
  const refused = subscribed.find((result) => result.status === "rejected");
  if (refused) {
    stop();
    throw refused.reason;
  }
  return stop;
}

export const SENDING_TASK = "Sending to Kestrow";

/**
 * Queues one Package and resolves to its Job id. The upload shows as a task
 * until the Job's done or failed event, also when that event comes before
 * `kestrow_enqueue` answers (a Job that fails at once).
 */
export async function send_to_kestrow(pkg: Package): Promise<string> {
  const running = await run_job({
    label: SENDING_TASK,
    on: {
      [PUBLISH_PROGRESS]: (p: PublishProgress, task) => {
        if (!(p.total > 0)) return;
        task.update({ percent: (p.sent / p.total) * 100, step: p.phase === "uploading" ? "Uploading the video" : "Creating the post" });
      },
    },
    ends: [PUBLISH_DONE, PUBLISH_FAILED],
    start: () => kestrow_enqueue(pkg),
  });
  return running.jobId;
}
