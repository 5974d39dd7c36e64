// The panels' places in the editor frame: the right side, the top bar's save,
// mode and layout controls, and what is drawn over the editor.

import { useRef, useState } from "react";
import { find_clip } from "../../project/document";
import { update_clip } from "../../project/model";
import { relink_project } from "../../project/missing_media";
import type { TimelineClip } from "../../project/types";
import { first_key_label } from "../actions/keymap";
import { run_action } from "../actions/table";
import { DefaultRightSide } from "../screen/defaults";
import { use_playhead_time } from "../screen/playhead";
import { use_editor, use_project, use_ui, use_visible_document } from "../screen/store";
import type { SlotProps } from "../screen/slots";
import { Inspector } from "./Inspector";
import { MissingMediaBanner } from "./MissingMediaBanner";
import { SaveKeeper, SaveStatus } from "./SaveUi";
import { ActionSearch, FrameSizer, LayoutMenuButton, LayoutNameDialog, LeftPanel, ModeSwitch, Tour } from "./Workspace";

export function RightSide({ mode }: SlotProps) {
  const store = use_editor();
  const doc = use_visible_document();
  const selected = use_ui((ui) => ui.selectedId);
  const open = use_ui((ui) => ui.inspectorOpen);
  const time = use_playhead_time(store.playhead);
  if (mode === "quick") return <DefaultRightSide mode={mode} />;
  if (!open) return null;
  const at = selected ? find_clip(doc, selected) : undefined;
  return (
    <Inspector
      doc={doc}
      clip={at?.clip}
      kind={at?.kind}
      time={time}
      mode={mode}
      onPatch={(id, patch: Partial<TimelineClip>, fields) => store.apply((d) => update_clip(d, id, patch), `clip:${id}:${fields}`)}
      onApply={(next, message) => {
        if (store.apply(next) && message) store.notify({ tone: "success", text: message });
      }}
      onDelete={() => run_action(store, "edit.delete")}
      onCollapse={() => store.set_ui({ inspectorOpen: false })}
      keyOf={first_key_label}
      onHover={(patch) =>
        store.set_ui({ hover: patch && at ? { base: store.visible(), edit: (d) => update_clip(d, at.clip.id, patch) } : null })
      }
    />
  );
}

export function TopBarExtras(_: SlotProps) {
  return (
    <>
      <SaveStatus />
      <ModeSwitch />
      <LayoutMenuButton />
    </>
  );
}

function Banner() {
  const store = use_editor();
  const project = use_project();
  return (
    <MissingMediaBanner
      doc={project}
      onRelink={(map) => store.apply_project((d) => relink_project(d, map))}
      notify={(m) => store.notify(m)}
    />
  );
}

export function EditorOverlays(_: SlotProps) {
  return (
    <>
      <SaveKeeper />
      <FrameSizer />
      <Banner />
      <ActionSearch />
      <LayoutNameDialog />
      <Tour />
    </>
  );
}

export { LeftPanel };

/** The project name in the top bar, editable in place; Enter ends editing, Escape drops it. */
export function ProjectNameField() {
  const store = use_editor();
  const name = use_project().name ?? "";
  const [draft, setDraft] = useState<string | null>(null);
  const dropped = useRef(false);
  const commit = () => {
    const next = dropped.current ? "" : (draft ?? "").trim();
    dropped.current = false;
    setDraft(null);
    if (next && next !== name) store.apply_project((d) => ({ ...d, name: next, updatedAt: Date.now() }));
  };
  return (
    <input
      className="editor-topbar__name project-name"
      aria-label="Project name"
      value={draft ?? name}
      placeholder="Untitled episode"
      size={Math.max(8, Math.min(40, (draft ?? name).length + 1))}
      onFocus={() => setDraft(name)}
      onChange={(e) => setDraft(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") e.currentTarget.blur();
        if (e.key === "Escape") {
          dropped.current = true;
          e.currentTarget.blur();
        }
      }}
      onBlur={commit}
    />
  );
}
