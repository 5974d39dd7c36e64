// Key strings, preset maps and the user's keymap. A key string is the modifiers
// in the order Ctrl, Control, Alt, Shift, then one key name, joined by "+".
// Keys are read by physical position (KeyboardEvent.code), so the keyboard
// layout does not matter.

import { get_settings, update_settings, type KeysSetting } from "../../app/stores/settings";
import { is_mac_platform } from "../../app/shortcut";
import { CATALOGUE, KEY_PRESETS, PRESET_IDS, type KeyPreset, type KeySource, type PresetId } from "./catalogue";

export type Keymap = Record<string, string[]>;

export const NOT_A_KEYMAP = "That file isn't a Kavra keymap.";
export const KEYMAP_FILE_NAME = "kavra-shortcuts.json";

const ACTION_IDS = new Set(CATALOGUE.map((a) => a.id));

/** The fixed map of Quick mode: no preset, no custom keys. */
export const QUICK_KEYMAP: Keymap = {
  "play.toggle": ["Space"],
  "edit.split": ["S"],
  "edit.delete": ["Delete", "Backspace"],
  "edit.undo": ["Ctrl+Z"],
  "edit.redo": ["Ctrl+Shift+Z", "Ctrl+Y"],
  "app.save": ["Ctrl+S"],
  "app.saveAs": ["Ctrl+Shift+S"],
  "app.export": ["Ctrl+E"],
  "app.shortcuts": ["Shift+/"],
  "play.fullscreen": ["F"],
  "app.actions": ["Ctrl+K"],
  "edit.cam1": ["1"],
  "edit.cam2": ["2"],
  "edit.cam3": ["3"],
  "edit.cam4": ["4"],
};

const CODE_NAMES: Record<string, string> = {
  Space: "Space",
  ArrowLeft: "Left",
  ArrowRight: "Right",
  ArrowUp: "Up",
  ArrowDown: "Down",
  Delete: "Delete",
  Backspace: "Backspace",
  Home: "Home",
  End: "End",
  Enter: "Enter",
  NumpadEnter: "Enter",
  Escape: "Escape",
  Tab: "Tab",
  Equal: "=",
  NumpadAdd: "=",
  Minus: "-",
  NumpadSubtract: "-",
  Backslash: "\\",
  IntlBackslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  BracketLeft: "[",
  BracketRight: "]",
  Backquote: "`",
};

function key_name(code: string): string | undefined {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^(Digit|Numpad)[0-9]$/.test(code)) return code.slice(-1);
  if (/^F([1-9]|1[0-2])$/.test(code)) return code;
  return CODE_NAMES[code];
}

export interface KeyEventLike {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function platform_is_mac(): boolean {
  return is_mac_platform();
}

/** The key string of a key press, or undefined for a modifier alone or an unknown key. */
export function key_of_event(event: KeyEventLike, mac = platform_is_mac()): string | undefined {
  const name = key_name(event.code);
  if (!name) return undefined;
  const parts: string[] = [];
  if (mac ? event.metaKey : event.ctrlKey) parts.push("Ctrl");
  if (mac && event.ctrlKey) parts.push("Control");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  parts.push(name);
  return parts.join("+");
}

export function preset_of(id: string | undefined): KeyPreset {
  return KEY_PRESETS.find((p) => p.id === id) ?? KEY_PRESETS[0];
}

function source_keys(source: KeySource, mac: boolean): string[] {
  const text = typeof source === "string" ? source : source[mac ? 1 : 0];
  return text.split(" | ").filter((part) => part !== "");
}

const preset_cache = new Map<string, Keymap>();

/** The preset's own map for a platform, with the common fill-in applied. */
export function preset_base_keymap(id: PresetId, mac: boolean): Keymap {
  const cache_key = `${id}:${mac}`;
  const cached = preset_cache.get(cache_key);
  if (cached) return cached;
  const read = (preset: PresetId): Keymap => {
    const map: Keymap = {};
    for (const action of CATALOGUE) {
      let keys = source_keys(action.keys[preset], mac);
      if (preset === "finalcut" && !mac) keys = keys.map((k) => k.replace(/Control\+/g, "Alt+"));
      map[action.id] = keys;
    }
    return map;
  };
  const map = read(id);
  if (id !== "premiere") {
    const fallback = read("premiere");
    const used = new Set(Object.values(map).flat());
    for (const action of CATALOGUE) {
      if (action.common && map[action.id].length === 0) map[action.id] = fallback[action.id].filter((k) => !used.has(k));
    }
  }
  preset_cache.set(cache_key, map);
  return map;
}

/** The preset map of the platform with the user's custom entries laid over it. */
export function preset_keymap(keys: KeysSetting | undefined, mac = platform_is_mac()): Keymap {
  const preset = preset_of(keys?.preset).id;
  const map: Keymap = { ...preset_base_keymap(preset, mac) };
  for (const [id, list] of Object.entries(keys?.custom ?? {})) {
    if (ACTION_IDS.has(id) && Array.isArray(list)) map[id] = list.filter((k) => typeof k === "string");
  }
  return map;
}

/** Key string → the first action, in catalogue order, that lists it. */
export function key_index(map: Keymap): Map<string, string> {
  const index = new Map<string, string>();
  for (const action of CATALOGUE) for (const key of map[action.id] ?? []) if (!index.has(key)) index.set(key, action.id);
  return index;
}

export interface ActiveKeymap {
  map: Keymap;
  index: Map<string, string>;
  preset: KeyPreset;
  quick: boolean;
}

const quick_index = key_index(QUICK_KEYMAP);
let active_cache: { keys: unknown; mode: unknown; value: ActiveKeymap } | undefined;

/** The keymap in force for the current mode and settings. */
export function active_keymap(): ActiveKeymap {
  const settings = get_settings();
  if (active_cache && active_cache.keys === settings.keys && active_cache.mode === settings.mode) return active_cache.value;
  const preset = preset_of(settings.keys?.preset);
  let value: ActiveKeymap;
  if (settings.mode === "quick") value = { map: QUICK_KEYMAP, index: quick_index, preset, quick: true };
  else {
    const map = preset_keymap(settings.keys);
    value = { map, index: key_index(map), preset, quick: false };
  }
  active_cache = { keys: settings.keys, mode: settings.mode, value };
  return value;
}

const ARROWS: Record<string, string> = { Left: "←", Right: "→", Up: "↑", Down: "↓" };
const MAC_KEYS: Record<string, string> = { Backspace: "⌫", Delete: "⌦", Enter: "↩", Escape: "Esc", Control: "⌃" };
const MAC_MODIFIERS: Record<string, string> = { Ctrl: "⌘", Cmd: "⌘", Alt: "⌥", Shift: "⇧", Control: "⌃" };

/** A key string as it is shown to the user. */
export function key_label(key: string, mac = platform_is_mac()): string {
  const parts = key.split("+");
  // "Ctrl+=" splits into ["Ctrl", "="]; a lone "+" never occurs as a key name.
  const name = parts.pop() ?? "";
  const shown = ARROWS[name] ?? (mac ? (MAC_KEYS[name] ?? name) : name === "Delete" ? "Del" : name);
  if (!mac) return [...parts, shown].join("+");
  return parts.map((m) => MAC_MODIFIERS[m] ?? m).join("") + shown;
}

/** The shown form of an action's first key in the active keymap, or undefined. */
export function first_key_label(id: string): string | undefined {
  const key = active_keymap().map[id]?.[0];
  return key ? key_label(key) : undefined;
}

/** "<key>" of an action for a sentence: its first key, or "its key" when it has none. */
export function key_phrase(id: string): string {
  return first_key_label(id) ?? "its key";
}

// ---- changing the keymap --------------------------------------------------------

function keys_setting(): KeysSetting {
  const keys = get_settings().keys;
  return { preset: preset_of(keys?.preset).id, custom: { ...(keys?.custom ?? {}) } };
}

export function choose_preset(id: PresetId): void {
  update_settings({ keys: { preset: id, custom: {} }, keysNote: "seen" });
}

/** Gives an action exactly this key and takes the key away from every other action. */
export function assign_key(id: string, key: string): void {
  const keys = keys_setting();
  const map = preset_keymap(keys);
  keys.custom[id] = [key];
  for (const action of CATALOGUE) {
    if (action.id === id) continue;
    const current = map[action.id] ?? [];
    if (current.includes(key)) keys.custom[action.id] = current.filter((k) => k !== key);
  }
  update_settings({ keys });
}

export function clear_keys(id: string): void {
  const keys = keys_setting();
  keys.custom[id] = [];
  update_settings({ keys });
}

export function reset_key(id: string): void {
  const keys = keys_setting();
  delete keys.custom[id];
  update_settings({ keys });
}

export function reset_all_keys(): void {
  update_settings({ keys: { ...keys_setting(), custom: {} } });
}

export function export_keymap(): string {
  const keys = keys_setting();
  return JSON.stringify({ kavra: "keymap", version: 1, preset: keys.preset, custom: keys.custom }, null, 2);
}

/** Reads a keymap file's text; throws NOT_A_KEYMAP when it is not one. */
export function parse_keymap(text: string): KeysSetting {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error(NOT_A_KEYMAP);
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) throw new Error(NOT_A_KEYMAP);
  const record = value as { preset?: unknown; custom?: unknown };
  if (typeof record.preset !== "string" || !PRESET_IDS.includes(record.preset as PresetId)) throw new Error(NOT_A_KEYMAP);
  if (!record.custom || typeof record.custom !== "object" || Array.isArray(record.custom)) throw new Error(NOT_A_KEYMAP);
  const custom: Record<string, string[]> = {};
  for (const [id, list] of Object.entries(record.custom as Record<string, unknown>)) {
    if (!ACTION_IDS.has(id) || !Array.isArray(list)) continue;
    if (!list.every((k) => typeof k === "string" && k.length < 40)) continue;
    custom[id] = list as string[];
  }
  return { preset: record.preset, custom };
}

export function import_keymap(text: string): void {
  update_settings({ keys: parse_keymap(text), keysNote: "seen" });
}
