// The Scopes side tab: the scopes of the picture under the editor's playhead.

import { ScopesPanel } from "../../colour/ScopesPanel";
import { use_playhead_time } from "./playhead";
import { use_editor, use_ui, use_visible_document } from "./store";

export function ScopesTab() {
  const store = use_editor();
  const project = use_visible_document(store);
  const time = use_playhead_time(store.playhead);
  const playing = use_ui((ui) => ui.playing, store);
  return <ScopesPanel project={project} time={time} playing={playing} />;
}
