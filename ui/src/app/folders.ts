// Asking the user for a folder through the shell's dialog, and the Videos
// folder a save starts in.

import { useEffect } from "react";
import { shell_op } from "./bridge";

/** The folder picked in the shell's folder dialog; none when it was cancelled or failed. */
export async function pick_folder(title: string, defaultPath?: string): Promise<string | null> {
  const args = { title, directory: true, multiple: false, ...(defaultPath ? { defaultPath } : {}) };
  const picked = await shell_op<string | string[] | null>("dialog|open", args).catch(() => null);
  const first = Array.isArray(picked) ? picked[0] : picked;
  return typeof first === "string" && first ? first : null;
}

/** A file name inside a folder. */
export function join_path(folder: string, name: string): string {
  return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
}

/** The Videos folder as the shell knows it; none when it has no answer. */
export async function videos_folder(): Promise<string | null> {
  const dir = await shell_op<string | null>("path|video_dir").catch(() => null);
  return typeof dir === "string" && dir ? dir : null;
}

/**
 * Once, as the view opens and when `needed`: hands the Videos folder to `fill`
 * (without an answer the user picks one). A folder chosen meanwhile is the
 * caller's to keep.
 */
export function use_videos_folder_default(needed: boolean, fill: (dir: string) => void): void {
  useEffect(() => {
    if (!needed) return;
    let alive = true;
    void videos_folder().then((dir) => alive && dir && fill(dir));
    return () => {
      alive = false;
    };
    // Only the first folder comes from the shell.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
