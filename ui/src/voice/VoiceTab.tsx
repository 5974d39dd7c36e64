// The Voice tab in the editor: the panel wired to the open editor.

import { VoicePanel } from "./VoicePanel";
import { use_editor, use_project } from "../editor/screen/store";
import { open_tab } from "../editor/screen/tabs";

export function VoiceTab() {
  const store = use_editor();
  const project = use_project(store);
  return (
    <VoicePanel
      project={project}
      playhead={() => store.playhead.get()}
      apply={(change, message) => {
        store.apply_with_undo(change, message);
      }}
      openCaptions={() => open_tab(store, "captions")}
    />
  );
}
