// The panels' places in the editor frame: the right side, the top bar's save,
// mode and layout controls, and what is drawn over the editor.

import { memo, useCallback, useRef, useState } from "react";
import { IconButton } from "../../app/kit/controls";
import { OneTapBusyCard } from "../onetap/BusyCard";
import { find_clip } from "../../project/document";
import { use_settings } from "../../app/stores/settings";
import { local_day } from "../history";
import { update_clip } from "../../project/model";
import { relink_project } from "../../project/missing_media";
import { same_apart_from } from "../../project/records";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import { use_catch_up } from "../screen/catch_up";
import { first_key_label } from "../actions/keymap";
import { run_action } from "../actions/table";
import { RIPPLE_SHORT_MESSAGE, ripple_shortfall } from "../edits";
import { use_editor, use_project, use_project_slice, use_ui, use_visible_document } from "../screen/store";
import type { SlotProps } from "../screen/slots";
import { Inspector } from "./Inspector";
import { QuickAutoEdit } from "../smart/QuickAutoEdit";
import { MissingMediaBanner } from "./MissingMediaBanner";
import { SaveKeeper, SaveStatus } from "./SaveUi";
import { ActionSearch, FrameSizer, LayoutMenuButton, LayoutNameDialog, LeftPanel, ModeSwitch, Tour } from "./Workspace";
// the speaker tools fill their inspector cards
import "../../speakers/panels/register";
// the voice clean-up fills its inspector cards and the "Clean voice" fix
import "../../voice-clean/register";
import "../../recording/register";
import "../../background/register";
import "./own_cards";
import "../../colour/register";
import "../../brand/register";

/** The inspector draws again only for new props: its handlers keep their identity. */
const InspectorOnce = memo(Inspector);

/**
 * Whether the inspector must draw a new document at once: the selected clip changed in
 * more than where it sits on the timeline, or nothing is selected (the project's settings
 * are the document's). A nudge, a split or their undo only moves the clip's ends: the
 * cards show that a frame later, so the key's own frame holds only the timeline's work.
 */
function selected_changed(selected: string | null) {
  return (shown: ProjectDocument, doc: ProjectDocument) => {
    if (!selected) return true;
    const before = find_clip(shown, selected)?.clip;
    const after = find_clip(doc, selected)?.clip;
    return before !== after && !(before && after && same_apart_from(before, after, CLIP_ENDS));
  };
}

const CLIP_ENDS: readonly (keyof TimelineClip)[] = ["start", "end"];

const at_once = () => true;

export function RightSide({ mode }: SlotProps) {
  const store = use_editor();
  const latest = use_visible_document();
  const selected = use_ui((ui) => ui.selectedId);
  const open = use_ui((ui) => ui.inspectorOpen);
  const panel = useRef<HTMLElement>(null);
  // An edit that leaves the selected clip as it was (a split or an undo elsewhere) reaches
  // the cards a frame after the timeline shows it; one that changes the clip, at once.
  // (Quick's own aside and a closed inspector have nothing to wait for.)
  const doc = use_catch_up(latest, mode === "quick" || !open ? at_once : selected_changed(selected), panel);
  const at = selected ? find_clip(doc, selected) : undefined;
  const shown_clip = useRef(at?.clip);
  shown_clip.current = at?.clip;
  const on_patch = useCallback(
    (id: string, patch: Partial<TimelineClip>, fields: string) => store.apply((d) => update_clip(d, id, patch), `clip:${id}:${fields}`),
    [store],
  );
  const on_apply = useCallback(
    (next: ProjectDocument, message: string) => {
      if (!store.apply(next)) return;
      // A speed change that ripples may leave part of a gap open: said after its own message.
      if (ripple_shortfall(next) > 0) store.notify({ tone: "info", text: message ? `${message} ${RIPPLE_SHORT_MESSAGE}` : RIPPLE_SHORT_MESSAGE });
      else if (message) store.notify({ tone: "success", text: message });
    },
    [store],
  );
  const on_delete = useCallback(() => run_action(store, "edit.delete"), [store]);
  const on_collapse = useCallback(() => store.set_ui({ inspectorOpen: false }), [store]);
  const on_hover = useCallback(
    (patch: Partial<TimelineClip> | null) => {
      const clip = shown_clip.current;
      store.set_ui({ hover: patch && clip ? { base: store.visible(), edit: (d) => update_clip(d, clip.id, patch) } : null });
    },
    [store],
  );
  if (mode === "quick") return <QuickAutoEdit />;
  if (!open)
    return (
      <div className="editor-right-closed">
        <IconButton icon="adjust" label="Show properties" shortcut={first_key_label("view.panels")} onClick={() => store.set_ui({ inspectorOpen: true })} />
      </div>
    );
  return (
    <InspectorOnce
      ref={panel}
      doc={doc}
      clip={at?.clip}
      kind={at?.kind}
      // the cards that show something at the playhead follow it themselves
      playhead={store.playhead}
      mode={mode}
      onPatch={on_patch}
      onApply={on_apply}
      onDelete={on_delete}
      onCollapse={on_collapse}
      keyOf={first_key_label}
      onHover={on_hover}
    />
  );
}

/** "<m> min", "<h> h" or "<h> h <m> min". */
export function saved_time_text(minutes: number): string {
  const m = Math.round(minutes);
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  return m % 60 ? `${h} h ${m % 60} min` : `${h} h`;
}

/** What one-tap edits saved the user today, once it is at least a minute. */
function TimeSavedChip() {
  const saved = use_settings().timeSaved;
  const today = saved && saved.day === local_day(new Date()) ? saved.today : 0;
  if (!(today >= 1)) return null;
  return (
    <span className="time-saved" data-tip="Editing time one-tap edits saved you today">
      One-tap edits saved you about {saved_time_text(today)} today
    </span>
  );
}

export function TopBarExtras(_: SlotProps) {
  return (
    <>
      <SaveStatus />
      <TimeSavedChip />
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
      <OneTapBusyCard />
    </>
  );
}

export { LeftPanel };

/** The project name in the top bar, editable in place; Enter ends editing, Escape drops it. */
export function ProjectNameField() {
  const store = use_editor();
  const name = use_project_slice((p) => p.name) ?? "";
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
