// The quick fixes where the timeline's menus offer them: a clip's one-tap
// edits for its kind and its "Speaker view" submenu, a track's fixes, and
// running a list of fixes one after another.

import type { MenuEntry } from "../../app/kit/ContextMenu";
import { notify } from "../../app/kit/toasts";
import type { TimelineClip, TrackKind } from "../../project/types";
import { SPEAKER_VIEWS, apply_speaker_view, clip_view } from "../../speakers/framing";
import type { CropPath } from "../../speakers/types";
import { one_tap_runner, type OneTapRunner } from "../onetap/runner";
import type { EditorStore } from "../screen/store";
import { fixes_for, start_fix, type FixPlace, type OneTapFix } from "./fixes";

function place_of(kind: TrackKind): FixPlace | null {
  return kind === "video" || kind === "audio" || kind === "music" ? kind : null;
}

function fix_item(runner: OneTapRunner, fix: OneTapFix, clip?: TimelineClip): MenuEntry {
  return { label: fix.label, icon: fix.icon, disabled: runner.blocked_reason(fix) !== null, onSelect: () => void start_fix(runner, fix, clip) };
}

/**
 * A clip's one-tap edits: those offered for its kind on this project, except
 * following the speaker (the clip's own "Speaker view" submenu does that).
 * None inside a nested sequence, whose clips the fixes (made for the whole
 * project) can't reach.
 */
export function clip_fix_items(store: EditorStore, clip: TimelineClip, kind: TrackKind): MenuEntry[] {
  const place = place_of(kind);
  if (!place || store.ui().nestPath.length > 0) return [];
  const runner = one_tap_runner(store);
  return fixes_for(place, store.project())
    .filter((f) => f.id !== "follow-speaker")
    .map((f) => fix_item(runner, f, clip));
}

/** A video clip that shows a picture can be framed on its speakers. */
export function shows_picture(clip: TimelineClip): boolean {
  return !!clip.source?.path && clip.source.hasVideo !== false && !clip.still;
}

/** The speaker views as a submenu, the clip's own checked; choosing one frames the clip. */
export function speaker_view_menu(store: EditorStore, clip: TimelineClip): MenuEntry {
  const current = clip_view(clip);
  const speakerIds = (clip.cropPath as CropPath | null | undefined)?.speakerIds;
  return {
    label: "Speaker view",
    icon: "reframe",
    submenu: SPEAKER_VIEWS.map((view) => ({
      label: view.label,
      checked: view.id === current,
      onSelect: () =>
        void apply_speaker_view(store.visible(), clip.id, { view: view.id, speakerIds }, (change) => store.apply(change)).catch((error) =>
          notify({ tone: "danger", text: error instanceof Error ? error.message : String(error) }),
        ),
    })),
  };
}

/** A track's fixes, run on the whole project: those offered for its kind, except the ones that need one clip. */
export function track_fix_items(store: EditorStore, kind: TrackKind): MenuEntry[] {
  const place = place_of(kind);
  if (!place || store.ui().nestPath.length > 0) return [];
  const runner = one_tap_runner(store);
  return fixes_for(place, store.project())
    .filter((f) => f.id !== "mute")
    .map((f) => fix_item(runner, f));
}

/**
 * Runs fixes one after another on the editor's runner, each its own undo step
 * with its own message. A fix that is blocked or already done by the time its
 * turn comes is passed over; a cancel stops the rest.
 */
export async function run_all_fixes(store: EditorStore, fixes: readonly OneTapFix[]): Promise<void> {
  const runner = one_tap_runner(store);
  const series = runner.series();
  for (let i = 0; i < fixes.length; i++) {
    if (!runner.series_running(series)) return;
    const fix = fixes[i];
    const project = store.project();
    if (fix.blocked(project) !== null || fix.done?.(project)) continue;
    await start_fix(runner, fix, undefined, { index: i, count: fixes.length });
  }
}
