// The editor's state outside React: the undo history, the nest path, the
// selection, the tool and view switches, dialogs and menus. Views read slices
// of it with hooks (useSyncExternalStore), so a change re-renders only what
// reads the changed slice; the playhead has its own store (playhead.ts).
//
// Every change of the visible document goes through `apply` (a history step,
// optionally merged by key) or, during a pointer gesture, `live`.

import { useContext, createContext, useSyncExternalStore, useCallback, useRef } from "react";
import { listener_set } from "../../app/stores/listeners";
import type { ToastMessage } from "../../app/kit/Toast";
import { duration as doc_duration, set_linked_selection } from "../../project/document";
import type { ProjectDocument } from "../../project/types";
import { EditHistory, book_time_saved, type DocumentChange, type HistoryState } from "../history";
import { nested_document, nest_path_valid, write_nested } from "../nests";
import { round_to_frame, set_timecode_rate } from "../timecode";
import type { KeyProperty } from "../keyframes";
import { PlayheadStore } from "./playhead";
import { apply_live_edit, type LiveEditEvent } from "./live";
import { RIPPLE_SHORT_MESSAGE, ripple_shortfall, type PreviewFrame } from "../edits";

export type ToolId =
  | "select"
  | "trackForward"
  | "trackBackward"
  | "ripple"
  | "roll"
  | "rate"
  | "razor"
  | "slip"
  | "slide"
  | "hand"
  | "zoom";

export type SwitchName = "snap" | "linked" | "follow" | "thumbs" | "waves";
export const SWITCH_KEYS: Record<SwitchName, string> = {
  snap: "kavra.snap",
  linked: "kavra.linked",
  follow: "kavra.follow",
  thumbs: "kavra.thumbs",
  waves: "kavra.waves",
};

export interface Marks {
  in?: number;
  out?: number;
}

export type EditorDialog =
  | null
  | "shortcuts"
  | "presets"
  | "actions"
  | "export"
  | "record"
  | { kind: "markerName"; time: number }
  | { kind: "layoutName" };

/** A right-click menu the editor draws: where, and which. */
export type MenuRequest =
  | { kind: "clip"; id: string; x: number; y: number }
  | { kind: "track"; key: string; x: number; y: number }
  | { kind: "marker"; time: number; x: number; y: number }
  | { kind: "key"; clipId: string; time: number; property: string; x: number; y: number }
  | { kind: "timeline"; x: number; y: number };

export interface ClipFilter {
  text: string;
  label?: string;
}

export interface CopiedAttributes {
  label: string;
  fields: Record<string, unknown>;
}

export interface HoverPreview {
  base: ProjectDocument;
  edit: (doc: ProjectDocument) => ProjectDocument;
}

export interface EditorUi {
  tab: string;
  stepsShown: boolean;
  nestPath: readonly string[];
  playing: boolean;
  selectedId: string | null;
  selectedIds: readonly string[];
  marks: Marks;
  tool: ToolId;
  zoom: number;
  fitSignal: number;
  fullscreenSignal: number;
  findSignal: number;
  keyframeView: KeyProperty | "speed" | null;
  clipFilter: ClipFilter;
  trimPreview: { left: PreviewFrame | null; right: PreviewFrame | null } | null;
  copied: CopiedAttributes | null;
  hover: HoverPreview | null;
  switches: Record<SwitchName, boolean>;
  dialog: EditorDialog;
  menu: MenuRequest | null;
  /** Which track header is renaming in place (its key), if any. */
  renamingTrack: string | null;
  /** Whether the inspector is open (Craft and Studio). */
  inspectorOpen: boolean;
  leftOpen: boolean;
  /** The snap line's time during a drag. */
  snapAt: number | null;
  /** The track a moved clip would land on (highlighted). */
  dropKey: string | null;
}

import { ZOOM_MAX, ZOOM_MIN } from "../timeline/geometry";
export { ZOOM_MAX, ZOOM_MIN };

function read_switch(name: SwitchName): boolean {
  try {
    return localStorage.getItem(SWITCH_KEYS[name]) !== "0";
  } catch {
    return true;
  }
}

function read_keyprop(): KeyProperty | "speed" | null {
  try {
    const v = localStorage.getItem("kavra.keyprop");
    return v ? (v as KeyProperty | "speed") : null;
  } catch {
    return null;
  }
}

function first_video_clip(doc: ProjectDocument): string | null {
  return doc.tracks.find((t) => t.kind === "video")?.clips[0]?.id ?? null;
}

/** The app root's links the editor uses (home, import, open project, …). */
export interface EditorAppLinks {
  media: readonly import("../../app/media").MediaInfo[];
  importing: boolean;
  /** Asks for files and reads them: what was read and what failed (the editor adds and reports). */
  onImport: () => Promise<import("../../app/media").ImportResult>;
  onAddMedia: (media: import("../../app/media").MediaInfo[]) => void;
  onHome: () => void;
  onAbout: () => void;
  onOpenProject: (project: ProjectDocument) => void;
  /** The back button's name when it leads somewhere other than Home (a reel plan). */
  homeLabel?: string;
  /** Starts a reel plan for a long video. */
  onPlanReels?: (media: import("../../app/media").MediaInfo) => void;
}

export interface EditorHost {
  notify: (message: ToastMessage) => void;
  /** The preview's media clock in seconds while it plays media, when it has one. */
  mediaClock?: () => number | undefined;
  /** Whether media told to play at the playhead has yet to start. */
  mediaStarting?: () => boolean;
}

/** How long playback waits for its sound to start before it goes on by the wall clock. */
export const MEDIA_START_WAIT_MS = 500;

export class EditorStore {
  readonly history: EditHistory;
  readonly playhead: PlayheadStore;
  host: EditorHost;
  /** Set by the editor component on every render; absent in tests that need no app. */
  app: EditorAppLinks | null = null;
  /** Saving and leaving through the project hooks (the save keeper installs them). */
  hooks: { save?: () => Promise<void>; saveAs?: () => Promise<void>; leave?: (go: () => void) => void } = {};
  private ui_state: EditorUi;
  private readonly ui_listeners = listener_set();
  private live_base: ProjectDocument | null = null;
  /** The gesture's latest document left part of a gap open. */
  private live_short = false;
  private visible_cache: { project: ProjectDocument; path: readonly string[]; doc: ProjectDocument } | null = null;
  private frame = 0;

  constructor(project: ProjectDocument, host: EditorHost, tab = "media") {
    this.history = new EditHistory(project, Date.now, book_time_saved);
    this.host = host;
    const switches = {
      snap: read_switch("snap"),
      linked: read_switch("linked"),
      follow: read_switch("follow"),
      thumbs: read_switch("thumbs"),
      waves: read_switch("waves"),
    };
    set_linked_selection(switches.linked);
    set_timecode_rate(project.fps);
    this.playhead = new PlayheadStore(Math.min(12, doc_duration(project) * 0.4));
    this.ui_state = {
      tab,
      stepsShown: tab === "media",
      nestPath: [],
      playing: false,
      selectedId: first_video_clip(project),
      selectedIds: [],
      marks: {},
      tool: "select",
      zoom: 1,
      fitSignal: 0,
      fullscreenSignal: 0,
      findSignal: 0,
      keyframeView: read_keyprop(),
      clipFilter: { text: "" },
      trimPreview: null,
      copied: null,
      hover: null,
      switches,
      dialog: null,
      menu: null,
      renamingTrack: null,
      inspectorOpen: true,
      leftOpen: true,
      snapAt: null,
      dropKey: null,
    };
    // A document change ends a hover preview whose base is gone.
    this.history.subscribe(() => {
      set_timecode_rate(this.history.present.fps);
      const hover = this.ui_state.hover;
      if (hover && hover.base !== this.visible()) this.set_ui({ hover: null });
    });
  }

  // ---- ui slices ---------------------------------------------------------------

  readonly ui = (): EditorUi => this.ui_state;
  readonly subscribe_ui = (listener: () => void): (() => void) => this.ui_listeners.subscribe(listener);

  // The app's links change outside the editor (media imported, an import
  // running): the editor says so, and the panels that show them draw again.
  private readonly app_listeners = listener_set();
  readonly subscribe_app = (listener: () => void): (() => void) => this.app_listeners.subscribe(listener);
  app_changed(): void {
    this.app_listeners.tell();
  }

  set_ui(patch: Partial<EditorUi>): void {
    let changed = false;
    for (const [k, v] of Object.entries(patch)) if (!Object.is(this.ui_state[k as keyof EditorUi], v)) changed = true;
    if (!changed) return;
    this.ui_state = { ...this.ui_state, ...patch };
    this.ui_listeners.tell();
  }

  notify(message: ToastMessage): void {
    this.host.notify(message);
  }

  // ---- documents -------------------------------------------------------------------

  project(): ProjectDocument {
    return this.history.present;
  }

  /** The document the timeline shows: the project, or the opened nest's document. */
  visible(): ProjectDocument {
    const project = this.history.present;
    const path = this.ui_state.nestPath;
    const cache = this.visible_cache;
    if (cache && cache.project === project && cache.path === path) return cache.doc;
    const doc = path.length && nest_path_valid(project, path) ? nested_document(project, path) : project;
    this.visible_cache = { project, path, doc };
    return doc;
  }

  duration(): number {
    return doc_duration(this.visible());
  }

  /** The project with a new visible document written back along the nest path. */
  private with_visible(project: ProjectDocument, change: DocumentChange): ProjectDocument {
    const path = this.ui_state.nestPath;
    const inside = path.length > 0 && nest_path_valid(project, path);
    const before = inside ? nested_document(project, path) : project;
    const after = typeof change === "function" ? change(before) : change;
    if (after === before) return project;
    return inside ? write_nested(project, path, after) : after;
  }

  /** One history step (merged into the last one when the key repeats within a second). */
  apply(change: DocumentChange, mergeKey?: string): boolean {
    const before = this.history.present;
    this.history.set((p) => this.with_visible(p, change), mergeKey);
    return this.history.present !== before;
  }

  /** A step with a success toast that offers to take it back. */
  apply_with_undo(change: DocumentChange, text: string): boolean {
    const changed = this.apply(change);
    if (changed) this.notify({ tone: "success", text, action: { label: "Undo", run: () => this.undo() } });
    return changed;
  }

  /** A change of the whole project, whatever nest is open (timelines, settings). */
  apply_project(change: DocumentChange, mergeKey?: string): boolean {
    const before = this.history.present;
    this.history.set(change, mergeKey);
    return this.history.present !== before;
  }

  /** A pointer gesture's event: re-applied to the document the gesture began with. */
  live(event: LiveEditEvent): void {
    if (event.type === "end") {
      const short = this.live_base !== null && this.live_short;
      this.live_base = null;
      this.live_short = false;
      this.set_ui({ trimPreview: null });
      this.history.commit();
      if (short) this.notify({ tone: "info", text: RIPPLE_SHORT_MESSAGE });
      return;
    }
    if (!this.live_base) this.live_base = this.visible();
    const base = this.live_base;
    const { document, preview } = apply_live_edit(base, event);
    this.live_short = document !== base && ripple_shortfall(document) > 0;
    this.history.replace((p) => this.with_visible(p, document));
    if (preview !== undefined) this.set_ui({ trimPreview: preview });
  }

  /** Undo and redo; the history books the time-saved credit of the documents left and reached. */
  undo(): void {
    this.history.undo();
    this.after_history_move();
  }

  redo(): void {
    this.history.redo();
    this.after_history_move();
  }

  private after_history_move(): void {
    // A nest that an undo removed leaves the path pointing nowhere: treat it as empty.
    const path = this.ui_state.nestPath;
    if (path.length && !nest_path_valid(this.history.present, path)) this.set_ui({ nestPath: [] });
  }

  // ---- selection ----------------------------------------------------------------------

  select(id: string | null): void {
    this.set_ui({ selectedId: id, selectedIds: id ? [id] : [] });
  }

  select_ids(ids: readonly string[], primary?: string | null): void {
    this.set_ui({ selectedIds: ids, selectedId: primary === undefined ? (ids[0] ?? null) : primary });
  }

  /** The selected clip id followed by the other selected ids, without repeats. */
  selection(): string[] {
    const { selectedId, selectedIds } = this.ui_state;
    const out = selectedId ? [selectedId] : [];
    for (const id of selectedIds) if (!out.includes(id)) out.push(id);
    return out;
  }

  // ---- view switches ------------------------------------------------------------------

  set_switch(name: SwitchName, on: boolean): void {
    try {
      localStorage.setItem(SWITCH_KEYS[name], on ? "1" : "0");
    } catch {
      // storage refused: the switch still holds for this page
    }
    if (name === "linked") set_linked_selection(on);
    this.set_ui({ switches: { ...this.ui_state.switches, [name]: on } });
  }

  set_keyframe_view(view: KeyProperty | "speed" | null): void {
    try {
      localStorage.setItem("kavra.keyprop", view ?? "");
    } catch {
      // kept for this page only
    }
    this.set_ui({ keyframeView: view });
  }

  set_zoom(zoom: number): void {
    this.set_ui({ zoom: Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom)) });
  }

  // ---- playhead and playback ---------------------------------------------------------

  /** Seeks to a time rounded to frames and held within the timeline. */
  seek(time: number): void {
    this.playhead.set(Math.min(this.duration(), Math.max(0, round_to_frame(time))));
  }

  /** Sets the playhead as is (a pointer drag already rounds; playback never does). */
  set_time(time: number): void {
    this.playhead.set(Math.min(this.duration(), Math.max(0, time)));
  }

  toggle_play(): void {
    if (this.ui_state.playing) this.stop();
    else this.play();
  }

  play(): void {
    const total = this.duration();
    if (total <= 0 || this.ui_state.playing) return;
    if (this.playhead.get() >= total - 0.05) this.playhead.set(0);
    this.set_ui({ playing: true });
    const began = performance.now();
    let last = began;
    let heard = false;
    const tick = (now: number) => {
      if (!this.ui_state.playing) return;
      const end = this.duration();
      const media = this.host.mediaClock?.();
      if (media !== undefined) heard = true;
      // Until the sound starts the playhead waits for it, rather than run ahead by the wall clock and
      // step back when the sound's time arrives; media that never starts lets it go on after a while.
      const waiting = !heard && now - began < MEDIA_START_WAIT_MS && !!this.host.mediaStarting?.();
      const next = waiting ? this.playhead.get() : Math.min(end, media ?? this.playhead.get() + (now - last) / 1000);
      last = now;
      this.playhead.set(next);
      if (next >= end) {
        this.stop();
        return;
      }
      this.frame = requestAnimationFrame(tick);
    };
    this.frame = requestAnimationFrame(tick);
  }

  stop(): void {
    cancelAnimationFrame(this.frame);
    this.set_ui({ playing: false });
  }

  dispose(): void {
    this.stop();
  }
}

// ---- React access ------------------------------------------------------------------------

export const EditorContext = createContext<EditorStore | null>(null);

export function use_editor(): EditorStore {
  const store = useContext(EditorContext);
  if (!store) throw new Error("use_editor needs an open editor");
  return store;
}

/** The app's links, drawn again when the app's media or import state changes. */
export function use_app_links(store: EditorStore = use_editor()): EditorAppLinks | null {
  const get = useCallback(() => store.app, [store]);
  return useSyncExternalStore(store.subscribe_app, get, get);
}

/** A slice of the editor's state; the view re-renders only when the slice changes. */
export function use_ui<T>(select: (ui: EditorUi) => T, store: EditorStore = use_editor()): T {
  const select_ref = useRef(select);
  select_ref.current = select;
  const get = useCallback(() => select_ref.current(store.ui()), [store]);
  return useSyncExternalStore(store.subscribe_ui, get, get);
}

export function use_history(store: EditorStore = use_editor()): HistoryState {
  return useSyncExternalStore(store.history.subscribe, store.history.snapshot, store.history.snapshot);
}

/** The visible document (the project, or the opened nest's document). */
export function use_visible_document(store: EditorStore = use_editor()): ProjectDocument {
  // The nest path lives in the ui slice, the project in the history: follow both.
  use_ui((ui) => ui.nestPath, store);
  const get = useCallback(() => store.visible(), [store]);
  return useSyncExternalStore(store.history.subscribe, get, get);
}

export function use_project(store: EditorStore = use_editor()): ProjectDocument {
  return use_history(store).present;
}

/**
 * A value worked out from a source that changes by identity (the history, a document): the
 * view re-renders only when the value changes by `same`, not on every edit. A value is worked
 * out once per source and selector (an inline selector, new on each render, is asked again then).
 */
function use_derived<S, T>(subscribe: (listener: () => void) => () => void, read: () => S, select: (source: S) => T, same: (a: T, b: T) => boolean): T {
  const select_ref = useRef(select);
  select_ref.current = select;
  const same_ref = useRef(same);
  same_ref.current = same;
  const last = useRef<{ source: S; select: (source: S) => T; value: T } | null>(null);
  const get = useCallback(() => {
    const source = read();
    const pick = select_ref.current;
    const seen = last.current;
    if (seen && seen.source === source && seen.select === pick) return seen.value;
    const next = pick(source);
    const value = seen && same_ref.current(seen.value, next) ? seen.value : next;
    last.current = { source, select: pick, value };
    return value;
  }, [read]);
  return useSyncExternalStore(subscribe, get, get);
}

/** A slice of the undo history (whether there is a step to undo, say): drawn again only when the slice changes. */
export function use_history_slice<T>(select: (state: HistoryState) => T, same: (a: T, b: T) => boolean = Object.is, store: EditorStore = use_editor()): T {
  return use_derived(store.history.subscribe, store.history.snapshot, select, same);
}

/** A slice of the whole project (its name, its markers): drawn again only when the slice changes. */
export function use_project_slice<T>(select: (project: ProjectDocument) => T, same: (a: T, b: T) => boolean = Object.is, store: EditorStore = use_editor()): T {
  const read = useCallback(() => store.history.present, [store]);
  return use_derived(store.history.subscribe, read, select, same);
}

/** A slice of the visible document (the opened nest's, or the project's). */
export function use_visible_slice<T>(select: (doc: ProjectDocument) => T, same: (a: T, b: T) => boolean = Object.is, store: EditorStore = use_editor()): T {
  const subscribe = useCallback(
    (listener: () => void) => {
      const a = store.history.subscribe(listener);
      const b = store.subscribe_ui(listener);
      return () => {
        a();
        b();
      };
    },
    [store],
  );
  const read = useCallback(() => store.visible(), [store]);
  return use_derived(subscribe, read, select, same);
}
