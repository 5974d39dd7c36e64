// The low-disk banner: the disk that holds the app's data or the exports is
// nearly full. One entry of the status banners.

import { useEffect, useState } from "react";
import { invoke_command } from "../bridge";
import { get_settings } from "../stores/settings";

/** Below this many free bytes (decimal: 5 GB) the disk banner shows. */
export const LOW_DISK_BYTES = 5_000_000_000;
const POLL_MS = 120_000;

interface DiskFigures {
  freeBytes: number;
  totalBytes: number;
}

/**
 * The smallest free figure of the app data folder's drive and the export
 * folder's drive; answers that failed are dropped. Undefined means: keep the
 * last value (the data folder is unknown); null: nothing was measured.
 */
export async function poll_free_disk(exportFolder: string): Promise<number | null | undefined> {
  let data: string | null;
  try {
    data = await invoke_command<string | null>("app_data_path");
  } catch {
    return undefined;
  }
  if (typeof data !== "string") return undefined;
  const folders = exportFolder ? [data, exportFolder] : [data];
  const answers = await Promise.allSettled(folders.map((path) => invoke_command<DiskFigures | null>("disk_space", { path })));
  const free = answers.flatMap((a) => (a.status === "fulfilled" && a.value && typeof a.value.freeBytes === "number" ? [a.value.freeBytes] : []));
  return free.length > 0 ? Math.min(...free) : null;
}

/** The low-disk banner's text, or none while there is room (or no figure). */
export function disk_banner_text(freeBytes: number | null): string | null {
  if (freeBytes === null || !(freeBytes < LOW_DISK_BYTES)) return null;
  return `Your disk is almost full: ${(freeBytes / 1_000_000_000).toFixed(1)} GB left. Exports and auto-saves may fail. Free some space, or export to another drive.`;
}

export function use_free_disk(): number | null {
  const [free, setFree] = useState<number | null>(null);
  useEffect(() => {
    let alive = true;
    const poll = () =>
      poll_free_disk(get_settings().exportFolder).then((value) => {
        if (alive && value !== undefined) setFree(value);
      });
    void poll();
    const timer = setInterval(poll, POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);
  return free;
}

export function use_low_disk_text(): string | null {
  return disk_banner_text(use_free_disk());
}
