// Pointer gestures on clips: selection on press, then after 3 px of travel a
// live edit per move and one history step at release.

import { find_clip, linked_group, snap_targets } from "../../project/document";
import type { TimelineClip } from "../../project/types";
import { track_select } from "../edits";
import { razor } from "../actions/behaviours";
import type { EditorStore } from "../screen/store";
import { timecode_rate } from "../timecode";
import { page_zoom } from "../../app/kit/dom";
import { DRAG_THRESHOLD, clip_width, gesture_for, grab_at, make_snapper, moved_start } from "./geometry";

export interface ClipPress {
  clip: TimelineClip;
  /** x of the press from the clip's left edge, in pixels. */
  x: number;
  clientX: number;
  clientY: number;
  shiftKey: boolean;
  scale: number;
}

/** The key and kind of the track row under a point, if any. */
function row_at(x: number, y: number): { key: string; kind: string } | undefined {
  const el = document.elementFromPoint(x, y)?.closest<HTMLElement>("[data-track-key]");
  return el ? { key: el.dataset.trackKey!, kind: el.dataset.kind! } : undefined;
}

export function press_clip(store: EditorStore, press: ClipPress): void {
  const ui = store.ui();
  const tool = ui.tool;
  if (tool === "hand" || tool === "zoom") return;
  const doc = store.visible();
  const { clip } = press;
  const at = find_clip(doc, clip.id);
  if (!at) return;
  if (tool === "trackForward" || tool === "trackBackward") {
    store.select_ids(track_select(doc, clip.id, tool === "trackForward" ? "forward" : "backward", !press.shiftKey), clip.id);
    return;
  }
  const selection = store.selection();
  const was_selected = selection.includes(clip.id);
  if (tool === "select" && press.shiftKey) {
    const group = linked_group(doc, clip.id);
    const next = was_selected ? selection.filter((id) => !group.has(id)) : [...selection, ...[...group].filter((id) => !selection.includes(id))];
    store.select_ids(next, was_selected ? (next[0] ?? null) : clip.id);
  } else if (!was_selected) {
    store.select(clip.id);
  }
  const ids = was_selected || press.shiftKey ? [...new Set([...selection, clip.id])] : [clip.id];
  if (doc.tracks[at.track_index].locked) return;
  if (tool === "razor") {
    razor(store, clip.id, clip.start + press.x / press.scale, press.shiftKey);
    return;
  }
  const width = clip_width(clip.end - clip.start, press.scale);
  const grab = grab_at(press.x, width);
  const kind = gesture_for(tool, grab);
  if (!kind) return;
  const fps = timecode_rate();
  const targets = snap_targets(doc, linked_group(doc, clip.id), store.playhead.get());
  const source_kind = at.kind;
  const length = clip.end - clip.start;
  let dragging = false;
  let delta = 0;
  let to_key: string | undefined;
  // Pointer positions come in window pixels; the timeline is laid out in page pixels.
  const zoom = page_zoom();

  const move = (e: PointerEvent) => {
    const dx = (e.clientX - press.clientX) / zoom;
    if (!dragging && Math.hypot(dx, (e.clientY - press.clientY) / zoom) < DRAG_THRESHOLD) return;
    dragging = true;
    const snap = make_snapper(targets, fps, press.scale, ui.switches.snap && !e.altKey);
    const offset = dx / press.scale;
    if (kind === "slip") {
      store.live({ type: "slip", id: clip.id, delta: Math.round(offset * fps) / fps });
      return;
    }
    if (kind === "move" || kind === "slide") {
      const landed = moved_start(clip.start, length, offset, snap, fps);
      delta = landed.time - clip.start;
      store.set_ui({ snapAt: landed.target ?? null });
      if (kind === "slide") {
        store.live({ type: "slide", id: clip.id, delta });
        return;
      }
      const row = row_at(e.clientX, e.clientY);
      to_key = row && row.kind === source_kind && row.key !== at_key() ? row.key : undefined;
      store.set_ui({ dropKey: to_key ?? null });
      store.live({ type: "move", ids, delta });
      return;
    }
    const edge = grab === "start" ? "start" : "end";
    const snapped = snap((edge === "start" ? clip.start : clip.end) + offset);
    store.set_ui({ snapAt: snapped.target ?? null });
    store.live({ type: kind, id: clip.id, edge, time: snapped.time });
  };
  const at_key = () => {
    const track = doc.tracks[at.track_index];
    return track.id || track.micId || track.kind;
  };
  const up = (e: PointerEvent) => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("pointercancel", up);
    if (!dragging) return;
    if (kind === "move") {
      store.live({ type: "move", ids, delta, toKey: to_key, drop: e.ctrlKey || e.metaKey ? "insert" : "overwrite" });
    }
    store.live({ type: "end" });
    store.set_ui({ snapAt: null, dropKey: null });
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
  window.addEventListener("pointercancel", up);
}
