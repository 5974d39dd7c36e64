// What each editor action does, by action id. Every change goes through the
// store (one history step each); messages are info toasts unless marked.

import { invoke_command } from "../../app/bridge";
import { account_api } from "../../account/api";
import { merge_review_comments, review_comments_of } from "../../account/review_markers";
import { error_text } from "../../app/errors";
import { count_text } from "../../app/format";
import { get_settings } from "../../app/stores/settings";
import { clip_locked, find_clip, linked_groups } from "../../project/document";
import { add_media, add_text, chapter_text, clip_matches, patch_clip, replace_clips } from "../../project/model";
import { import_failure_text, type MediaInfo } from "../../app/media";
import { LONG_VIDEO_OFFER, plan_eligible } from "../../reel-plan/entry";
import type { ProjectDocument, TimelineClip, TrackKind } from "../../project/types";
import {
  RIPPLE_SHORT_MESSAGE,
  clip_at_playhead,
  delete_clips,
  edit_points,
  extend_edit,
  move_clips,
  remove_range,
  ripple_shortfall,
  ripple_trim_to_playhead,
  split_everywhere,
  toggle_enabled,
  toggle_link,
  type Direction,
} from "../edits";
import { make_nest, nested_document } from "../nests";
import { source_time_at, split_with_ramps } from "../ramps";
import { round_to_frame, timecode, timecode_rate } from "../timecode";
import { audio_crossfade_at, cut_for, default_transition, set_transition } from "../screen/cuts";
import { multicam_clip_at } from "../../rozovav/multicam";
import { cut_to_camera } from "../../rozovav/switching";
import { is_multicam } from "../screen/live";
import { open_tab } from "../screen/tabs";
import type { EditorStore, ToolId } from "../screen/store";
import { ZOOM_MAX, ZOOM_MIN } from "../screen/store";
import { active_keymap, key_phrase } from "./keymap";
import type { ActionBehaviour } from "./table";

export const LOCKED = "That track is locked. Unlock it in the track header to change it.";
export const NOTHING_TO_SPLIT = "Move the playhead over a clip to split it.";

const info = (store: EditorStore, text: string) => store.notify({ tone: "info", text });

function mode_kinds(): TrackKind[] | undefined {
  return get_settings().mode === "quick" ? ["video", "audio", "captions"] : undefined;
}

function frame(): number {
  return 1 / timecode_rate();
}

/** The playhead rounded to frames. */
function at_frame(store: EditorStore): number {
  return round_to_frame(store.playhead.get());
}

// ---- playback ------------------------------------------------------------------------

function step(store: EditorStore, seconds: number): void {
  store.seek(store.playhead.get() + seconds);
}

function jump_seconds(): number {
  const jump = active_keymap().preset.jump;
  return jump === "1s" ? 1 : jump * frame();
}

function seek_edit(store: EditorStore, direction: Direction): void {
  const t = store.playhead.get();
  const points = edit_points(store.visible(), mode_kinds());
  const target =
    direction === "prev" ? [...points].reverse().find((p) => p < t - 0.001) : points.find((p) => p > t + 0.001);
  if (target !== undefined) store.seek(target);
}

// ---- splitting and deleting ------------------------------------------------------------

/** Splits the selection under the playhead, or every targeted track when none is there. */
export function split_at_playhead(store: EditorStore): void {
  const doc = store.visible();
  const t = store.playhead.get();
  const primary = store.ui().selectedId;
  const candidates = store.selection().filter((id) => {
    const clip = find_clip(doc, id)?.clip;
    return !!clip && clip.start < t && t < clip.end;
  });
  if (candidates.length && candidates.every((id) => clip_locked(doc, id))) {
    info(store, LOCKED);
    return;
  }
  let next = doc;
  let right: string | undefined;
  if (candidates.length) {
    for (const id of candidates) {
      if (clip_locked(next, id) || !find_clip(next, id)) continue;
      const result = split_with_ramps(next, id, t);
      next = result.document;
      if (id === primary && result.id) right = result.id;
    }
  } else {
    next = split_everywhere(doc, t, split_with_ramps, false);
  }
  if (next === doc) {
    info(store, NOTHING_TO_SPLIT);
    return;
  }
  store.apply(next);
  if (right) store.select(right);
}

/** The Razor tool: one clip at a time, or with Shift every unlocked track. */
export function razor(store: EditorStore, id: string, time: number, all_tracks: boolean): void {
  const doc = store.visible();
  const t = round_to_frame(time);
  if (all_tracks) {
    if (!store.apply(split_everywhere(doc, t, split_with_ramps, true))) info(store, NOTHING_TO_SPLIT);
    return;
  }
  if (clip_locked(doc, id)) {
    info(store, LOCKED);
    return;
  }
  const result = split_with_ramps(doc, id, t);
  if (!store.apply(result.document)) info(store, NOTHING_TO_SPLIT);
  else if (result.id) store.select(result.id);
}

export function delete_selection(store: EditorStore, close_gap: boolean): void {
  const ids = store.selection();
  if (ids.length === 0) return;
  const doc = store.visible();
  const next = delete_clips(doc, ids, close_gap);
  if (next === doc) {
    info(store, LOCKED);
    return;
  }
  store.apply(next);
  store.select(null);
  const subject = ids.length === 1 ? "Clip" : `${ids.length} clips`;
  // A gap that could not close all the way is said so, not called closed.
  const text = close_gap && ripple_shortfall(next) > 0 ? `${subject} deleted. ${RIPPLE_SHORT_MESSAGE}` : `${subject} deleted${close_gap ? " and the gap closed" : ""}.`;
  store.notify({ tone: "info", text, action: { label: "Undo", run: () => store.undo() } });
}

function nudge(store: EditorStore, frames: number): void {
  const ids = store.selection();
  if (ids.length === 0) return;
  const doc = store.visible();
  const groups = linked_groups(doc, ids);
  const unlocked = [...groups].some((id) => !clip_locked(doc, id));
  if (!unlocked) {
    info(store, LOCKED);
    return;
  }
  store.apply(move_clips(doc, ids, frames * frame()));
}

// ---- marks, lift and extract -------------------------------------------------------------

function lift_or_extract(store: EditorStore, close_gap: boolean): void {
  const { in: a, out: b } = store.ui().marks;
  if (a === undefined || b === undefined) {
    info(store, `Mark In (${key_phrase("mark.in")}) and Out (${key_phrase("mark.out")}) first.`);
    return;
  }
  const from = Math.min(a, b);
  const to = Math.max(a, b);
  const changed = store.apply_with_undo(
    (doc) => remove_range(doc, from, to, close_gap),
    close_gap ? "In to Out taken out and the gap closed." : "In to Out lifted.",
  );
  if (changed && close_gap) store.seek(from);
}

// ---- markers --------------------------------------------------------------------------------

function sorted_markers(doc: ProjectDocument): number[] {
  return [...(doc.markers ?? [])].sort((x, y) => x - y);
}

function toggle_marker(store: EditorStore): void {
  const t = at_frame(store);
  const half = frame() / 2;
  store.apply_project((doc) => {
    const markers = sorted_markers(doc);
    const near = markers.findIndex((m) => Math.abs(m - t) <= half + 1e-9);
    const next = near >= 0 ? markers.filter((_, i) => i !== near) : [...markers, t].sort((x, y) => x - y);
    return { ...doc, markers: next, updatedAt: Date.now() };
  });
}

function seek_marker(store: EditorStore, direction: 1 | -1): void {
  const t = store.playhead.get();
  const markers = sorted_markers(store.project());
  const target = direction > 0 ? markers.find((m) => m > t + 0.001) : [...markers].reverse().find((m) => m < t - 0.001);
  if (target !== undefined) store.seek(target);
}

async function copy_chapters(store: EditorStore): Promise<void> {
  const text = chapter_text(store.project());
  if (!text) {
    info(store, "Add at least three markers (M), at least 10 s apart, then name them.");
    return;
  }
  try {
    await navigator.clipboard.writeText(text);
    store.notify({ tone: "success", text: "Chapters copied. Paste them into your YouTube description." });
  } catch {
    store.notify({ tone: "danger", text: "We couldn't copy the chapters." });
  }
}

// The project's review record is `review: {id}`; its comments come back as rose markers.
async function bring_in_review(store: EditorStore): Promise<void> {
  const review = store.project().review as { id?: unknown } | undefined;
  const id = typeof review?.id === "string" ? review.id : undefined;
  if (id === undefined) {
    info(store, "Make a review link first: Export, then Get a review link.");
    return;
  }
  try {
    const answer = await invoke_command<unknown>("review_comments", { api: account_api(), id });
    const merged = merge_review_comments(store.project(), review_comments_of(answer));
    if (merged.added === 0) {
      info(store, "No new comments on your review link yet.");
      return;
    }
    store.apply_project({ ...merged.project, updatedAt: Date.now() });
    store.notify({
      tone: "success",
      text: `${count_text(merged.added, "comment")} added as markers. Hover a marker to read it.`,
      action: { label: "Undo", run: () => store.undo() },
    });
  } catch (error) {
    store.notify({ tone: "danger", text: error_text(error) });
  }
}

// ---- attributes -------------------------------------------------------------------------------

const COPIED_FIELDS = ["zoom", "pos", "opacity", "zoomKeys", "anim", "motion", "color", "fix", "fit", "mask", "fadeIn", "fadeOut", "volume", "style", "boxColor"];
const TEXT_ONLY = new Set(["style", "boxColor"]);

function copy_attributes(store: EditorStore): void {
  const id = store.ui().selectedId;
  const clip = id ? find_clip(store.visible(), id)?.clip : undefined;
  if (!clip) {
    info(store, "Select a clip to copy.");
    return;
  }
  const fields: Record<string, unknown> = {};
  for (const f of COPIED_FIELDS) fields[f] = clip[f];
  const label = clip.label || "the clip";
  store.set_ui({ copied: { label, fields } });
  info(store, `Copied ${label}. Select other clips and paste its look, motion and sound (${key_phrase("edit.pasteAttributes")}).`);
}

function paste_attributes(store: EditorStore): void {
  const copied = store.ui().copied;
  if (!copied) {
    info(store, `Copy a clip first (${key_phrase("edit.copy")}).`);
    return;
  }
  const ids = store.selection();
  if (ids.length === 0) {
    info(store, "Select the clips to paste onto.");
    return;
  }
  const doc = store.visible();
  const changes = new Map<string, TimelineClip>();
  for (const id of ids) {
    const at = find_clip(doc, id);
    if (!at || doc.tracks[at.track_index].locked) continue;
    const patch: Partial<TimelineClip> = {};
    for (const [k, v] of Object.entries(copied.fields)) {
      if (TEXT_ONLY.has(k) && at.kind !== "text") continue;
      patch[k] = v;
    }
    const next = patch_clip(at.clip, patch);
    if (JSON.stringify(next) !== JSON.stringify(at.clip)) changes.set(id, next);
  }
  if (changes.size === 0) return;
  const n = changes.size;
  store.apply_with_undo(replace_clips(doc, changes), `Pasted onto ${count_text(n, "clip")}.`);
}

// ---- match frame, cameras, transitions ------------------------------------------------------

function match_frame(store: EditorStore): void {
  const t = store.playhead.get();
  const clip = clip_at_playhead(store.visible(), t, store.ui().selectedId ?? undefined);
  if (!clip?.source) {
    info(store, "Move the playhead over a video or sound clip.");
    return;
  }
  store.select(clip.id);
  const name = clip.source.fileName ?? clip.source.path.split(/[\\/]/).pop() ?? clip.label;
  info(store, `${name} at ${timecode(source_time_at(clip, t))}`);
}

function cut_camera(store: EditorStore, camera: number): void {
  const doc = store.visible();
  const t = store.playhead.get();
  const clip = multicam_clip_at(doc, t);
  if (!clip) {
    info(store, "Cutting cameras needs a multicam clip under the playhead.");
    return;
  }
  if (clip_locked(doc, clip.id)) {
    info(store, LOCKED);
    return;
  }
  // The same cut as the Cameras card's buttons: the new camera's label and
  // colour, and no crop or processed copy left over from the old camera.
  store.apply(cut_to_camera(doc, t, camera));
}

function video_transition(store: EditorStore): void {
  const doc = store.visible();
  const cut = cut_for(doc, store.ui().selectedId, store.playhead.get());
  if (!cut) {
    info(store, "Put two clips side by side to add a transition.");
    return;
  }
  if (doc.tracks[cut.track_index].locked) {
    info(store, LOCKED);
    return;
  }
  const choice = default_transition();
  store.apply(set_transition(doc, cut, choice));
  store.notify({ tone: "success", text: `${choice.name} added at the cut.` });
}

function audio_transition(store: EditorStore): void {
  if (!store.apply((doc) => audio_crossfade_at(doc, store.playhead.get()))) {
    info(store, "No sound cut to fade here.");
    return;
  }
  store.notify({ tone: "success", text: "Sound fades across the cut." });
}

// ---- nests ----------------------------------------------------------------------------------------

export function nest_selection(store: EditorStore): void {
  const doc = store.visible();
  const ids = store.selection();
  const group = linked_groups(doc, ids);
  if ([...group].some((id) => is_multicam(find_clip(doc, id)?.clip))) {
    info(store, "Camera clips can't be nested, so you can keep switching cameras. Nest titles, graphics or music instead.");
    return;
  }
  const result = make_nest(doc, ids);
  if (!result.id) {
    info(store, "Select the clips to nest first.");
    return;
  }
  store.apply(result.document);
  store.select(result.id);
}

export function open_nest(store: EditorStore, id: string): void {
  const clip = find_clip(store.visible(), id)?.clip;
  if (!clip?.nest) return;
  const t = Math.max(0, store.playhead.get() - clip.start + (clip.inPoint ?? 0));
  store.set_ui({ nestPath: [...store.ui().nestPath, id], selectedId: null, selectedIds: [] });
  store.set_time(t);
}

/** Leaves `levels` nests, converting the playhead back level by level. */
export function leave_nest(store: EditorStore, levels: number): void {
  const path = store.ui().nestPath;
  const project = store.project();
  let t = store.playhead.get();
  let depth = path.length;
  for (let n = 0; n < levels && depth > 0; n++, depth--) {
    const outer = nested_document(project, path.slice(0, depth - 1));
    const clip = find_clip(outer, path[depth - 1])?.clip;
    if (clip) t = t + clip.start - (clip.inPoint ?? 0);
  }
  store.set_ui({ nestPath: path.slice(0, depth), selectedId: null, selectedIds: [] });
  store.set_time(t);
}

// ---- clip finder ----------------------------------------------------------------------------------

const KIND_ORDER = (kind: TrackKind) => (kind === "video" ? 0 : 1);

/** Moves to the next (1) or previous (-1) clip matching the finder, wrapping around. */
export function find_next_clip(store: EditorStore, direction: 1 | -1): void {
  const doc = store.visible();
  const filter = store.ui().clipFilter;
  const matches = doc.tracks
    .flatMap((track) => track.clips.filter((c) => clip_matches(c, filter)).map((clip) => ({ clip, kind: track.kind })))
    .sort((a, b) => a.clip.start - b.clip.start || KIND_ORDER(a.kind) - KIND_ORDER(b.kind));
  if (matches.length === 0) {
    info(store, "No clips match.");
    return;
  }
  const t = store.playhead.get();
  const pick =
    direction > 0
      ? (matches.find((m) => m.clip.start > t + 0.001) ?? matches[0])
      : ([...matches].reverse().find((m) => m.clip.start < t - 0.001) ?? matches[matches.length - 1]);
  store.seek(pick.clip.start);
  store.select(pick.clip.id);
}

// ---- app -------------------------------------------------------------------------------------------

export function export_episode(store: EditorStore): void {
  store.stop();
  if (store.duration() <= 0) {
    info(store, "Add a video before exporting.");
    return;
  }
  store.set_ui({ dialog: "export" });
}

/** Saves through the project hooks the editor's save keeper installs. */
async function save_project(store: EditorStore, ask: boolean): Promise<void> {
  const save = ask ? store.hooks.saveAs : store.hooks.save;
  await save?.();
}

function flip(store: EditorStore, name: "snap" | "linked" | "follow"): void {
  store.set_switch(name, !store.ui().switches[name]);
}

/** Adds the "Your big idea" title at the playhead and selects it. */
export function add_title(store: EditorStore): void {
  let id: string | undefined;
  store.apply((doc) => {
    const result = add_text(doc, store.playhead.get(), "title", "Your big idea");
    id = result.id;
    return result.document;
  });
  if (id) store.select(id);
}

/** An empty track's add button: the first item of its kind's menu. */
export function empty_track(store: EditorStore, kind: TrackKind): void {
  if (kind === "text") add_title(store);
  else if (kind === "captions") open_tab(store, "captions");
  else if (kind === "music") open_tab(store, "audio");
  else void import_media(store);
}

/**
 * Asks the app for media files and puts what could be read on the timeline.
 * Every control that imports ("Import video", the Media panel, an empty track,
 * Moments) comes here. A failure names each file that failed and what landed;
 * a long video offers reels from it.
 */
export async function import_media(store: EditorStore): Promise<void> {
  const app = store.app;
  if (!app) return;
  const { items, errors } = await app.onImport();
  const added = items.length ? put_on_timeline(store, items) : null;
  const long = app.onPlanReels ? items.find(plan_eligible) : undefined;
  if (errors.length) store.notify({ tone: "danger", text: import_failure_text(errors, added) });
  else if (long) store.notify({ tone: "info", text: LONG_VIDEO_OFFER, action: { label: "Make reels", run: () => app.onPlanReels?.(long) } });
  else if (added) store.notify({ tone: "success", text: added });
}

/** Puts media on the timeline (the Media panel's "+", double-click and menu, drops). */
export function add_media_to_timeline(store: EditorStore, media: readonly MediaInfo[]): void {
  const added = put_on_timeline(store, media);
  if (added) store.notify({ tone: "success", text: added });
}

// Adds the media to the timeline and the app's media list; answers the
// message to show, or null when the document did not change.
function put_on_timeline(store: EditorStore, media: readonly MediaInfo[]): string | null {
  if (!store.apply((doc) => add_media(doc, [...media]))) return null;
  store.app?.onAddMedia([...media]);
  const name = media[0].fileName ?? media[0].path.split(/[\\/]/).pop() ?? "";
  return media.length === 1 ? `Added ${name} to your timeline.` : `Added ${media.length} clips to your timeline.`;
}

function set_tool(tool: ToolId): ActionBehaviour {
  return { perform: (store) => store.set_ui({ tool }) };
}

const has_selection = (store: EditorStore) => store.selection().length > 0;
const has_duration = (store: EditorStore) => store.duration() > 0;

export const BEHAVIOURS: Record<string, ActionBehaviour> = {
  "tool.select": set_tool("select"),
  "tool.trackForward": set_tool("trackForward"),
  "tool.trackBackward": set_tool("trackBackward"),
  "tool.ripple": set_tool("ripple"),
  "tool.roll": set_tool("roll"),
  "tool.rate": set_tool("rate"),
  "tool.razor": set_tool("razor"),
  "tool.slip": set_tool("slip"),
  "tool.slide": set_tool("slide"),
  "tool.hand": set_tool("hand"),
  "tool.zoom": set_tool("zoom"),
  "tool.type": { perform: add_title },
  "play.toggle": { perform: (store) => store.toggle_play() },
  "play.back": {
    perform: (store) => {
      store.stop();
      step(store, -1);
    },
  },
  "play.stop": { perform: (store) => store.stop() },
  "play.forward": { perform: (store) => store.play() },
  "play.frameBack": { perform: (store) => step(store, -frame()) },
  "play.frameForward": { perform: (store) => step(store, frame()) },
  "play.jumpBack": { perform: (store) => step(store, -jump_seconds()) },
  "play.jumpForward": { perform: (store) => step(store, jump_seconds()) },
  "play.start": { perform: (store) => store.seek(0) },
  "play.end": { perform: (store) => store.seek(store.duration()) },
  "play.prevEdit": { perform: (store) => seek_edit(store, "prev") },
  "play.nextEdit": { perform: (store) => seek_edit(store, "next") },
  "play.fullscreen": { perform: (store) => store.set_ui({ fullscreenSignal: store.ui().fullscreenSignal + 1 }) },
  "edit.split": { enabled: has_duration, perform: split_at_playhead },
  "edit.splitAll": {
    perform: (store) => {
      if (!store.apply((doc) => split_everywhere(doc, store.playhead.get(), split_with_ramps, true))) info(store, NOTHING_TO_SPLIT);
    },
  },
  "edit.delete": { enabled: has_selection, perform: (store) => delete_selection(store, false) },
  "edit.rippleDelete": { enabled: has_selection, perform: (store) => delete_selection(store, true) },
  "edit.rippleTrimPrev": {
    perform: (store) => {
      const result = ripple_trim_to_playhead(store.visible(), store.playhead.get(), "prev");
      if (store.apply(result.document)) store.seek(result.time);
    },
  },
  "edit.rippleTrimNext": {
    perform: (store) => {
      store.apply((doc) => ripple_trim_to_playhead(doc, store.playhead.get(), "next").document);
    },
  },
  "edit.extendPrev": {
    perform: (store) => store.apply((doc) => extend_edit(doc, store.playhead.get(), "prev", store.ui().selectedId ?? undefined)),
  },
  "edit.extendNext": {
    perform: (store) => store.apply((doc) => extend_edit(doc, store.playhead.get(), "next", store.ui().selectedId ?? undefined)),
  },
  "edit.nudgeLeft": { perform: (store) => nudge(store, -1) },
  "edit.nudgeRight": { perform: (store) => nudge(store, 1) },
  "edit.nudgeLeftMany": { perform: (store) => nudge(store, -active_keymap().preset.nudgeMany) },
  "edit.nudgeRightMany": { perform: (store) => nudge(store, active_keymap().preset.nudgeMany) },
  "edit.link": {
    perform: (store) => {
      if (!store.apply((doc) => toggle_link(doc, store.selection()))) info(store, "Select a video and a sound clip to link them.");
    },
  },
  "edit.enable": { enabled: has_selection, perform: (store) => store.apply((doc) => toggle_enabled(doc, store.selection())) },
  "edit.lift": { perform: (store) => lift_or_extract(store, false) },
  "edit.extract": { perform: (store) => lift_or_extract(store, true) },
  "edit.matchFrame": { perform: match_frame },
  "edit.deselect": { perform: (store) => store.select(null) },
  "edit.nest": { perform: nest_selection },
  "edit.copy": { perform: copy_attributes },
  "edit.pasteAttributes": { perform: paste_attributes },
  "edit.cam1": { perform: (store) => cut_camera(store, 0) },
  "edit.cam2": { perform: (store) => cut_camera(store, 1) },
  "edit.cam3": { perform: (store) => cut_camera(store, 2) },
  "edit.cam4": { perform: (store) => cut_camera(store, 3) },
  "edit.undo": { enabled: (store) => store.history.canUndo, perform: (store) => store.undo() },
  "edit.redo": { enabled: (store) => store.history.canRedo, perform: (store) => store.redo() },
  "edit.defaultVideoTransition": { perform: video_transition },
  "edit.defaultAudioTransition": { perform: audio_transition },
  "mark.in": { perform: (store) => store.set_ui({ marks: { ...store.ui().marks, in: at_frame(store) } }) },
  "mark.out": { perform: (store) => store.set_ui({ marks: { ...store.ui().marks, out: at_frame(store) } }) },
  "mark.clearIn": { perform: (store) => store.set_ui({ marks: { ...store.ui().marks, in: undefined } }) },
  "mark.clearOut": { perform: (store) => store.set_ui({ marks: { ...store.ui().marks, out: undefined } }) },
  "mark.clearBoth": { perform: (store) => store.set_ui({ marks: {} }) },
  "mark.goIn": {
    perform: (store) => {
      const t = store.ui().marks.in;
      if (t !== undefined) store.seek(t);
    },
  },
  "mark.goOut": {
    perform: (store) => {
      const t = store.ui().marks.out;
      if (t !== undefined) store.seek(t);
    },
  },
  "marker.add": { perform: toggle_marker },
  "marker.next": { perform: (store) => seek_marker(store, 1) },
  "marker.prev": { perform: (store) => seek_marker(store, -1) },
  "marker.chapters": { perform: (store) => void copy_chapters(store) },
  "marker.review": { perform: (store) => void bring_in_review(store) },
  "view.zoomIn": {
    enabled: (store) => store.ui().zoom < ZOOM_MAX,
    perform: (store) => store.set_zoom(store.ui().zoom * 1.5),
  },
  "view.zoomOut": {
    enabled: (store) => store.ui().zoom > ZOOM_MIN,
    perform: (store) => store.set_zoom(store.ui().zoom / 1.5),
  },
  "view.zoomFit": { enabled: has_duration, perform: (store) => store.set_ui({ fitSignal: store.ui().fitSignal + 1 }) },
  "view.snap": { perform: (store) => flip(store, "snap") },
  "view.linked": { perform: (store) => flip(store, "linked") },
  "view.follow": { perform: (store) => flip(store, "follow") },
  "view.panels": {
    perform: (store) => {
      const { leftOpen, inspectorOpen } = store.ui();
      const show = !leftOpen && !inspectorOpen;
      store.set_ui({ leftOpen: show, inspectorOpen: show });
    },
  },
  "view.find": { perform: (store) => store.set_ui({ findSignal: store.ui().findSignal + 1 }) },
  "app.save": { perform: (store) => void save_project(store, false) },
  "app.saveAs": { perform: (store) => void save_project(store, true) },
  "app.export": { perform: export_episode },
  "app.shortcuts": { perform: (store) => store.set_ui({ dialog: "shortcuts" }) },
  "app.actions": { perform: (store) => store.set_ui({ dialog: "actions" }) },
};

