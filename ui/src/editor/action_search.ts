// Ranking for the action search (Ctrl+K): panels, one-tap edits and keyboard
// actions in one list, found by words of their label and group.

import { PANELS, type ModeSettings } from "./layout";

export interface SearchAction {
  id: string;
  label: string;
  group: string;
  icon?: string;
  /** The first key of the action, as key caps text. */
  keys?: string;
  /** Why the action can't run now; a blocked row is shown but never runs. */
  blocked?: string;
  run: () => void;
}

export const MAX_LISTED = 40;

/**
 * With no words: recent actions first (newest first), then the rest in catalogue
 * order. Otherwise every action whose "label group" holds every word, those whose
 * label starts with the first word first; at most forty.
 */
export function rank_actions(catalogue: readonly SearchAction[], query: string, recent: readonly string[]): SearchAction[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) {
    const by_id = new Map(catalogue.map((a) => [a.id, a]));
    const first = recent.map((id) => by_id.get(id)).filter((a): a is SearchAction => a !== undefined);
    const firsts = new Set(first.map((a) => a.id));
    return [...first, ...catalogue.filter((a) => !firsts.has(a.id))].slice(0, MAX_LISTED);
  }
  const hits = catalogue.filter((a) => {
    const text = `${a.label} ${a.group}`.toLowerCase();
    return words.every((w) => text.includes(w));
  });
  const leading = hits.filter((a) => a.label.toLowerCase().startsWith(words[0]));
  const rest = hits.filter((a) => !a.label.toLowerCase().startsWith(words[0]));
  return [...leading, ...rest].slice(0, MAX_LISTED);
}

/** "Open <tab>" for every tab of the mode. */
export function panel_actions(mode: ModeSettings, open: (tab: string) => void): SearchAction[] {
  return mode.tabs.map((tab) => {
    const info = PANELS.find((p) => p.id === tab);
    const label = info?.label ?? tab;
    return { id: `panel.${tab}`, label: `Open ${label}`, group: "Panel", icon: info?.icon, run: () => open(tab) };
  });
}

/** Arrow keys wrap around the list. */
export function move_highlight(index: number, step: 1 | -1, count: number): number {
  if (count === 0) return 0;
  return (index + step + count) % count;
}
