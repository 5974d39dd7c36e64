// What every window's page does when it loads, then what it renders by URL fragment.

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./AppRoot";
import { install_error_hooks } from "./error_hooks";
import { OutputWindow } from "./screens/OutputWindow";
import { RecordingBar } from "../recording/RecordingBar";
import { EDITION } from "./edition";
import { TooltipLayer } from "./kit/TooltipLayer";
import { is_mac_platform } from "./shortcut";
import { window_set_title, window_start_dragging, window_toggle_maximize } from "./window";

export type PageKind = "main" | "output" | "rec-control";

export function page_kind(hash: string): PageKind {
  if (hash === "#rec-control") return "rec-control";
  if (hash === "#output") return "output";
  return "main";
}

function allows_own_menu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest('input, textarea, [contenteditable="true"]') !== null;
}

/** The page-wide set-up that every window shares. */
export function prepare_document(doc: Document = document): void {
  const root = doc.documentElement;
  root.setAttribute("data-edition", EDITION.id);
  doc.title = EDITION.name;
  window_set_title(EDITION.name).catch(() => {});
  if (is_mac_platform()) root.classList.add("is-mac");
  doc.addEventListener("contextmenu", (event) => {
    if (!allows_own_menu(event.target)) event.preventDefault();
  });
  // Title bars are drag regions of the frameless window: pressing on the bar
  // itself (not on a control inside it) and moving moves the window, a double
  // press maximises. The move starts only once the pointer has travelled a few
  // pixels: a window manager that takes the pointer at the first press would
  // never let the second press of a double-click arrive.
  let press: { x: number; y: number } | null = null;
  doc.addEventListener("mousedown", (event) => {
    press = null;
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.hasAttribute("data-drag-region")) return;
    // Presses count on while they come quickly: every second one toggles.
    if (event.detail % 2 === 0) window_toggle_maximize().catch(() => {});
    else press = { x: event.screenX, y: event.screenY };
  });
  doc.addEventListener("mousemove", (event) => {
    if (!press) return;
    if ((event.buttons & 1) === 0) {
      press = null;
      return;
    }
    if (Math.hypot(event.screenX - press.x, event.screenY - press.y) < DRAG_THRESHOLD_PX) return;
    press = null;
    window_start_dragging().catch(() => {});
  });
  doc.addEventListener("mouseup", () => {
    press = null;
  });
}

/** How far the pointer moves on a title bar before the window follows it. */
const DRAG_THRESHOLD_PX = 4;

export function boot(container: HTMLElement): void {
  install_error_hooks();
  prepare_document();
  const kind = page_kind(location.hash);
  if (kind === "rec-control") {
    document.documentElement.classList.add("is-rec-control");
    createRoot(container).render(
      <StrictMode>
        <RecordingBar />
      </StrictMode>,
    );
    return;
  }
  if (kind === "output") {
    document.documentElement.classList.add("is-output");
    createRoot(container).render(
      <StrictMode>
        <OutputWindow />
      </StrictMode>,
    );
    return;
  }
  createRoot(container).render(
    <StrictMode>
      <AppRoot />
      <TooltipLayer />
    </StrictMode>,
  );
}
