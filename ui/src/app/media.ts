// Media files known to this run: picking and probing them, and keeping the list.

import { invoke_command, shell_op } from "./bridge";
import { error_text } from "./errors";
import type { MediaInfo as SourceInfo } from "../project/types";

/** The facts of one media file as `probe_media` answers them. */
export interface MediaInfo extends SourceInfo {
  path: string;
  fileName: string;
  sizeBytes?: number;
  durationSec: number;
  width?: number;
  height?: number;
  fps?: number;
  videoCodec?: string | null;
  audioCodec?: string | null;
  hasVideo: boolean;
  hasAudio: boolean;
  /** The HDR transfer of the video; absent for standard range. */
  hdr?: "pq" | "hlg";
  bitDepth?: number;
}

export interface ImportResult {
  items: MediaInfo[];
  errors: { path: string; message: string }[];
}

const MEDIA_FILTERS = [
  {
    name: "Videos, photos and audio",
    extensions: ["mp4", "mov", "m4v", "mkv", "webm", "avi", "jpg", "jpeg", "png", "webp", "mp3", "wav", "m4a", "aac", "flac", "ogg"],
  },
  { name: "Videos", extensions: ["mp4", "mov", "m4v", "mkv", "webm", "avi"] },
  { name: "Photos", extensions: ["jpg", "jpeg", "png", "webp"] },
  { name: "Audio", extensions: ["mp3", "wav", "m4a", "aac", "flac", "ogg"] },
];

/** Asks for media files and probes them all at once; a cancelled dialog gives two empty lists. */
export async function import_media_dialog(title = "Import video"): Promise<ImportResult> {
  const picked = await shell_op<string | string[] | null>("dialog|open", {
    title,
    multiple: true,
    directory: false,
    filters: MEDIA_FILTERS,
  });
  const paths = picked == null ? [] : Array.isArray(picked) ? picked : [picked];
  const answers = await Promise.allSettled(paths.map((path) => invoke_command<MediaInfo>("probe_media", { path })));
  const result: ImportResult = { items: [], errors: [] };
  answers.forEach((answer, index) => {
    if (answer.status === "fulfilled") result.items.push(answer.value);
    else result.errors.push({ path: paths[index], message: error_text(answer.reason) });
  });
  return result;
}

/** Imported files go in front of the list; a file already there keeps its place. */
export function with_imported(list: readonly MediaInfo[], picked: readonly MediaInfo[]): MediaInfo[] {
  const known = new Set(list.map((media) => media.path));
  const fresh: MediaInfo[] = [];
  for (const media of picked) {
    if (known.has(media.path)) continue;
    known.add(media.path);
    fresh.push(media);
  }
  return fresh.length === 0 ? (list as MediaInfo[]) : [...fresh, ...list];
}

/** Added media go to the front; older entries with the same paths are dropped. */
export function with_added(list: readonly MediaInfo[], added: readonly MediaInfo[]): MediaInfo[] {
  const front: MediaInfo[] = [];
  const seen = new Set<string>();
  for (const media of added) {
    if (seen.has(media.path)) continue;
    seen.add(media.path);
    front.push(media);
  }
  return [...front, ...list.filter((media) => !seen.has(media.path))];
}

/** What an import that partly failed says: every failed file by name with its reason, then what did land. */
export function import_failure_text(errors: ImportResult["errors"], added: string | null): string {
  const failures = errors.map(({ path, message }) => `${path.split(/[\\/]/).pop() || path}: ${message}`);
  return [...failures, ...(added ? [added] : [])].join(" ");
}
