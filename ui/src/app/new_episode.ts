// Home's "New episode": pick the cameras, line them up by sound into a new
// episode (with the studio's shape, frame rate, quality, caption style and
// people), then optionally one mic per person.

import { strip_extension } from "../project/document";
import type { ProjectDocument } from "../project/types";
import { add_mics } from "../rozovav/mics";
import { pick_camera_files, start_rozovav_project } from "../rozovav/multicam";
import { new_episode_project } from "./episodes";
import type { ToastMessage } from "./kit/Toast";
import { import_media_dialog, type MediaInfo } from "./media";

export const MIC_DIALOG_TITLE = "Pick one sound file per person (or Cancel to use the camera sound)";

export interface NewEpisode {
  project: ProjectDocument;
  /** The cameras and mics, for the front of the media list. */
  media: MediaInfo[];
  toast: ToastMessage;
}

function count(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

export function new_episode_toast(cameras: number, mics: number, weak: readonly string[]): ToastMessage {
  if (weak.length) return { tone: "info", text: `${weak.join(", ")} didn't clearly match by sound. Check the line-up.` };
  const with_mics = mics > 0 ? ` and ${count(mics, "mic", "mics")}` : "";
  return { tone: "success", text: `${cameras} cameras${with_mics} lined up. Press 1 to ${cameras} to switch.` };
}

/**
 * Runs New episode; nothing when no camera was picked. `on_busy` is called
 * once the cameras are picked, when the long part starts. Rejects with one
 * sentence.
 */
export async function new_episode(on_busy: () => void): Promise<NewEpisode | null> {
  const cameras = await pick_camera_files();
  if (cameras.length === 0) return null;
  on_busy();
  const named = new_episode_project(strip_extension(cameras[0].fileName));
  const lined = await start_rozovav_project(named, cameras, () => {});
  const weak = [...lined.weak];
  let project = lined.project;
  const picked = await import_media_dialog(MIC_DIALOG_TITLE);
  if (picked.errors.length) throw new Error(picked.errors[0].message);
  if (picked.items.length) {
    const with_mics = await add_mics(project, picked.items, () => {});
    weak.push(...with_mics.weak);
    project = with_mics.project;
  }
  return { project, media: [...cameras, ...picked.items], toast: new_episode_toast(cameras.length, picked.items.length, weak) };
}
