// The offer to bring back work that was not saved when the program last closed.

import { invoke_command } from "./bridge";

export const EDITING_KEY = "kavra.editing";

export interface EditingRecord {
  id: string;
  name: string;
  filePath?: string | null;
}

export interface AutosaveVersion {
  file: string;
  savedAt: number;
}

export interface RecoverCandidate extends AutosaveVersion {
  id: string;
  name: string;
}

/** The project that was open in the editor when the last run ended, if any. */
export function read_editing_record(): EditingRecord | null {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(EDITING_KEY) ?? "null");
    if (!value || typeof value !== "object") return null;
    const record = value as EditingRecord;
    return typeof record.id === "string" && record.id !== "" ? record : null;
  } catch {
    return null;
  }
}

export function clear_editing_record(): void {
  try {
    localStorage.removeItem(EDITING_KEY);
  } catch {
    // nothing to clear
  }
}

/** The newest version, only when it is more than a second newer than the saved file. */
export function newest_autosave_after(fileSavedAt: number, versions: readonly AutosaveVersion[]): AutosaveVersion | undefined {
  let newest: AutosaveVersion | undefined;
  for (const version of versions) if (!newest || version.savedAt > newest.savedAt) newest = version;
  return newest && newest.savedAt - fileSavedAt > 1000 ? newest : undefined;
}

export function format_saved_ago(now: number, at: number): string {
  const minutes = Math.floor(Math.max(0, now - at) / 60000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return hours === 1 ? "1 hour ago" : `${hours} hours ago`;
  const days = Math.floor(hours / 24);
  return days === 1 ? "yesterday" : `${days} days ago`;
}

export function format_clock_time(at: number): string {
  const date = new Date(at);
  return `${date.getHours()}:${String(date.getMinutes()).padStart(2, "0")}`;
}

async function saved_at(command: string, args: Record<string, unknown>): Promise<number> {
  try {
    const text = await invoke_command<string>(command, args);
    const value = Number((JSON.parse(text) as { updatedAt?: unknown }).updatedAt);
    return Number.isFinite(value) ? value : 0;
  } catch {
    return 0;
  }
}

/**
 * Looks once for newer unsaved work of the project that was open at the last close.
 * The editing record is cleared at once, so the offer is made only once.
 */
export async function find_recover_candidate(): Promise<RecoverCandidate | null> {
  const record = read_editing_record();
  if (!record) return null;
  clear_editing_record();
  const autosaved = await saved_at("open_autosaved_project", { id: record.id });
  const file = record.filePath ? await saved_at("open_project", { path: record.filePath }) : autosaved;
  const versions = await invoke_command<AutosaveVersion[]>("list_autosave_versions", { id: record.id }).catch(() => []);
  const candidates: AutosaveVersion[] = Array.isArray(versions) ? [...versions] : [];
  if (record.filePath) candidates.push({ file: "", savedAt: autosaved });
  const newest = newest_autosave_after(file, candidates);
  return newest ? { ...newest, id: record.id, name: record.name } : null;
}

/** The text of the offered copy: an auto-save version, or the auto-saved copy itself. */
export function load_recover_text(candidate: RecoverCandidate): Promise<string> {
  return candidate.file
    ? invoke_command<string>("open_autosave_version", { id: candidate.id, file: candidate.file })
    : invoke_command<string>("open_autosaved_project", { id: candidate.id });
}
