// The save controller of one open editor: file saves on request, a quiet copy
// into the recent-projects store shortly after each change, auto-save versions
// every few minutes, the editing marker that lets the next start offer recovery
// after a crash, and the save status of the top bar.
//
// It holds the latest document and reads the settings on every tick, so a timer
// never works on a stale document. An empty project is never written anywhere.

import { format_clock_time, format_saved_ago, type AutosaveVersion } from "../app/recover";
import type { ToastMessage } from "../app/kit/Toast";
import { get_settings } from "../app/stores/settings";
import { error_text } from "../app/errors";
import { listener_set } from "../app/stores/listeners";
import { parse_project, serialize_project } from "../project/document";
import {
  autosave_to_recent,
  file_name,
  list_versions,
  open_version,
  save_project_file,
  save_project_file_as,
  set_editing_marker,
  version_as_project,
  version_due,
  write_version,
} from "../project/project_files";
import { invoke_command } from "../app/bridge";
import type { ProjectDocument } from "../project/types";

export type SaveState = "error" | "saving" | "unsaved" | "saved";

export const IDLE_SAVE_MS = 800;
export const VERSION_TICK_MS = 10_000;

export interface SaveSettings {
  autoSave: boolean;
  autoSaveMinutes: number;
  autoSaveKeep: number;
  autoSaveIdle: boolean;
}

export interface SaveHost {
  /** Hands a saved document (with its new path and time) back to the editor. */
  apply: (doc: ProjectDocument) => void;
  notify: (message: ToastMessage) => void;
  settings?: () => SaveSettings;
}

export function is_empty_project(doc: ProjectDocument): boolean {
  return doc.tracks.every((t) => t.clips.length === 0);
}

/** Two values equal as saved: fields left undefined count as absent, as they are in the saved text. */
function same_value(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!same_value(a[i], b[i])) return false;
    return true;
  }
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  let fields = 0;
  for (const key in x) {
    if (x[key] === undefined) continue;
    fields++;
    if (!same_value(x[key], y[key])) return false;
  }
  for (const key in y) if (y[key] !== undefined) fields--;
  return fields === 0;
}

const compared = new WeakMap<ProjectDocument, WeakMap<ProjectDocument, boolean>>();

/**
 * Whether two documents hold the same state, their save time and recovery flag aside. Parts an
 * edit left alone are the same objects and are passed over, so the check costs what changed
 * rather than the whole document's text on every edit.
 */
export function same_state(a: ProjectDocument, b: ProjectDocument): boolean {
  if (a === b) return true;
  let known = compared.get(a);
  if (!known) compared.set(a, (known = new WeakMap()));
  let same = known.get(b);
  if (same === undefined) known.set(b, (same = same_value({ ...a, updatedAt: 0, unsaved: undefined }, { ...b, updatedAt: 0, unsaved: undefined })));
  return same;
}

function has_file(doc: ProjectDocument): doc is ProjectDocument & { filePath: string } {
  return typeof doc.filePath === "string" && doc.filePath !== "";
}

export interface LeaveDialog {
  text: string;
}

export class SaveController {
  private doc: ProjectDocument;
  private baseline: { doc: ProjectDocument } | null;
  private versionClock: { time: number; doc: ProjectDocument };
  private lastAutoSaved: number | null = null;
  private error = false;
  private saving = false;
  private idleTimer: ReturnType<typeof setTimeout> | undefined;
  private versionTimer: ReturnType<typeof setInterval> | undefined;
  private marker = "";
  private leave: { text: string; go: () => void } | null = null;
  private closed = false;
  private readonly listeners = listener_set();
  private readonly host: SaveHost;

  constructor(doc: ProjectDocument, host: SaveHost) {
    this.host = host;
    this.doc = doc;
    this.baseline = doc.unsaved ? null : { doc };
    this.versionClock = { time: Date.now(), doc };
    this.versionTimer = setInterval(() => void this.version_tick(), VERSION_TICK_MS);
    this.mark();
  }

  readonly subscribe = (listener: () => void) => this.listeners.subscribe(listener);

  private tell(): void {
    this.listeners.tell();
  }

  private settings(): SaveSettings {
    return (this.host.settings ?? get_settings)();
  }

  private idle_on(): boolean {
    const s = this.settings();
    return s.autoSave && s.autoSaveIdle;
  }

  /** The editor reports every new document here. */
  update(doc: ProjectDocument): void {
    if (this.closed || doc === this.doc) return;
    this.doc = doc;
    this.mark();
    if (this.idle_on()) {
      clearTimeout(this.idleTimer);
      this.idleTimer = setTimeout(() => void this.quiet_save(), IDLE_SAVE_MS);
    }
    this.tell();
  }

  document(): ProjectDocument {
    return this.doc;
  }

  private mark(): void {
    const value = { id: this.doc.id, name: this.doc.name ?? "", filePath: has_file(this.doc) ? this.doc.filePath : null };
    const text = JSON.stringify(value);
    if (text === this.marker) return;
    this.marker = text;
    set_editing_marker(value);
  }

  changed(doc = this.doc): boolean {
    if (is_empty_project(doc) && !has_file(doc)) return false;
    if (this.baseline && doc === this.baseline.doc) return false;
    return !this.baseline || !same_state(doc, this.baseline.doc);
  }

  /** Copies the document into the recent-projects store; the copy of a project without a file is its save. */
  async quiet_save(): Promise<void> {
    const doc = this.doc;
    if (is_empty_project(doc)) return;
    try {
      await autosave_to_recent(doc, has_file(doc) && this.changed(doc));
      this.error = false;
      // A save that finished meanwhile set a newer baseline: an older copy must not replace it.
      if (!has_file(doc) && this.doc === doc) this.baseline = { doc };
    } catch {
      this.error = true;
    }
    this.tell();
  }

  private async version_tick(): Promise<void> {
    const s = this.settings();
    const doc = this.doc;
    const due = version_due({
      enabled: s.autoSave,
      changed: !same_state(doc, this.versionClock.doc),
      now: Date.now(),
      lastAt: this.versionClock.time,
      minutes: s.autoSaveMinutes,
    });
    if (!due || is_empty_project(doc)) return;
    const now = Date.now();
    this.versionClock = { time: now, doc };
    if (!this.idle_on()) void this.quiet_save();
    try {
      await write_version(doc, serialize_project(doc), s.autoSaveKeep);
      this.lastAutoSaved = now;
    } catch {
      this.error = true;
    }
    this.tell();
  }

  async save(as = false): Promise<boolean> {
    this.saving = true;
    this.tell();
    const start = this.doc;
    try {
      const saved = await (as ? save_project_file_as(start) : save_project_file(start));
      if (!saved) return false;
      const now = Date.now();
      if (!is_empty_project(saved)) {
        try {
          await write_version(saved, serialize_project(saved), this.settings().autoSaveKeep);
          this.lastAutoSaved = now;
        } catch {
          // the file is saved; a missing version is no failure of the save
        }
      }
      this.versionClock = { time: now, doc: saved };
      // The baseline moves with the document, after every wait: a quiet copy of the
      // older document that finished in between must not become the baseline.
      this.baseline = { doc: saved };
      // An edit made while the file was being written stays: the newer document
      // only takes the file's place and time, and still counts as changed.
      const now_doc = this.doc === start ? saved : { ...this.doc, filePath: saved.filePath, updatedAt: saved.updatedAt };
      this.doc = now_doc;
      this.mark();
      this.host.apply(now_doc);
      this.error = false;
      autosave_to_recent(saved).catch(() => {});
      this.host.notify({ tone: "success", text: `Saved ${saved.name ?? ""}.` });
      return true;
    } catch (e) {
      this.error = true;
      this.host.notify({ tone: "danger", text: `That didn't save. ${error_text(e)}` });
      return false;
    } finally {
      this.saving = false;
      this.tell();
    }
  }

  state(): SaveState {
    if (this.error) return "error";
    if (this.saving) return "saving";
    if (this.changed()) return this.idle_on() && !has_file(this.doc) ? "saving" : "unsaved";
    return "saved";
  }

  status_tip(): string {
    const state = this.state();
    const file = has_file(this.doc) ? file_name(this.doc.filePath) : undefined;
    if (state === "unsaved") return file ? `Changes not in ${file} yet. Press Ctrl+S to save.` : "Press Ctrl+S to save.";
    if (state === "error") return "That didn't save. Click to try again.";
    return file ? `Saved to ${file}.` : "Kept in Recent episodes on this computer. Press Ctrl+S to save a file.";
  }

  private next_version_at(): number {
    return this.versionClock.time + this.settings().autoSaveMinutes * 60_000;
  }

  private changed_since_version(): boolean {
    return !same_state(this.doc, this.versionClock.doc);
  }

  /** The auto-save label, or none. */
  auto_label(now = Date.now()): string | undefined {
    const s = this.settings();
    if (!s.autoSave) return undefined;
    if (this.lastAutoSaved !== null) return `Auto-saved ${format_saved_ago(now, this.lastAutoSaved)}`;
    if (this.changed_since_version() && !is_empty_project(this.doc)) {
      const n = Math.min(s.autoSaveMinutes, Math.max(1, Math.ceil((this.next_version_at() - now) / 60_000)));
      return `Auto-save in ${n} min`;
    }
    return undefined;
  }

  auto_tip(now = Date.now()): string {
    const s = this.settings();
    if (!s.autoSave) return "Auto-save is off. Turn it on in Settings.";
    if (this.changed_since_version()) return `Next auto-save at ${format_clock_time(Math.max(this.next_version_at(), now))}.`;
    return `Auto-save is on, every ${s.autoSaveMinutes} min. Nothing new to save.`;
  }

  // ---- leaving --------------------------------------------------------------

  /** Goes on at once without changes; otherwise asks first through the leave dialog. */
  request_leave(go: () => void): void {
    if (!this.changed()) return go();
    const doc = this.doc;
    const text = has_file(doc) ? `${file_name(doc.filePath)} doesn't have your latest changes.` : `${doc.name ?? ""} isn't saved yet.`;
    this.leave = { text, go };
    this.tell();
  }

  leave_dialog(): LeaveDialog | null {
    return this.leave ? { text: this.leave.text } : null;
  }

  cancel_leave(): void {
    this.leave = null;
    this.tell();
  }

  async leave_with_save(): Promise<void> {
    const leave = this.leave;
    if (!leave) return;
    if (await this.save()) {
      this.leave = null;
      leave.go();
    }
  }

  private dont_save = false;

  /** Puts the recent-projects copy back to the last saved state, then goes on. */
  async leave_without_save(): Promise<void> {
    const leave = this.leave;
    if (!leave) return;
    this.leave = null;
    this.dont_save = true;
    try {
      const base = this.baseline?.doc;
      if (base && !is_empty_project(base)) await autosave_to_recent(base);
      else if (has_file(this.doc)) {
        const text = await invoke_command<string>("open_project", { path: this.doc.filePath });
        await autosave_to_recent({ ...parse_project(text), filePath: this.doc.filePath });
      }
    } catch {
      // leaving always completes
    }
    leave.go();
  }

  /** The editor closes: a last quiet copy (unless the user chose not to save), and the marker goes. */
  dispose(): void {
    if (this.closed) return;
    if (!this.dont_save) void this.quiet_save();
    this.closed = true;
    clearTimeout(this.idleTimer);
    clearInterval(this.versionTimer);
    set_editing_marker(null);
  }

  /** The window's close button: held back while there are changes to ask about. */
  close_window(destroy: () => void): void {
    if (this.changed()) {
      this.request_leave(() => {
        set_editing_marker(null);
        destroy();
      });
      return;
    }
    void this.quiet_save().finally(() => {
      set_editing_marker(null);
      destroy();
    });
  }

  // ---- version history --------------------------------------------------------

  versions(): Promise<AutosaveVersion[]> {
    return list_versions(this.doc.id).then((list) => [...list].sort((a, b) => b.savedAt - a.savedAt));
  }

  async open_version(version: AutosaveVersion): Promise<ProjectDocument> {
    return version_as_project(await open_version(this.doc.id, version.file), version);
  }
}
