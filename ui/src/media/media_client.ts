// The page's side of media files: probing through the back end, the import
// dialog, and the texts that show a clip's length and a file's size.
import { invoke_command, shell_op } from "../app/bridge";

/** The back end's description of one media file (the `source` of a clip). */
export interface MediaInfo {
  path: string;
  fileName: string;
  sizeBytes: number;
  durationSec: number;
  width: number | null;
  height: number | null;
  fps: number | null;
  videoCodec: string | null;
  audioCodec: string | null;
  hasVideo: boolean;
  hasAudio: boolean;
  bitDepth?: number;
  hdr?: "pq" | "hlg";
}

export const VIDEO_EXTENSIONS = ["mp4", "mov", "m4v", "mkv", "webm", "avi"];
export const PHOTO_EXTENSIONS = ["jpg", "jpeg", "png", "webp"];
export const AUDIO_EXTENSIONS = ["mp3", "wav", "m4a", "aac", "flac", "ogg"];

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title: string;
  filters: DialogFilter[];
  multiple: boolean;
}

/** Answers the chosen path(s), or nothing when the dialog was cancelled. */
export type OpenDialog = (options: OpenDialogOptions) => Promise<string | string[] | null | undefined>;

const shell_open_dialog: OpenDialog = (options) => shell_op<string | string[] | null>("dialog|open", { ...options });

export function probe_media_file(path: string): Promise<MediaInfo> {
  return invoke_command<MediaInfo>("probe_media", { path });
}

export interface ImportResult {
  items: MediaInfo[];
  errors: { path: string; message: string }[];
}

function failure_text(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/**
 * Lets the user pick media files and probes them all at once. Readable files
 * go to `items`, the others to `errors`, each in the order they were chosen.
 */
export async function import_media_files(
  title = "Import video",
  open_dialog: OpenDialog = shell_open_dialog,
): Promise<ImportResult> {
  const picked = await open_dialog({
    title,
    multiple: true,
    filters: [
      { name: "Videos, photos and audio", extensions: [...VIDEO_EXTENSIONS, ...PHOTO_EXTENSIONS, ...AUDIO_EXTENSIONS] },
      { name: "Videos", extensions: VIDEO_EXTENSIONS },
      { name: "Photos", extensions: PHOTO_EXTENSIONS },
      { name: "Audio", extensions: AUDIO_EXTENSIONS },
    ],
  });
  const paths = picked == null ? [] : Array.isArray(picked) ? picked : [picked];
  const settled = await Promise.allSettled(paths.map((path) => probe_media_file(path)));
  const result: ImportResult = { items: [], errors: [] };
  settled.forEach((outcome, i) => {
    if (outcome.status === "fulfilled") result.items.push(outcome.value);
    else result.errors.push({ path: paths[i], message: failure_text(outcome.reason) });
  });
  return result;
}

export function is_photo(item: Pick<MediaInfo, "path">): boolean {
  const dot = item.path.lastIndexOf(".");
  return dot >= 0 && PHOTO_EXTENSIONS.includes(item.path.slice(dot + 1).toLowerCase());
}

/** 3725 -> "1:02:05", 65.4 -> "1:05"; halves round up, never below 0. */
export function format_clock(seconds: number): string {
  const t = Number.isFinite(seconds) ? Math.max(0, Math.round(seconds)) : 0;
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const s = String(t % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

/** "1.5 GB", "12 MB", "4 KB" (at least 1 KB). */
export function format_file_size(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
  if (bytes >= 1e6) return `${(bytes / 1e6).toFixed(0)} MB`;
  return `${Math.max(1, Math.round(bytes / 1000))} KB`;
}
