// The interface's settings record, kept in local storage under "kavra.settings".
// Read once per page; every change is stored at once and published to subscribers.

import { useSyncExternalStore } from "react";
import { listener_set } from "./listeners";

export const SETTINGS_KEY = "kavra.settings";

export type ExportQuality = "draft" | "standard" | "high";
export type TimeFormat = "timecode" | "seconds";
export type InterfaceMode = "quick" | "craft" | "studio";

export interface KeysSetting {
  preset: string;
  custom: Record<string, string[]>;
}

export interface FirstReel {
  video?: boolean;
  captions?: boolean;
  export?: boolean;
  hidden?: boolean;
}

export interface AppSettings {
  exportQuality: ExportQuality;
  exportFolder: string;
  captionLanguage: string;
  gpu: boolean;
  autoUpdate: boolean;
  timeFormat: TimeFormat;
  mode: InterfaceMode;
  modeHintsSeen: InterfaceMode[];
  timeSaved: { lifetime: number; day: string; today: number };
  keys: KeysSetting;
  keysNote: "new" | "news" | "seen";
  autoSave: boolean;
  autoSaveMinutes: number;
  autoSaveKeep: number;
  autoSaveIdle: boolean;
  captionWords: string;
  tourDone: boolean;
  uiScale: number;
  reduceMotion: boolean;
  backupFolder: string;
  lastBackupDay: string;
  setupDone: boolean;
  firstReel: FirstReel;
  tipsSeen: string[];
  captionMaxChars: number;
  captionKeywords: boolean;
  lightPreview: boolean;
  /** Terms count as accepted at 1 or more; absent on a fresh install, so read as 0. */
  eulaAccepted: number;
  seenVersion?: string;
  /** The AI tool groups the setup screen last said couldn't be installed (it isn't opened again by itself for them). */
  setupMissingSeen?: string[];
  /** Keys this table does not name survive a round trip unchanged. */
  [other: string]: unknown;
}

export function default_settings(): AppSettings {
  return {
    exportQuality: "high",
    exportFolder: "",
    captionLanguage: "auto",
    gpu: true,
    autoUpdate: true,
    timeFormat: "timecode",
    mode: "quick",
    modeHintsSeen: [],
    timeSaved: { lifetime: 0, day: "", today: 0 },
    keys: { preset: "premiere", custom: {} },
    keysNote: "new",
    autoSave: true,
    autoSaveMinutes: 2,
    autoSaveKeep: 20,
    autoSaveIdle: true,
    captionWords: "",
    tourDone: false,
    uiScale: 1,
    reduceMotion: false,
    backupFolder: "",
    lastBackupDay: "",
    setupDone: false,
    firstReel: {},
    tipsSeen: [],
    captionMaxChars: 32,
    captionKeywords: true,
    lightPreview: false,
    eulaAccepted: 0,
  };
}

function read_storage(): string | null {
  try {
    return localStorage.getItem(SETTINGS_KEY);
  } catch {
    return null;
  }
}

/** The record a page starts with, from the stored text (null when nothing is stored). */
export function settings_from_text(text: string | null): AppSettings {
  const defaults = default_settings();
  if (text === null) return defaults;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return defaults;
  }
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return defaults;
  const record = { ...(stored as Record<string, unknown>) };
  // A record from before these keys existed belongs to someone who already knows
  // the program: keep the fuller interface and skip the first-run steps.
  if (typeof record.mode !== "string" || record.mode === "") record.mode = "craft";
  if (!("keys" in record)) record.keysNote = "news";
  if (!("setupDone" in record)) record.setupDone = true;
  if (!("firstReel" in record)) record.firstReel = { hidden: true };
  return { ...defaults, ...record } as AppSettings;
}

let current: AppSettings = settings_from_text(read_storage());
const listeners = listener_set();

export function get_settings(): AppSettings {
  return current;
}

export function update_settings(patch: Partial<AppSettings>): void {
  current = { ...current, ...patch };
  try {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(current));
  } catch {
    // storage full or refused: the page keeps working with the record in memory
  }
  listeners.tell();
}

export const subscribe_settings = listeners.subscribe;

export function use_settings(): AppSettings {
  return useSyncExternalStore(subscribe_settings, get_settings, get_settings);
}

/** Test hook: reads local storage again as a fresh page would. */
export function reload_settings_for_tests(): void {
  current = settings_from_text(read_storage());
}
