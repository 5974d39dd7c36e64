// The one toast on screen: a new message replaces the shown one.

import { useSyncExternalStore } from "react";
import type { ToastMessage } from "./Toast";
import { listener_set } from "../stores/listeners";

let current: ToastMessage | null = null;
const listeners = listener_set();

function publish(next: ToastMessage | null): void {
  current = next;
  listeners.tell();
}

/** Shows a toast; a screen's way to report how an action went. */
export function notify(message: ToastMessage): void {
  publish({ ...message });
}

/** Clears the toast when it is still the one given. */
export function clear_toast(message: ToastMessage): void {
  if (current === message) publish(null);
}

export function use_toast(): ToastMessage | null {
  return useSyncExternalStore(listeners.subscribe, () => current, () => current);
}
