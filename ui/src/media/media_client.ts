// The page's side of media files that the import dialog (app/media.ts), the
// clock text (app/format.ts) and the photo test (project/document.ts) leave out:
// probing one path, and a file's size as a short text.
import { invoke_command } from "../app/bridge";
import type { MediaInfo } from "../app/media";

/** Resolves with the back end's MediaInfo, or rejects with its one sentence. */
export function probe_media_file(path: string): Promise<MediaInfo> {
  return invoke_command<MediaInfo>("probe_media", { path });
}

/** "1.5 GB", "12 MB", "4 KB" (at least 1 KB). */
export function format_file_size(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
  if (bytes >= 1e6) return `${(bytes / 1e6).toFixed(0)} MB`;
  return `${Math.max(1, Math.round(bytes / 1000))} KB`;
}
