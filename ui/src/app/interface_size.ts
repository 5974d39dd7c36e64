// Fits the user's interface size to the window: a scale above 1 shrinks towards 1
// in windows smaller than 1100 by 700, a scale below 1 is never raised.

import { in_desktop_shell } from "./bridge";
import { maximise_if_oversized, webview_set_zoom, window_inner_logical_size, type Size } from "./window";

export const UI_SCALE_MIN = 0.9;
export const UI_SCALE_MAX = 1.5;

export function clamp_ui_scale(value: number | undefined | null): number {
  const wanted = typeof value === "number" && Number.isFinite(value) ? value : 1;
  const rounded = Math.round(wanted * 20) / 20;
  return Math.min(UI_SCALE_MAX, Math.max(UI_SCALE_MIN, rounded));
}

export function fit_zoom(scale: number, width: number, height: number): number {
  const fit = Math.floor(Math.min(width / 1100, height / 700) * 20 + 1e-9) / 20;
  return Math.max(Math.min(scale, 1), Math.min(scale, fit));
}

interface SizeState {
  wanted: number;
  applied: number | undefined;
  through: "webview" | "css" | undefined;
  listening: boolean;
}

const state: SizeState = { wanted: 1, applied: undefined, through: undefined, listening: false };

async function measure(): Promise<Size> {
  try {
    return await window_inner_logical_size();
  } catch {
    // The web view's zoom shrinks the page's own size; CSS zoom leaves it alone.
    const factor = state.through === "webview" ? (state.applied ?? 1) : 1;
    return { width: window.innerWidth * factor, height: window.innerHeight * factor };
  }
}

async function fit_to_window(): Promise<void> {
  const { width, height } = await measure();
  if (width < 400 || height < 300) return;
  const zoom = fit_zoom(state.wanted, width, height);
  if (zoom === state.applied) return;
  state.applied = zoom;
  try {
    // A browser page (serve mode) cannot be zoomed from the back end.
    if (!in_desktop_shell()) throw new Error("no shell web view");
    await webview_set_zoom(zoom);
    if (state.through === "css") document.documentElement.style.removeProperty("zoom");
    state.through = "webview";
  } catch {
    document.documentElement.style.setProperty("zoom", String(zoom));
    state.through = "css";
  }
}

export async function apply_interface_size(uiScale: number | undefined, reduceMotion: boolean): Promise<void> {
  state.wanted = clamp_ui_scale(uiScale);
  document.documentElement.classList.toggle("reduce-motion", Boolean(reduceMotion));
  if (!state.listening) {
    state.listening = true;
    window.addEventListener("resize", () => {
      fit_to_window().catch(() => {});
    });
    maximise_if_oversized().catch(() => {});
  }
  await fit_to_window();
}

/** The zoom in force, for tests and for code that converts page pixels. */
export function applied_zoom(): number {
  return state.applied ?? 1;
}
