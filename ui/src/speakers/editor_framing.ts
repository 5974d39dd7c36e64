// What the open editor does for speaker framing on its own: a project opened
// with a pending speaker view (a reel made from a long video) is framed once
// in the background, and a change of the project's shape plans every crop
// path made for the old shape again.

import { useEffect } from "react";
import { run_once } from "../app/stores/session";
import type { EditorStore } from "../editor/screen/store";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { frame_project, replan_for_aspect, speaker_view } from "./framing";
import type { SpeakerViewId } from "./types";

const VIEW_IDS: readonly string[] = ["talking", "follow", "both", "centre"];

function message_of(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function clips_by_id(project: ProjectDocument): Map<string, TimelineClip> {
  const out = new Map<string, TimelineClip>();
  for (const track of project.tracks) for (const clip of track.clips) out.set(clip.id, clip);
  return out;
}

/**
 * The crop paths `after` changed from `before`, written onto `current`: only
 * onto clips whose path is still the one `before` had, so a path the user
 * changed meanwhile stays. The same document when nothing is written.
 */
export function carry_crop_paths(before: ProjectDocument, after: ProjectDocument, current: ProjectDocument): ProjectDocument {
  const was = clips_by_id(before);
  const now = clips_by_id(after);
  let changed = false;
  const tracks = current.tracks.map((track) => {
    let touched = false;
    const clips = track.clips.map((clip) => {
      const old = was.get(clip.id);
      const planned = now.get(clip.id);
      if (!old || !planned || planned.cropPath === old.cropPath || clip.cropPath !== old.cropPath) return clip;
      touched = true;
      const next = { ...clip };
      if (planned.cropPath === undefined) delete next.cropPath;
      else next.cropPath = planned.cropPath;
      return next;
    });
    if (!touched) return track;
    changed = true;
    return { ...track, clips };
  });
  return changed ? { ...current, tracks, updatedAt: Date.now() } : current;
}

function without_pending(project: ProjectDocument): ProjectDocument {
  if (project.pendingSpeakerView === undefined) return project;
  const { pendingSpeakerView: _dropped, ...rest } = project;
  return rest as ProjectDocument;
}

/**
 * Frames a project that carries `pendingSpeakerView` with that view, once per
 * project at a time; the field goes either way. Success says "Speaker view:
 * <view>."; a failure leaves the clips as they are and says why.
 */
export function frame_pending_view(store: EditorStore): Promise<void> {
  const project = store.project();
  const pending = project.pendingSpeakerView;
  if (typeof pending !== "string") return Promise.resolve();
  return run_once(`speaker:open:${project.id}`, async () => {
    if (!VIEW_IDS.includes(pending)) {
      store.apply_project(without_pending);
      return;
    }
    const view = speaker_view(pending as SpeakerViewId);
    try {
      const framed = await frame_project(project, { view: view.id });
      store.apply_project((current) => without_pending(carry_crop_paths(project, framed, current)));
      store.notify({ tone: "success", text: `Speaker view: ${view.label}.` });
    } catch (error) {
      store.apply_project(without_pending);
      store.notify({ tone: "info", text: message_of(error) });
    }
  });
}

/**
 * Plans again, for the project's shape, the crop paths made for another shape
 * (clips whose speakers this page has analysed), as one step. A result that
 * arrives after the shape changed again is dropped.
 */
export async function replan_after_shape_change(store: EditorStore): Promise<void> {
  const project = store.project();
  const replanned = await replan_for_aspect(project);
  if (replanned === project) return;
  store.apply_project((current) => (current.aspect === project.aspect ? carry_crop_paths(project, replanned, current) : current));
}

/** The editor's speaker framing beside editing: the pending view on open, and re-planning on a shape change. */
export function use_speaker_framing(store: EditorStore): void {
  useEffect(() => {
    void frame_pending_view(store);
    let aspect = store.project().aspect;
    return store.history.subscribe(() => {
      const now = store.project().aspect;
      if (now === aspect) return;
      aspect = now;
      void replan_after_shape_change(store);
    });
  }, [store]);
}
