// The page-wide flag that shows the settings screen, so Home and the editor open the same one.

import { useSyncExternalStore } from "react";
import { listener_set } from "./stores/listeners";

let settings_open = false;
const listeners = listener_set();

function set_settings_open(open: boolean): void {
  if (settings_open === open) return;
  settings_open = open;
  listeners.tell();
}

export function open_settings(): void {
  set_settings_open(true);
}

export function close_settings(): void {
  set_settings_open(false);
}

export function use_settings_open(): boolean {
  return useSyncExternalStore(listeners.subscribe, () => settings_open, () => settings_open);
}
