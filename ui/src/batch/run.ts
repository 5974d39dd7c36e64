// Working through the batch queue: one video after another, each giving its
// reel projects; a failed video is marked and the run goes on. One run at a
// time; "Stop after this video" ends it once the current video is done.

import { remember_batch_reels } from "../app/batch_folder";
import { STOPPED } from "../speakers/client";
import { useSyncExternalStore } from "react";
import { listener_set } from "../app/stores/listeners";
import { error_text } from "../app/errors";
import type { MediaInfo } from "../app/media";
import type { ProjectDocument } from "../project/types";
import { LISTENING, can_frame_media, find_video_moments, pipeline, type SpeakerViewChoice } from "./pipeline";
import { finished_text, get_queue, patch_item, set_queue, videos, with_queued, type BatchItem } from "./queue";

export interface BatchSettings {
  reelsPerVideo: number;
  view: SpeakerViewChoice;
}

const state = { running: false, stop: false };
const listeners = listener_set();

export function batch_running(): boolean {
  return state.running;
}

export function use_batch_running(): boolean {
  return useSyncExternalStore(listeners.subscribe, batch_running, batch_running);
}

export function stop_after_this_video(): void {
  state.stop = true;
}

/** Makes one video's reels; answers whether the whole run should stop (framing was stopped). */
export async function make_item_reels(item: BatchItem, settings: BatchSettings): Promise<boolean> {
  const d = pipeline();
  patch_item(item.id, { status: "working", percent: 0, stage: "Opening…", error: undefined });
  const media = await d.probe(item.path);
  const moments = await find_video_moments(media, settings.reelsPerVideo, (percent, stage) =>
    patch_item(item.id, { percent, stage: stage || LISTENING }),
  );
  let projects: ProjectDocument[] = moments.map((m, i) => d.moment_project(media, m, i, moments.length));
  let stopped = false;
  if (settings.view !== "centre" && can_frame_media(media)) {
    for (let i = 0; i < projects.length; i++) {
      patch_item(item.id, { percent: 99, stage: `Framing reel ${i + 1} of ${projects.length}…` });
      try {
        projects[i] = await d.frame_project(projects[i], settings.view);
      } catch (error) {
        if (error_text(error) === STOPPED) {
          stopped = true;
          break;
        }
        // any other failure leaves this reel centred
      }
    }
    projects = [...projects];
  }
  for (const p of projects) await d.autosave(p);
  remember_batch_reels(projects.map((p) => p.id));
  patch_item(item.id, {
    status: "done",
    percent: 100,
    stage: "",
    reels: projects.map((p, i) => ({ id: p.id, title: p.name ?? "", hookScore: moments[i].hookScore })),
  });
  return stopped;
}

/** Works through the waiting videos; answers the finishing sentence, or nothing when none succeeded. */
export async function run_batch(settings: () => BatchSettings): Promise<string | null> {
  if (state.running) return null;
  state.running = true;
  state.stop = false;
  listeners.tell();
  const taken = new Set<string>();
  let succeeded = 0;
  try {
    while (!state.stop) {
      const item = get_queue().find((i) => i.status === "waiting" && !taken.has(i.id));
      if (!item) break;
      taken.add(item.id);
      try {
        if (await make_item_reels(item, settings())) state.stop = true;
        succeeded++;
      } catch (error) {
        patch_item(item.id, { status: "failed", stage: "", error: error_text(error) });
      }
    }
  } finally {
    state.running = false;
    listeners.tell();
  }
  return succeeded > 0 ? finished_text(succeeded) : null;
}

/** Queues the videos of the folder that aren't queued yet and have sound; answers how many were added. */
export async function check_watch_folder(folder: string): Promise<number> {
  const d = pipeline();
  const queued = new Set(get_queue().map((i) => i.path));
  const fresh = (await d.list_videos(folder)).filter((p) => !queued.has(p));
  const probed: MediaInfo[] = [];
  for (const path of fresh) {
    try {
      probed.push(await d.probe(path));
    } catch {
      // a file that can't be read yet (still being copied) is tried again next time
    }
  }
  const before = get_queue().length;
  set_queue((list) => with_queued(list, probed));
  return get_queue().length - before;
}

export function watch_toast_text(added: number): string {
  return `${added} ${added === 1 ? "new video" : "new videos"} in your watch folder. Making reels.`;
}

export function run_button_text(waiting: number): string {
  return `Make reels for ${videos(waiting)}`;
}

/** Resets the run flags (tests). */
export function reset_batch_run_for_tests(): void {
  state.running = false;
  state.stop = false;
}
