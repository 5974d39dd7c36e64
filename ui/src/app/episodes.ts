// How Home's ways into an episode reach a project document.

import { invoke_command, shell_op } from "./bridge";

/** The project document as the root views pass it around; its shape is the editor's. */
export interface ProjectDocument {
  id?: string;
  name?: string;
  tracks: unknown[];
  filePath?: string;
  unsaved?: boolean;
  [key: string]: unknown;
}

export const NOT_A_PROJECT = "That file isn't a Kavra project.";

export function parse_project_text(text: string): ProjectDocument {
  const value: unknown = JSON.parse(text);
  if (!value || typeof value !== "object" || Array.isArray(value)) throw new Error(NOT_A_PROJECT);
  if (!Array.isArray((value as { tracks?: unknown }).tracks)) throw new Error(NOT_A_PROJECT);
  return value as ProjectDocument;
}

/** A blank episode: a 16:9 project with clean captions. */
export function new_episode_project(name = "New episode"): ProjectDocument {
  const now = Date.now();
  return { name, aspect: "16:9", captionStyle: "clean", tracks: [], createdAt: now, updatedAt: now };
}

/** The auto-saved copy of a recent project. */
export async function load_autosaved_project(id: string): Promise<ProjectDocument> {
  const text = await invoke_command<string>("open_autosaved_project", { id });
  return parse_project_text(text);
}

/** Asks for a project file and reads it; nothing when the dialog is cancelled. */
export async function open_project_dialog(): Promise<ProjectDocument | null> {
  const picked = await shell_op<string | string[] | null>("dialog|open", {
    title: "Open project",
    multiple: false,
    directory: false,
    filters: [{ name: "Kavra project", extensions: ["kavra"] }],
  });
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (!path) return null;
  const text = await invoke_command<string>("open_project", { path });
  return { ...parse_project_text(text), filePath: path };
}
