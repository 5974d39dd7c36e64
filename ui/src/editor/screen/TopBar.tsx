// The editor's top bar: the way home, the project name and its subtitle, undo
// and redo, the Help menu and Export; features add their controls through
// TopBarSlot.

import { useState } from "react";
import { ContextMenu, type MenuEntry } from "../../app/kit/ContextMenu";
import { IconButton } from "../../app/kit/controls";
import { TitleBar } from "../../app/kit/TitleBar";
import { AccountButton } from "../../account/AccountButton";
import { EDITION } from "../../app/edition";
import { use_settings } from "../../app/stores/settings";
import { open_help } from "../../app/help";
import { open_settings } from "../../app/settings_open";
import { first_key_label } from "../actions/keymap";
import { run_action } from "../actions/table";
import { TopBarSlot, type SlotProps } from "./slots";
import { ProjectNameField } from "../panels/EditorPanels";
import { use_editor, use_history_slice, use_project_slice, type EditorStore } from "./store";

function help_items(store: EditorStore): MenuEntry[] {
  return [
    { label: "Help and support", icon: "help", onSelect: open_help },
    { label: "Keyboard shortcuts", shortcut: first_key_label("app.shortcuts"), onSelect: () => run_action(store, "app.shortcuts") },
    { separator: true },
    { label: `About ${EDITION.name}`, icon: "info", onSelect: () => store.app?.onAbout() },
  ];
}

function HelpMenu() {
  const store = use_editor();
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  return (
    <>
      <IconButton
        icon="help"
        label="Help"
        aria-haspopup="menu"
        aria-expanded={menu !== null}
        onClick={(e) => {
          const box = e.currentTarget.getBoundingClientRect();
          setMenu({ x: box.right - 220, y: box.bottom + 4 });
        }}
      />
      {menu ? <ContextMenu x={menu.x} y={menu.y} items={help_items(store)} onClose={() => setMenu(null)} /> : null}
    </>
  );
}

/** "› <subtitle>" after the name, for projects that carry one (a reel of an episode). */
function Subtitle() {
  const subtitle = use_project_slice((p) => p.subtitle);
  if (typeof subtitle !== "string" || !subtitle.trim()) return null;
  return <span className="editor-topbar__subtitle">{`› ${subtitle.trim()}`}</span>;
}

function tip(label: string, id: string): string {
  const key = first_key_label(id);
  return key ? `${label} (${key})` : label;
}

/**
 * Undo and redo, each enabled while there is a step that way. They read whether there is
 * one, not the history: an edit redraws these two buttons at most, not the bar.
 */
function HistoryButtons() {
  const store = use_editor();
  const can_undo = use_history_slice((h) => h.past.length > 0, Object.is, store);
  const can_redo = use_history_slice((h) => h.future.length > 0, Object.is, store);
  // their tips name the keys: a keymap changed in the settings shows at once
  use_settings();
  return (
    <>
      <IconButton icon="undo" label={tip("Undo", "edit.undo")} disabled={!can_undo} onClick={() => run_action(store, "edit.undo")} />
      <IconButton icon="redo" label={tip("Redo", "edit.redo")} disabled={!can_redo} onClick={() => run_action(store, "edit.redo")} />
    </>
  );
}

export function EditorTopBar({ mode }: SlotProps) {
  const store = use_editor();
  return (
    <TitleBar
      title={
        <div className="editor-topbar__title">
          <IconButton icon="chevron-right" className="editor-topbar__home" label={store.app?.homeLabel ?? "Back to Home"} onClick={() => (store.hooks.leave ?? ((go) => go()))(() => store.app?.onHome())} />
          <ProjectNameField />
          <Subtitle />
        </div>
      }
      actions={
        <div className="editor-topbar__actions">
          <HistoryButtons />
          <TopBarSlot mode={mode} />
          <HelpMenu />
          <IconButton icon="settings" label="Settings" onClick={open_settings} />
          <button
            type="button"
            className="btn btn--primary editor-topbar__export"
            aria-label="Export reel"
            data-tip="Export your episode"
            data-kbd={first_key_label("app.export")}
            onClick={() => run_action(store, "app.export")}
          >
            Export<span className="editor-topbar__export-more"> episode</span>
          </button>
          <AccountButton />
        </div>
      }
    />
  );
}
