// Zoom keys where a screen recording was clicked: the one rule the hand-off,
// the inspector's "Screen recording" section and the one-tap fix share.

import { recorded_clicks } from "../editor/inspector_cards";
import { timeline_time_at } from "../project/ramp_math";
import type { MotionKey, ProjectDocument, TimelineClip } from "../project/types";

export const CLICK_ZOOM = 1.6;
/** The zoom starts this long before the click, so the click is seen zoomed. */
const LEAD_SEC = 0.3;
/** Clicks closer than this to the last zoom add none: the picture would jump. */
const MIN_GAP_SEC = 1.2;

type ZoomKey = MotionKey & { t: number; zoom: number };

function zoom_keys(clip: TimelineClip): ZoomKey[] {
  return Array.isArray(clip.zoomKeys) ? (clip.zoomKeys as ZoomKey[]) : [];
}

/** The clip's zoom keys with click zooms on or off; keys without `x` belong to others and stay. */
export function with_click_zooms(clip: TimelineClip, on: boolean): Partial<TimelineClip> {
  const plain = zoom_keys(clip).filter((k) => typeof k.x !== "number");
  const made: ZoomKey[] = [];
  if (on) {
    const length = clip.end - clip.start;
    const clicks = [...recorded_clicks(clip)].sort((a, b) => a.t - b.t);
    for (const click of clicks) {
      if (click.t < (clip.inPoint ?? 0)) continue;
      const tl = timeline_time_at(clip, click.t) - clip.start;
      if (tl > length) continue;
      const t = Math.max(0, tl - LEAD_SEC);
      if (made.length > 0 && t - made[made.length - 1].t < MIN_GAP_SEC) continue;
      made.push({ t, zoom: CLICK_ZOOM, x: click.x * 2 - 1, y: click.y * 2 - 1 });
    }
  }
  const keys = [...plain, ...made].sort((a, b) => a.t - b.t);
  return { zoomKeys: keys.length ? keys : undefined };
}

/** Click zooms on every recorded clip (or only `only`) of a project. */
export function project_with_click_zooms(project: ProjectDocument, only?: TimelineClip): ProjectDocument {
  return {
    ...project,
    tracks: project.tracks.map((track) => ({
      ...track,
      clips: track.clips.map((clip) =>
        (only ? clip.id === only.id : track.kind === "video") && recorded_clicks(clip).length > 0
          ? { ...clip, ...with_click_zooms(clip, true) }
          : clip,
      ),
    })),
    updatedAt: Date.now(),
  };
}
