// What the frame's slots show until their features fill them.

import { Icon } from "../../app/kit/icons";
import { timecode } from "../timecode";
import { use_ui, use_visible_document } from "./store";
import { find_clip } from "../../project/document";
import type { SlotProps } from "./slots";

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
