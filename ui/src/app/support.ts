// The support report and the support chat.

import { invoke_command, shell_op } from "./bridge";
import { get_settings } from "./stores/settings";

/** The support contact's chat address, a setting of the build. */
export const SUPPORT_CHAT_URL: string = import.meta.env.VITE_SUPPORT_CHAT_URL ?? "https://wa.me/";

export const SUPPORT_REPORT_MESSAGE = "Hi, I need help with Kavra. I'm attaching my support report.";

export function support_chat_url(message?: string): string {
  if (!message) return SUPPORT_CHAT_URL;
  const joiner = SUPPORT_CHAT_URL.includes("?") ? "&" : "?";
  return `${SUPPORT_CHAT_URL}${joiner}text=${encodeURIComponent(message)}`;
}

export function open_support_chat(message?: string): void {
  shell_op("opener|open_url", { url: support_chat_url(message) }).catch(() => {});
}

/** Saves the support report to Downloads, shows it in the file manager and answers its path. */
export async function make_support_report(): Promise<string> {
  const { keys, ...rest } = get_settings();
  const settings = { ...rest, keyPreset: keys?.preset };
  const hardware = await invoke_command("hardware_info").catch(() => null);
  const extra = JSON.stringify({ settings, hardware }, null, 2);
  const path = await invoke_command<string>("support_report", { extra });
  shell_op("opener|reveal", { path }).catch(() => {});
  return path;
}
