// The Captions tab in the editor: the panel wired to the open editor.

import { useMemo } from "react";
import { open_tab } from "../editor/panels/Workspace";
import { one_tap_runner } from "../editor/onetap/runner";
import { use_editor, use_project } from "../editor/screen/store";
import { CaptionsPanel } from "./CaptionsPanel";

export function CaptionsTab() {
  const store = use_editor();
  const project = use_project(store);
  const runner = useMemo(() => one_tap_runner(store), [store]);
  return (
    <CaptionsPanel
      project={project}
      applyProject={(next, message) => {
        if (store.apply_project(next)) store.notify({ tone: "success", text: message, action: { label: "Undo", run: () => store.undo() } });
      }}
      openTab={(tab) => open_tab(store, tab)}
      styleId={project.captionStyle}
      setStyle={(id) => store.apply_project((d) => (d.captionStyle === id ? d : { ...d, captionStyle: id, updatedAt: Date.now() }))}
      previewStyle={(id) =>
        store.set_ui({ hover: id ? { base: store.visible(), edit: (d) => (d.captionStyle === id ? d : { ...d, captionStyle: id }) } : null })
      }
      fontId={typeof project.captionFont === "string" ? project.captionFont : "manrope"}
      setFont={(id) => store.apply_project((d) => (d.captionFont === id ? d : { ...d, captionFont: id, updatedAt: Date.now() }))}
      seek={(t) => store.seek(t)}
      notify={(m) => store.notify(m)}
      runner={runner}
    />
  );
}
