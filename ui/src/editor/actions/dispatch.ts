// The window-wide key dispatch while the editor is open.

import { active_keymap, key_of_event } from "./keymap";
import { run_action } from "./table";
import type { EditorStore } from "../screen/store";

/** Keys that still work while a text field has the focus. */
const IN_FIELD = new Set(["app.save", "app.saveAs"]);

function in_text_field(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : null;
  if (!el) return false;
  const tag = el.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (el as HTMLElement).isContentEditable;
}

/** Whether a modal dialog is open: one marked as modal is on the page. */
export function modal_open(): boolean {
  return document.querySelector('[aria-modal="true"]') !== null;
}

export function handle_key(store: EditorStore, event: KeyboardEvent): void {
  if (event.defaultPrevented) return;
  const key = key_of_event(event);
  if (!key) return;
  const id = active_keymap().index.get(key);
  // the modal check reads the whole page, so only keys that have an action pay for it
  if (!id || modal_open()) return;
  if (in_text_field(document.activeElement) && !IN_FIELD.has(id)) return;
  event.preventDefault();
  run_action(store, id);
}

export function install_key_dispatch(store: EditorStore): () => void {
  const listener = (event: KeyboardEvent) => handle_key(store, event);
  window.addEventListener("keydown", listener);
  return () => window.removeEventListener("keydown", listener);
}
