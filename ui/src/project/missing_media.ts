// Media files a project expects but that are gone, finding them again by name
// and size in a folder the user points at, and relinking the project to them.

import { invoke_command } from "../app/bridge";
import { probe_media_file } from "../media/media_client";
import type { MediaInfo, ProjectDocument, TimelineClip } from "./types";
import { file_name } from "./project_files";

export interface ProjectMedia {
  path: string;
  size: number | null;
}

/** Every clip's source (with its expected size) and still, once each, in first-seen order. */
export function project_media(doc: ProjectDocument): ProjectMedia[] {
  const seen = new Map<string, ProjectMedia>();
  for (const track of doc.tracks) {
    for (const clip of track.clips) {
      const path = clip.source?.path;
      if (typeof path === "string" && path && !seen.has(path)) {
        const size = Number(clip.source?.sizeBytes);
        seen.set(path, { path, size: Number.isFinite(size) && size > 0 ? size : null });
      }
    }
  }
  for (const track of doc.tracks) {
    for (const clip of track.clips) {
      const path = clip.still?.path;
      if (typeof path === "string" && path && !seen.has(path)) seen.set(path, { path, size: null });
    }
  }
  return [...seen.values()];
}

export async function missing_media(doc: ProjectDocument): Promise<ProjectMedia[]> {
  const media = project_media(doc);
  if (media.length === 0) return [];
  try {
    const exists = await invoke_command<boolean[]>("files_exist", { paths: media.map((m) => m.path) });
    return media.filter((_, i) => exists[i] === false);
  } catch {
    return [];
  }
}

/** Old path → the found file's MediaInfo, or its bare path when it could not be probed. */
export type RelinkMap = Map<string, MediaInfo | string>;

export async function find_missing_media(folder: string, missing: readonly ProjectMedia[]): Promise<RelinkMap> {
  const found = await invoke_command<(string | null)[]>("find_media", {
    folder,
    wanted: missing.map((m) => ({ name: file_name(m.path), size: m.size })),
  });
  const map: RelinkMap = new Map();
  for (let i = 0; i < missing.length; i++) {
    const path = found[i];
    if (typeof path !== "string") continue;
    try {
      map.set(missing[i].path, (await probe_media_file(path)) as MediaInfo);
    } catch {
      map.set(missing[i].path, path);
    }
  }
  return map;
}

export function relink_project(doc: ProjectDocument, map: RelinkMap): ProjectDocument {
  if (map.size === 0) return doc;
  const relink = (clip: TimelineClip): TimelineClip => {
    let next = clip;
    const source = clip.source?.path !== undefined ? map.get(clip.source.path) : undefined;
    if (source !== undefined && typeof source !== "string") next = { ...next, source };
    const still = clip.still?.path !== undefined ? map.get(clip.still.path) : undefined;
    if (still !== undefined) next = { ...next, still: { path: typeof still === "string" ? still : still.path } };
    return next;
  };
  return { ...doc, updatedAt: Date.now(), tracks: doc.tracks.map((t) => ({ ...t, clips: t.clips.map(relink) })) };
}

export function banner_text(missing: readonly ProjectMedia[]): string {
  const count = missing.length === 1 ? "1 file can't be found" : `${missing.length} files can't be found`;
  const names = missing.slice(0, 3).map((m) => file_name(m.path)).join(", ");
  return `${count}: ${names}${missing.length > 3 ? "…" : ""}`;
}

export function found_message(found: number, remaining: number): { tone: "success" | "info"; text: string } {
  if (found === 0) return { tone: "info", text: "None of the missing files are in that folder. Try another one." };
  const first = found === 1 ? "Found 1 file." : `Found ${found} files.`;
  return { tone: "success", text: remaining > 0 ? `${first} ${remaining} still missing: try another folder.` : first };
}
