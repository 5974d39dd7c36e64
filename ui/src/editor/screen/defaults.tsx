// What the frame's slots show until their features fill them.

import { Icon } from "../../app/kit/icons";
import { IconButton } from "../../app/kit/controls";
import { timecode } from "../timecode";
import { use_playhead_time } from "./playhead";
import { use_editor, use_ui, use_visible_document } from "./store";
import { find_clip } from "../../project/document";
import type { SlotProps } from "./slots";

/** Time and transport over an empty picture until the preview pane lands. */
export function DefaultPreview(_: SlotProps) {
  const store = use_editor();
  const time = use_playhead_time(store.playhead);
  const playing = use_ui((ui) => ui.playing);
  return (
    <div className="editor-preview">
      <div className="editor-preview__picture" aria-label="Preview">
        <span>The picture shows here once the preview is built.</span>
      </div>
      <div className="editor-preview__bar" data-transport>
        <IconButton icon={playing ? "pause" : "play"} label={playing ? "Pause" : "Play"} onClick={() => store.toggle_play()} />
        <span className="editor-preview__time" aria-label="Playhead time">
          {timecode(time)}
        </span>
      </div>
    </div>
  );
}

/** The selected clip's name and times until the inspector lands. */
export function DefaultRightSide(_: SlotProps) {
  const doc = use_visible_document();
  const selected = use_ui((ui) => ui.selectedId);
  const clip = selected ? find_clip(doc, selected)?.clip : undefined;
  return (
    <aside className="editor-right" aria-label="Properties">
      <h2 className="panel-title">
        <Icon name="adjust" size={16} /> Properties
      </h2>
      {clip ? (
        <p className="panel-lede">{`${clip.label || "Clip"}: ${timecode(clip.start)} to ${timecode(clip.end)}`}</p>
      ) : (
        <p className="panel-lede">Select a clip to see its settings.</p>
      )}
    </aside>
  );
}
