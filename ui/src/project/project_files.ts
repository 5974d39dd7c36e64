// The project-file client of the editor: file saves through the save dialog,
// the recent-projects copy, auto-save versions and the editing marker.

import { invoke_command, shell_op } from "../app/bridge";
import { EDITING_KEY, format_clock_time, type AutosaveVersion, type EditingRecord } from "../app/recover";
import { parse_project, serialize_project } from "./document";
import type { ProjectDocument } from "./types";

export const PROJECT_FILTER = { name: "Kavra project", extensions: ["kavra"] };

export function autosave_to_recent(doc: ProjectDocument, unsaved = false): Promise<unknown> {
  return invoke_command("autosave_project", { id: doc.id, json: serialize_project({ ...doc, updatedAt: Date.now() }, unsaved) });
}

/** The file name without its folders. */
export function file_name(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

async function write_file(doc: ProjectDocument, path: string): Promise<ProjectDocument> {
  const saved: ProjectDocument = { ...doc, filePath: path, updatedAt: Date.now() };
  delete saved.unsaved;
  await invoke_command("save_project_as", { path, json: serialize_project(saved) });
  return saved;
}

/** Asks where to save; none when the dialog is cancelled. */
export async function save_project_file_as(doc: ProjectDocument): Promise<ProjectDocument | null> {
  const picked = await shell_op<string | null>("dialog|save", {
    title: "Save project",
    defaultPath: `${doc.name || "My reel"}.kavra`,
    filters: [PROJECT_FILTER],
  });
  if (typeof picked !== "string" || picked === "") return null;
  return write_file(doc, picked);
}

export function save_project_file(doc: ProjectDocument): Promise<ProjectDocument | null> {
  const path = typeof doc.filePath === "string" && doc.filePath !== "" ? doc.filePath : undefined;
  return path ? write_file(doc, path) : save_project_file_as(doc);
}

export async function open_recent_project(id: string): Promise<ProjectDocument> {
  return parse_project(await invoke_command<string>("open_autosaved_project", { id }));
}

export function write_version(doc: ProjectDocument, text: string, keep: number): Promise<unknown> {
  return invoke_command("autosave_version", { id: doc.id, json: text, keep });
}

export async function list_versions(id: string): Promise<AutosaveVersion[]> {
  try {
    const list = await invoke_command<AutosaveVersion[]>("list_autosave_versions", { id });
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

export async function open_version(id: string, file: string): Promise<ProjectDocument> {
  return parse_project(await invoke_command<string>("open_autosave_version", { id, file }));
}

/** Opens a version as a project of its own, so saving it never overwrites the original. */
export function version_as_project(doc: ProjectDocument, version: AutosaveVersion): ProjectDocument {
  const copy: ProjectDocument = {
    ...doc,
    id: `${doc.id}-${version.savedAt.toString(36)}`,
    name: `${doc.name ?? ""} (auto-saved ${format_clock_time(version.savedAt)})`,
  };
  delete copy.filePath;
  delete copy.unsaved;
  return copy;
}

export function set_editing_marker(value: EditingRecord | null): void {
  try {
    if (value) localStorage.setItem(EDITING_KEY, JSON.stringify(value));
    else localStorage.removeItem(EDITING_KEY);
  } catch {
    // storage refused: recovery just won't be offered
  }
}

export function version_due(o: { enabled: boolean; changed: boolean; now: number; lastAt: number; minutes: number }): boolean {
  return o.enabled && o.changed && o.now >= o.lastAt + o.minutes * 60_000;
}

function same_day(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function version_label_time(now: number, t: number): string {
  const date = new Date(t);
  if (same_day(date, new Date(now))) return format_clock_time(t);
  const month = date.toLocaleString("en", { month: "short" });
  return `${date.getDate()} ${month}, ${format_clock_time(t)}`;
}
