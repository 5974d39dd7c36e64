// Asking the user for a folder through the shell's dialog.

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
