// How Home's ways into an episode reach a project document.

import { invoke_command, shell_op } from "./bridge";
import { new_project, parse_project } from "../project/document";
import type { ProjectDocument } from "../project/types";

export type { ProjectDocument };

/** A blank episode: a 16:9 project with clean captions. */
export function new_episode_project(name = "New episode"): ProjectDocument {
  return { ...new_project(name), aspect: "16:9", captionStyle: "clean" };
}

/** The auto-saved copy of a recent project. */
export async function load_autosaved_project(id: string): Promise<ProjectDocument> {
  return parse_project(await invoke_command<string>("open_autosaved_project", { id }));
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
  return { ...parse_project(text), filePath: path };
}
