// Writing a clip's colour back: one undo step with its toast.

import type { EditorStore } from "../../editor/screen/store";
import { update_clip } from "../../project/model";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import type { ClipColor } from "../model";

export function colour_change(clip_id: string, colour: ClipColor | undefined): (doc: ProjectDocument) => ProjectDocument {
  return (doc) => update_clip(doc, clip_id, { color: colour } as Partial<TimelineClip>);
}

export function apply_colour(store: EditorStore, clip_id: string, colour: ClipColor | undefined, message: string): void {
  store.apply_with_undo(colour_change(clip_id, colour), message);
}

/** Shows a colour on the clip in the preview without changing the project; none ends the preview. */
export function preview_colour(store: EditorStore, clip_id: string, colour: ClipColor | undefined | null): void {
  store.set_ui({ hover: colour === null ? null : { base: store.visible(), edit: colour_change(clip_id, colour) } });
}
