// The window around the page, reached through the shell's own operations.
// Every operation here may fail (no shell window, serve mode without one);
// callers decide whether a failure matters.

import { shell_op } from "./bridge";

export interface Size {
  width: number;
  height: number;
}

export function window_is_maximized(): Promise<boolean> {
  return shell_op<boolean>("window|is_maximized");
}

export function window_minimize(): Promise<void> {
  return shell_op("window|minimize");
}

export function window_toggle_maximize(): Promise<void> {
  return shell_op("window|toggle_maximize");
}

export function window_close(): Promise<void> {
  return shell_op("window|close");
}

export function window_start_dragging(): Promise<void> {
  return shell_op("window|start_dragging");
}

export function window_set_title(title: string): Promise<void> {
  return shell_op("window|set_title", { title });
}

export function webview_set_zoom(scale: number): Promise<void> {
  return shell_op("webview|set_zoom", { scale });
}

/** The window's inner size in logical pixels, as the shell knows it. */
export async function window_inner_logical_size(): Promise<Size> {
  const [size, factor] = await Promise.all([
    shell_op<Size>("window|inner_size"),
    shell_op<number>("window|scale_factor"),
  ]);
  if (!size || !(factor > 0) || !(size.width > 0) || !(size.height > 0)) throw new Error("no window size");
  return { width: size.width / factor, height: size.height / factor };
}

interface Monitor {
  size?: Size;
  workArea?: { size?: Size };
}

/** Maximises the window when it is larger than the work area of its monitor. */
export async function maximise_if_oversized(): Promise<void> {
  const [outer, monitor] = await Promise.all([
    shell_op<Size>("window|outer_size"),
    shell_op<Monitor | null>("window|current_monitor"),
  ]);
  const area = monitor?.workArea?.size ?? monitor?.size;
  if (!outer || !area) return;
  if (outer.width > area.width || outer.height > area.height) await shell_op("window|maximize");
}

/** The application version from the shell. */
export function shell_app_version(): Promise<string> {
  return shell_op<string>("app|version");
}
