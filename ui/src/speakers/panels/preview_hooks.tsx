// What the speaker tools hand the preview pane: who is on screen for the
// speaker box, the view's name, and the box drawn for "Follow something".
// A drag of the crop keeps the pane's own moves.

import type { PaneSpeakerHooks } from "../../preview/PreviewPane";
import { use_editor } from "../../editor/screen/store";
import type { TimelineClip } from "../../project/types";
import { speaker_analysis_for } from "../cache";
import { SPEAKER_VIEWS, speaker_at } from "../framing";
import { FollowBoxOverlay } from "./BlurFollow";

function on_screen(clip: TimelineClip, sourceTime: number) {
  const path = clip.source?.path;
  // without an analysis the pane draws its own placeholder
  if (!path || !speaker_analysis_for(path)) return undefined;
  return speaker_at(path, sourceTime);
}

function FollowBox({ clip, time }: { clip: TimelineClip | undefined; time: number }) {
  const store = use_editor();
  return <FollowBoxOverlay clip={clip} time={time} aspect={store.project().aspect} apply={(change) => store.apply(change)} />;
}

export const SPEAKER_PANE_HOOKS: PaneSpeakerHooks = {
  speaker_at: on_screen,
  view_label: (mode) => SPEAKER_VIEWS.find((v) => v.mode === mode)?.label,
  overlay: (info) => <FollowBox clip={info.clip} time={info.time} />,
};
