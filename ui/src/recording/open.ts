// The page-wide flag that shows the recording dialog, so Home and the Media panel open the same one.

import { useSyncExternalStore } from "react";
import { listener_set } from "../app/stores/listeners";

let open = false;
const listeners = listener_set();

function set_open(next: boolean): void {
  if (open === next) return;
  open = next;
  listeners.tell();
}

export function open_record_dialog(): void {
  set_open(true);
}

export function close_record_dialog(): void {
  set_open(false);
}

export function use_record_dialog_open(): boolean {
  return useSyncExternalStore(listeners.subscribe, () => open, () => open);
}
