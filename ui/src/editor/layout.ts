// Interface modes, the panel catalogue and the panel sizes the editor keeps in
// local storage. Everything stored is read defensively: an unreadable or
// out-of-range value never breaks the screen, it falls back or is clamped.

import type { InterfaceMode } from "../app/stores/settings";
import type { TrackKind } from "../project/types";

export type { InterfaceMode };

export const LAYOUT_KEY = "kavra.layout.v1";
export const LAYOUTS_KEY = "kavra.layouts.v1";
export const RECENT_ACTIONS_KEY = "kavra.actions.recent";

export interface ModeInfo {
  id: InterfaceMode;
  label: string;
  hint: string;
}

export const MODES: readonly ModeInfo[] = [
  { id: "quick", label: "Quick", hint: "Big choices and one-tap edits" },
  { id: "craft", label: "Craft", hint: "All the tools, with every setting showing" },
  { id: "studio", label: "Studio", hint: "Full pro layout: resizable panels, track headers, every shortcut" },
];

export type PanelId =
  | "media"
  | "templates"
  | "text"
  | "graphics"
  | "captions"
  | "textedit"
  | "audio"
  | "mixer"
  | "voice"
  | "history"
  | "scopes"
  | "autocut"
  | "magic"
  | "boost"
  | "transcript"
  | "cameras"
  | "lineup"
  | "autoedit"
  | "sound"
  | "look"
  | "titles"
  | "chapters"
  | "reels";

export interface PanelInfo {
  id: PanelId;
  label: string;
  icon: string;
  smart?: boolean;
}

export const PANELS: readonly PanelInfo[] = [
  { id: "media", label: "Media", icon: "folder" },
  { id: "templates", label: "Templates", icon: "templates" },
  { id: "text", label: "Text", icon: "text" },
  { id: "graphics", label: "Graphics", icon: "effects" },
  { id: "captions", label: "Captions", icon: "captions" },
  { id: "textedit", label: "Edit text", icon: "transcript" },
  { id: "audio", label: "Music", icon: "music" },
  { id: "mixer", label: "Mixer", icon: "headphones" },
  { id: "voice", label: "Voice", icon: "voiceover" },
  { id: "history", label: "History", icon: "undo" },
  { id: "scopes", label: "Scopes", icon: "filters" },
  { id: "autocut", label: "Moments", icon: "auto-cut", smart: true },
  { id: "magic", label: "Magic", icon: "one-click", smart: true },
  { id: "boost", label: "Boost", icon: "boost", smart: true },
  { id: "transcript", label: "Transcript", icon: "transcript" },
  { id: "cameras", label: "Cameras", icon: "video" },
  { id: "lineup", label: "Line up", icon: "sync" },
  { id: "autoedit", label: "Auto edit", icon: "one-click" },
  { id: "sound", label: "Sound", icon: "mic" },
  { id: "look", label: "Look", icon: "filters" },
  { id: "titles", label: "Titles", icon: "text" },
  { id: "chapters", label: "Chapters", icon: "chapters" },
  { id: "reels", label: "Reels", icon: "vertical" },
];

export function panel_info(id: string): PanelInfo | undefined {
  return PANELS.find((p) => p.id === id);
}

/** The tabs served by the podcast studio panel. */
export const STUDIO_PANEL_TABS: ReadonlySet<PanelId> = new Set([
  "templates",
  "transcript",
  "cameras",
  "lineup",
  "autoedit",
  "sound",
  "look",
  "titles",
  "chapters",
  "reels",
]);

export const STEP_CARDS: Partial<Record<PanelId, { title: string; body: string }>> = {
  media: { title: "Add your video", body: "Bring in clips from your computer." },
  autocut: { title: "Find moments in this video", body: "We find the parts that work as reels." },
  captions: { title: "Add captions", body: "Words on screen, written for you." },
  templates: { title: "Pick a template", body: "Intro, outro, name cards, captions and colour in one tap." },
  text: { title: "Add text", body: "A title or a few words on screen." },
  graphics: { title: "Add graphics", body: "Intro, end card, name card and smooth transitions." },
  audio: { title: "Add music", body: "Songs and sounds made for reels." },
  cameras: { title: "Add cameras and mics", body: "2 to 4 cameras, and one mic per person." },
  lineup: { title: "Line up", body: "Check every camera and mic matches by sound." },
  autoedit: { title: "Auto edit", body: "Follow the talker, remove ums, clean every voice." },
  look: { title: "Look", body: "One look and matched colours on every camera." },
  titles: { title: "Titles", body: "Name cards, an intro and an outro." },
};

/**
 * What a tab that isn't in this build yet will do, said in one sentence. Its
 * controls show the sentence and stay disabled until the tab has a view.
 */
/** What a tab without a view will do, said where it is pressed. Every tab has its view now. */
export const COMING_PANELS: Partial<Record<PanelId, string>> = {};

/** The sentence for a tab without a view; a tab with no sentence of its own gets a plain one. */
export function coming_panel_note(id: string): string {
  return COMING_PANELS[id as PanelId] ?? `The ${panel_info(id)?.label ?? id} panel isn't in this build yet.`;
}

export interface ModeSettings {
  left: "steps" | "rail";
  tabs: readonly PanelId[];
  right: "oneTap" | "inspector";
  resizable: boolean;
  tracks: readonly TrackKind[];
  trackHeaders: boolean;
  timelineTools: "strip" | "full";
  previewBar: "ratio" | "full";
  keyframes: boolean;
  proShortcuts: boolean;
}

const ALL_TRACKS: readonly TrackKind[] = ["text", "captions", "video", "audio", "music"];
const CRAFT_TABS: readonly PanelId[] = [
  "media",
  "text",
  "templates",
  "transcript",
  "cameras",
  "sound",
  "audio",
  "mixer",
  "history",
  "look",
  "titles",
  "graphics",
  "captions",
  "voice",
  "autocut",
  "magic",
  "boost",
  "chapters",
  "reels",
];

export const MODE_SETTINGS: Record<InterfaceMode, ModeSettings> = {
  quick: {
    left: "steps",
    // Moments last: a long video's reels, beside the episode's own steps.
    tabs: ["cameras", "lineup", "autoedit", "templates", "look", "titles", "autocut"],
    right: "oneTap",
    resizable: false,
    tracks: ["video", "audio", "captions"],
    trackHeaders: false,
    timelineTools: "strip",
    previewBar: "ratio",
    keyframes: false,
    proShortcuts: false,
  },
  craft: {
    left: "rail",
    tabs: CRAFT_TABS,
    right: "inspector",
    resizable: false,
    tracks: ALL_TRACKS,
    trackHeaders: true,
    timelineTools: "full",
    previewBar: "full",
    keyframes: false,
    proShortcuts: true,
  },
  studio: {
    left: "rail",
    tabs: [...CRAFT_TABS, "scopes"],
    right: "inspector",
    resizable: true,
    tracks: ALL_TRACKS,
    trackHeaders: true,
    timelineTools: "full",
    previewBar: "full",
    keyframes: true,
    proShortcuts: true,
  },
};

/** A stored mode that is not one of the three reads as Craft, the full set of tools. */
export function mode_settings(mode: string | undefined): ModeSettings {
  return MODE_SETTINGS[(mode as InterfaceMode) in MODE_SETTINGS ? (mode as InterfaceMode) : "craft"];
}

const MODE_RANK: Record<InterfaceMode, number> = { quick: 0, craft: 1, studio: 2 };
const MODE_HINT_TEXT: Partial<Record<InterfaceMode, string>> = {
  craft: "Craft shows more controls. Switch back any time.",
  studio: "Studio shows every pro control. Switch back any time.",
};

export interface ModeSwitch {
  /** The settings patch, or none when the mode stays. */
  patch?: { mode: InterfaceMode; modeHintsSeen?: InterfaceMode[] };
  hint?: string;
}

/** Switching mode: the first climb to a richer mode says once what it shows. */
export function switch_mode(current: InterfaceMode, next: InterfaceMode, seen: readonly InterfaceMode[]): ModeSwitch {
  if (current === next) return {};
  if (MODE_RANK[next] > MODE_RANK[current] && !seen.includes(next)) {
    return { patch: { mode: next, modeHintsSeen: [...seen, next] }, hint: MODE_HINT_TEXT[next] };
  }
  return { patch: { mode: next } };
}

// ---- panel sizes ------------------------------------------------------------

export interface PanelSizes {
  left: number;
  insp: number;
  tl: number;
  leftOpen: boolean;
  inspOpen: boolean;
}

// The timeline is tall enough at 1440 × 900 to show the video lane and the sound lanes under it.
export const DEFAULT_SIZES: PanelSizes = { left: 296, insp: 384, tl: 320, leftOpen: true, inspOpen: true };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function size_or(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** Sizes held inside their limits; the timeline's limit follows the window height. */
export function clamp_sizes(sizes: Partial<PanelSizes>, window_height: number): PanelSizes {
  return {
    left: clamp(size_or(sizes.left, DEFAULT_SIZES.left), 260, 440),
    insp: clamp(size_or(sizes.insp, DEFAULT_SIZES.insp), 320, 480),
    tl: clamp(size_or(sizes.tl, DEFAULT_SIZES.tl), 180, Math.max(180, Math.round(window_height * 0.55))),
    leftOpen: typeof sizes.leftOpen === "boolean" ? sizes.leftOpen : DEFAULT_SIZES.leftOpen,
    inspOpen: typeof sizes.inspOpen === "boolean" ? sizes.inspOpen : DEFAULT_SIZES.inspOpen,
  };
}

function is_record(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function read_json(key: string): unknown {
  try {
    const text = localStorage.getItem(key);
    return text === null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

function write_json(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // storage refused: the sizes still apply for this session
  }
}

/** The stored sizes, clamped; anything unreadable gives the defaults. */
export function sizes_from(value: unknown, window_height: number): PanelSizes {
  return is_record(value) ? clamp_sizes(value as Partial<PanelSizes>, window_height) : clamp_sizes(DEFAULT_SIZES, window_height);
}

export function load_sizes(window_height: number): PanelSizes {
  return sizes_from(read_json(LAYOUT_KEY), window_height);
}

export function store_sizes(sizes: PanelSizes): void {
  write_json(LAYOUT_KEY, sizes);
}

/** `view.panels`: hide both side panels when either shows, show both when both are hidden. */
export function toggle_panels(sizes: PanelSizes): PanelSizes {
  const open = !(sizes.leftOpen || sizes.inspOpen);
  return { ...sizes, leftOpen: open, inspOpen: open };
}

// ---- saved layouts ----------------------------------------------------------

export const MAX_LAYOUTS = 8;
export const LAYOUT_NAME_MAX = 40;

export type SavedLayouts = [string, PanelSizes][];

/** The saved layouts in their stored order (oldest first); unreadable entries are left out. */
export function layouts_from(value: unknown, window_height: number): SavedLayouts {
  if (!is_record(value)) return [];
  const out: SavedLayouts = [];
  for (const [name, sizes] of Object.entries(value)) {
    if (is_record(sizes)) out.push([name, clamp_sizes(sizes as Partial<PanelSizes>, window_height)]);
  }
  return out.slice(-MAX_LAYOUTS);
}

export function load_layouts(window_height: number): SavedLayouts {
  return layouts_from(read_json(LAYOUTS_KEY), window_height);
}

export function layout_name(name: string): string {
  return name.trim().slice(0, LAYOUT_NAME_MAX);
}

/** A name already saved is replaced and moves to the end; beyond eight the oldest go. */
export function with_layout(layouts: SavedLayouts, name: string, sizes: PanelSizes): SavedLayouts {
  const clean = layout_name(name);
  if (!clean) return layouts;
  const next: SavedLayouts = [...layouts.filter(([n]) => n !== clean), [clean, sizes]];
  return next.slice(-MAX_LAYOUTS);
}

export function without_layout(layouts: SavedLayouts, name: string): SavedLayouts {
  return layouts.filter(([n]) => n !== name);
}

export function store_layouts(layouts: SavedLayouts): void {
  write_json(LAYOUTS_KEY, Object.fromEntries(layouts));
}

// ---- recent actions ---------------------------------------------------------

export const MAX_RECENT_ACTIONS = 6;

export function load_recent_actions(): string[] {
  const value = read_json(RECENT_ACTIONS_KEY);
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string").slice(0, MAX_RECENT_ACTIONS) : [];
}

/** The action goes to the front; the list keeps the newest six. */
export function with_recent_action(recent: readonly string[], id: string): string[] {
  return [id, ...recent.filter((r) => r !== id)].slice(0, MAX_RECENT_ACTIONS);
}

export function remember_action(id: string): void {
  write_json(RECENT_ACTIONS_KEY, with_recent_action(load_recent_actions(), id));
}

// ---- editor frame -----------------------------------------------------------

export interface FrameSizes {
  rail: number;
  top: number;
  left: number;
  insp: number;
  tl: number;
}

/** The default frame for a window size; Studio's stored sizes replace them, held to a share of the window. */
export function frame_sizes(mode: InterfaceMode, sizes: PanelSizes, width: number, height: number): FrameSizes {
  let [left, insp, tl] = [296, 384, 300];
  if (width <= 1000 || height <= 620) [left, insp, tl] = [224, 272, 168];
  else if (width <= 1400) [left, insp, tl] = [256, 336, 290];
  if (mode === "studio") {
    left = Math.min(sizes.left, width * 0.26);
    insp = Math.min(sizes.insp, width * 0.3);
    tl = Math.min(sizes.tl, height * 0.38);
  }
  return {
    rail: 64,
    top: 48,
    left: sizes.leftOpen ? left : 0,
    insp: sizes.inspOpen ? insp : 0,
    tl,
  };
}
