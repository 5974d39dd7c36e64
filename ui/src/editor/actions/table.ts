// The one table of editor actions: each catalogue entry (id, label, group, keys
// per preset) joined with when it is enabled and what it does. Menus, key
// dispatch, toasts that name a key, the keymap settings and action search all
// read this table.

import { CATALOGUE, type CatalogueEntry } from "./catalogue";
import type { EditorStore } from "../screen/store";
import { BEHAVIOURS } from "./behaviours";

export interface ActionBehaviour {
  /** Whether the action can run now (menus grey it out otherwise); absent means always. */
  enabled?: (store: EditorStore) => boolean;
  perform: (store: EditorStore) => void;
}

export type EditorAction = CatalogueEntry & ActionBehaviour;

export const ACTIONS: readonly EditorAction[] = CATALOGUE.map((entry) => ({ ...entry, ...BEHAVIOURS[entry.id] }));

const BY_ID = new Map(ACTIONS.map((a) => [a.id, a]));

export function action_by_id(id: string): EditorAction | undefined {
  return BY_ID.get(id);
}

/** Runs an action when it exists and is enabled; answers whether it ran. */
export function run_action(store: EditorStore, id: string): boolean {
  const action = BY_ID.get(id);
  if (!action || (action.enabled && !action.enabled(store))) return false;
  action.perform(store);
  return true;
}
