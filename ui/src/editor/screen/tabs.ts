// Opening a tab of the left panel. It knows which tabs have a view through
// the panel table's registration (panels.ts), so the actions can open tabs
// without pulling every panel in.

import { get_settings, update_settings } from "../../app/stores/settings";
import { key_phrase } from "../actions/keymap";
import { coming_panel_note } from "../layout";
import type { EditorStore } from "./store";

let views: Readonly<Record<string, unknown>> | null = null;

/** The panel table says which tabs have a view. */
export function register_tab_views(table: Readonly<Record<string, unknown>>): void {
  views = table;
}

/** Whether a tab has a view in this build (else its controls say what it will do, disabled). */
export function has_tab_view(tab: string): boolean {
  return views === null || Object.prototype.hasOwnProperty.call(views, tab);
}

const tab_switches = new WeakMap<EditorStore, number>();
const TAB_TIP = "actions";

/**
 * Opens a tab (and the panel); the twelfth switch of a session shows the action
 * search tip once ever. A tab that isn't in this build says what it will do instead.
 */
export function open_tab(store: EditorStore, tab: string): void {
  if (!has_tab_view(tab)) {
    store.notify({ tone: "info", text: coming_panel_note(tab) });
    return;
  }
  if (store.ui().tab !== tab) {
    const count = (tab_switches.get(store) ?? 0) + 1;
    tab_switches.set(store, count);
    const seen = get_settings().tipsSeen ?? [];
    if (count === 12 && !seen.includes(TAB_TIP)) {
      update_settings({ tipsSeen: [...seen, TAB_TIP] });
      // the key of the keymap in use: Ctrl+K in Quick, Ctrl+Shift+P with the Premiere keys
      store.notify({ tone: "info", text: `Tip: press ${key_phrase("app.actions")} and type what you want to do.` });
    }
  }
  store.set_ui({ tab, leftOpen: true, stepsShown: false });
}
