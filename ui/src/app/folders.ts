// Asking the user for a folder through the shell's dialog.

import { shell_op } from "./bridge";

/** The folder picked in the shell's folder dialog; none when it was cancelled or failed. */
export async function pick_folder(title: string): Promise<string | null> {
  const picked = await shell_op<string | string[] | null>("dialog|open", { title, directory: true, multiple: false }).catch(() => null);
  const first = Array.isArray(picked) ? picked[0] : picked;
  return typeof first === "string" && first ? first : null;
}
