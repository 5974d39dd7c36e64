// Clips too narrow to tell apart at this zoom, drawn as one block. A press takes
// the clip under the pointer, as a press on that clip would.

import { memo, useCallback, type PointerEvent as ReactPointerEvent } from "react";
import { page_box, page_zoom } from "../../app/kit/dom";
import type { TimelineClip, TrackKind } from "../../project/types";
import { use_editor, use_ui } from "../screen/store";
import { press_clip } from "./gestures";
import { clip_width } from "./geometry";
import { CLIP_PLACE, use_placer } from "./zoom_view";

export interface ClipRunProps {
  clips: readonly TimelineClip[];
  kind: TrackKind;
  start: number;
  end: number;
}

/** The clip of the run at time `t`: the last one starting at or before it. */
function clip_at(clips: readonly TimelineClip[], t: number): TimelineClip {
  let found = clips[0];
  for (const c of clips) if (c.start <= t) found = c;
  return found;
}

export const ClipRun = memo(function ClipRun({ clips, kind, start, end }: ClipRunProps) {
  const store = use_editor();
  const placer = use_placer();
  const place = useCallback((el: HTMLDivElement | null) => (el ? placer.place(el, start, end - start, CLIP_PLACE) : undefined), [placer, start, end]);
  const selected = use_ui((ui) => clips.some((c) => ui.selectedId === c.id || ui.selectedIds.includes(c.id)));
  const down = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const scale = placer.scale;
    const x = e.clientX / page_zoom() - page_box(e.currentTarget).left;
    const clip = clip_at(clips, start + x / scale);
    // the middle of the clip: too narrow to aim at an edge, so a press moves or selects it
    press_clip(store, { clip, x: clip_width(clip.end - clip.start, scale) / 2, clientX: e.clientX, clientY: e.clientY, shiftKey: e.shiftKey, scale });
  };
  return (
    <div
      className={`clip-run clip--${kind}${selected ? " is-selected" : ""}`}
      ref={place}
      role="button"
      tabIndex={-1}
      aria-label={`${clips.length} clips, zoom in to see each one`}
      title={`${clips.length} clips · zoom in to see each one`}
      onPointerDown={down}
    />
  );
});
