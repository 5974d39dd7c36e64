// The daily copy of the saved projects into the user's backup folder.

import { invoke_command } from "./bridge";
import { get_settings, update_settings } from "./stores/settings";

export function local_day(date: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** Copies the projects once a day (or now when forced); answers the number copied, or nothing when no work was due. */
export async function run_daily_backup(force = false): Promise<number | undefined> {
  const { backupFolder, lastBackupDay } = get_settings();
  const day = local_day();
  if (!backupFolder) return undefined;
  if (!force && lastBackupDay === day) return undefined;
  const copied = await invoke_command<number>("backup_projects", { dest: backupFolder, day });
  update_settings({ lastBackupDay: day });
  return copied;
}
