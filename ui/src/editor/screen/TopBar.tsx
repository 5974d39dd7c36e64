// The editor's top bar: the way home, the project name, undo and redo, and the
// app actions; features add their controls through TopBarSlot.

import { IconButton } from "../../app/kit/controls";
import { TitleBar } from "../../app/kit/TitleBar";
import { first_key_label } from "../actions/keymap";
import { run_action } from "../actions/table";
import { TopBarSlot, type SlotProps } from "./slots";
import { ProjectNameField } from "../panels/EditorPanels";
import { use_editor, use_history } from "./store";

export function EditorTopBar({ mode }: SlotProps) {
  const store = use_editor();
  const history = use_history(store);
  const tip = (label: string, id: string) => {
    const key = first_key_label(id);
    return key ? `${label} (${key})` : label;
  };
  return (
    <TitleBar
      title={
        <div className="editor-topbar__title">
          <IconButton icon="chevron-right" className="editor-topbar__home" label={store.app?.homeLabel ?? "Back to Home"} onClick={() => (store.hooks.leave ?? ((go) => go()))(() => store.app?.onHome())} />
          <ProjectNameField />
        </div>
      }
      actions={
        <div className="editor-topbar__actions">
          <IconButton icon="undo" label={tip("Undo", "edit.undo")} disabled={history.past.length === 0} onClick={() => run_action(store, "edit.undo")} />
          <IconButton icon="redo" label={tip("Redo", "edit.redo")} disabled={history.future.length === 0} onClick={() => run_action(store, "edit.redo")} />
          <TopBarSlot mode={mode} />
          <IconButton icon="help" label={tip("Keyboard shortcuts", "app.shortcuts")} onClick={() => run_action(store, "app.shortcuts")} />
          <IconButton icon="info" label="About" onClick={() => store.app?.onAbout()} />
          <button type="button" className="btn btn--primary editor-topbar__export" onClick={() => run_action(store, "app.export")}>
            Export
          </button>
        </div>
      }
    />
  );
}
