// The one toast on screen: a new message replaces the shown one.

import { useSyncExternalStore } from "react";
import type { ToastMessage } from "./Toast";

let current: ToastMessage | null = null;
const listeners = new Set<() => void>();

function publish(next: ToastMessage | null): void {
  current = next;
  for (const listener of [...listeners]) listener();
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
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => current,
    () => current,
  );
}
