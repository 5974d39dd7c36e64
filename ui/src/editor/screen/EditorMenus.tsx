// The editor's right-click menus (clip, track, marker) and its own dialogs
// (keyboard shortcuts, preset picker, marker name, export), drawn from the
// store's menu and dialog state.

import { useMemo, useState } from "react";
import { ContextMenu, type MenuEntry } from "../../app/kit/ContextMenu";
import { Modal } from "../../app/kit/Modal";
import { Button } from "../../app/kit/controls";
import { use_settings } from "../../app/stores/settings";
import { LABEL_COLORS, find_clip, find_track_index, linked_groups } from "../../project/document";
import { add_adjustment_layer, add_track, remove_track, set_label_color, swap_track, update_clip } from "../../project/model";
import type { ProjectDocument, TrackKind } from "../../project/types";
import { ACTION_GROUPS, KEY_PRESETS } from "../actions/catalogue";
import { active_keymap, choose_preset, first_key_label, key_label } from "../actions/keymap";
import { ACTIONS, run_action } from "../actions/table";
import { empty_track, open_nest } from "../actions/behaviours";
import { round_to_frame } from "../timecode";
import { key_menu } from "../panels/Lanes";
import { clip_fix_items, shows_picture, speaker_view_menu, track_fix_items } from "../smart/fix_menus";
import type { SlotProps } from "./slots";
import { EditorExportDialog } from "../../export/EditorExport";
import { use_editor, use_ui, type EditorStore, type MenuRequest } from "./store";

function command(label: string, action: string, store: EditorStore, extra: Partial<MenuEntry> = {}): MenuEntry {
  return { label, shortcut: first_key_label(action), onSelect: () => run_action(store, action), ...extra } as MenuEntry;
}

function clip_menu(store: EditorStore, id: string, mode: SlotProps["mode"]): MenuEntry[] {
  const doc = store.visible();
  const at = find_clip(doc, id);
  if (!at) return [];
  const clip = at.clip;
  const items: MenuEntry[] = [command("Split at playhead", "edit.split", store)];
  if (at.kind === "video") {
    items.push({
      label: "Add fade in",
      onSelect: () => store.apply((d) => update_clip(d, id, { transitionIn: { kind: "fade", duration: 0.5 } })),
    });
    if (shows_picture(clip)) items.push(speaker_view_menu(store, clip));
  }
  const fixes = clip_fix_items(store, clip, at.kind);
  if (fixes.length) items.push({ separator: true }, ...fixes);
  if (mode !== "quick") {
    const selection = store.selection();
    items.push({ separator: true });
    items.push({
      label: "Label",
      submenu: [
        ...LABEL_COLORS.map((c) => ({
          label: c.name,
          checked: clip.labelColor === c.id,
          onSelect: () => store.apply((d) => set_label_color(d, selection, c.id)),
        })),
        {
          label: "No label",
          onSelect: () => store.apply((d) => set_label_color_off(d, selection)),
        },
      ],
    });
    items.push(clip.nest ? { label: "Open nested sequence", onSelect: () => open_nest(store, id) } : command("Nest", "edit.nest", store));
    items.push(command(clip.disabled ? "Enable" : "Disable", "edit.enable", store));
    items.push(command(clip.linkId ? "Unlink" : "Link", "edit.link", store));
  }
  items.push({ separator: true });
  items.push(command("Delete", "edit.delete", store, { danger: true }));
  items.push(command("Ripple delete (close the gap)", "edit.rippleDelete", store, { danger: true }));
  return items;
}

/** Removes the colour label from the linked groups of the ids. */
function set_label_color_off(doc: ProjectDocument, ids: string[]): ProjectDocument {
  const group = linked_groups(doc, ids);
  let next = doc;
  for (const id of group) if (find_clip(next, id)?.clip.labelColor) next = update_clip(next, id, { labelColor: undefined });
  return next;
}

const FIRST_ITEM: Record<TrackKind, string> = {
  text: "Add text at playhead",
  captions: "Make captions",
  music: "Browse music",
  video: "Import media",
  audio: "Import media",
};

function track_menu(store: EditorStore, key: string, mode: SlotProps["mode"]): MenuEntry[] {
  const doc = store.visible();
  const index = find_track_index(doc, key);
  if (index < 0) return [];
  const track = doc.tracks[index];
  const items: MenuEntry[] = [];
  items.push({ label: FIRST_ITEM[track.kind], onSelect: () => empty_track(store, track.kind) });
  const fixes = track_fix_items(store, track.kind);
  if (fixes.length) items.push({ label: "Quick fixes", icon: "one-click", submenu: fixes });
  const switches = store.ui().switches;
  if (mode !== "quick") {
    items.push({ label: "Add video track", onSelect: () => store.apply((d) => add_track(d, "video").document) });
    items.push({
      label: "Add adjustment layer at playhead",
      onSelect: () => {
        let id: string | undefined;
        store.apply((d) => {
          const result = add_adjustment_layer(d, round_to_frame(store.playhead.get()));
          id = result.id;
          return result.document;
        });
        if (id) store.select(id);
      },
    });
    items.push({ label: "Add sound track", onSelect: () => store.apply((d) => add_track(d, "audio").document) });
    if ((track.kind === "video" || track.kind === "audio") && !track.micId) {
      const same = doc.tracks.filter((t) => t.kind === track.kind && !t.micId);
      const rank = same.indexOf(track);
      // Video tracks are drawn last-added on top, so up means later in the document.
      const up: 1 | -1 = track.kind === "video" ? 1 : -1;
      const can = (step: 1 | -1) => rank + step >= 0 && rank + step < same.length;
      items.push({ label: "Move track up", disabled: !can(up), onSelect: () => store.apply((d) => swap_track(d, key, up)) });
      items.push({ label: "Move track down", disabled: !can(-up as 1 | -1), onSelect: () => store.apply((d) => swap_track(d, key, -up as 1 | -1)) });
    }
    items.push({ label: "Rename track", onSelect: () => store.set_ui({ renamingTrack: key }) });
    if (track.id && !track.micId) {
      items.push({
        label: track.clips.length ? "Delete track and its clips" : "Delete track",
        danger: true,
        onSelect: () => store.apply_with_undo((d) => remove_track(d, track.id!), "Track deleted."),
      });
    }
    items.push({ label: "Show thumbnails", checked: switches.thumbs, onSelect: () => store.set_switch("thumbs", !switches.thumbs) });
    items.push({ label: "Show waveforms", checked: switches.waves, onSelect: () => store.set_switch("waves", !switches.waves) });
  }
  items.push({ separator: true });
  items.push(command("Zoom to fit", "view.zoomFit", store));
  items.push(command(switches.snap ? "Turn snapping off" : "Turn snapping on", "view.snap", store));
  return items;
}

function marker_menu(store: EditorStore, time: number): MenuEntry[] {
  const key = time.toFixed(3);
  const note = store.project().markerNotes?.[key];
  const set_note = (patch: { note?: string; color?: string }) =>
    store.apply_project((doc) => {
      const notes = { ...(doc.markerNotes ?? {}) };
      const next = { ...(notes[key] ?? {}), ...patch };
      for (const k of Object.keys(next)) if ((next as Record<string, unknown>)[k] === undefined) delete (next as Record<string, unknown>)[k];
      if (Object.keys(next).length) notes[key] = next;
      else delete notes[key];
      return { ...doc, markerNotes: notes, updatedAt: Date.now() };
    });
  return [
    { label: note?.note ? "Rename marker…" : "Name this marker…", onSelect: () => store.set_ui({ dialog: { kind: "markerName", time } }) },
    {
      label: "Colour",
      submenu: LABEL_COLORS.map((c) => ({ label: c.name, checked: note?.color === c.color, onSelect: () => set_note({ color: c.color }) })),
    },
    {
      label: "Delete marker",
      onSelect: () =>
        store.apply_project((doc) => {
          const notes = { ...(doc.markerNotes ?? {}) };
          delete notes[key];
          return { ...doc, markers: (doc.markers ?? []).filter((m) => m !== time), markerNotes: notes, updatedAt: Date.now() };
        }),
    },
    { separator: true },
    command("Copy as YouTube chapters", "marker.chapters", store),
  ];
}

function menu_items(store: EditorStore, menu: MenuRequest, mode: SlotProps["mode"]): MenuEntry[] {
  if (menu.kind === "clip") return clip_menu(store, menu.id, mode);
  if (menu.kind === "track") return track_menu(store, menu.key, mode);
  if (menu.kind === "marker") return marker_menu(store, menu.time);
  if (menu.kind === "key") return key_menu(store, menu);
  return [];
}

function MarkerNameDialog({ store, time }: { store: EditorStore; time: number }) {
  const key = time.toFixed(3);
  const [text, setText] = useState(store.project().markerNotes?.[key]?.note ?? "");
  const close = () => store.set_ui({ dialog: null });
  const save = () => {
    const note = text.trim();
    store.apply_project((doc) => {
      const notes = { ...(doc.markerNotes ?? {}) };
      const next = { ...(notes[key] ?? {}) };
      if (note) next.note = note;
      else delete next.note;
      if (Object.keys(next).length) notes[key] = next;
      else delete notes[key];
      return { ...doc, markerNotes: notes, updatedAt: Date.now() };
    });
    close();
  };
  return (
    <Modal
      title="Name this marker"
      size="sm"
      onClose={close}
      footer={
        <>
          <Button variant="ghost" onClick={close}>
            Cancel
          </Button>
          <Button variant="primary" onClick={save}>
            Save
          </Button>
        </>
      }
    >
      <label className="field">
        <span className="field__label">Marker name</span>
        <input
          autoFocus
          className="field__input"
          value={text}
          maxLength={60}
          placeholder="For example: Intro, or The big reveal"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && save()}
        />
      </label>
    </Modal>
  );
}

/** The keyboard shortcuts of the active keymap, by group, with a search. */
function ShortcutsDialog({ store }: { store: EditorStore }) {
  const settings = use_settings();
  const [query, setQuery] = useState("");
  const keymap = useMemo(() => active_keymap(), [settings]); // eslint-disable-line react-hooks/exhaustive-deps
  const needle = query.toLowerCase();
  const groups = ACTION_GROUPS.map((group) => ({
    group,
    rows: ACTIONS.filter((a) => a.group === group && (keymap.map[a.id]?.length ?? 0) > 0)
      .map((a) => ({ action: a, keys: keymap.map[a.id].map((k) => key_label(k)) }))
      .filter(({ action, keys }) => `${action.label} ${keys.join(" ")}`.toLowerCase().includes(needle)),
  })).filter((g) => g.rows.length > 0);
  const title = `Keyboard shortcuts · ${keymap.quick ? "Quick" : keymap.preset.name}`;
  return (
    <Modal title={title} size="lg" onClose={() => store.set_ui({ dialog: null })} footer={<span className="muted">Change any key in Settings → Keyboard.</span>}>
      <input autoFocus className="field__input shortcuts__search" placeholder="Search shortcuts" aria-label="Search shortcuts" value={query} onChange={(e) => setQuery(e.target.value)} />
      <div className="shortcuts__columns">
        {groups.map(({ group, rows }) => (
          <section key={group} className="shortcuts__group" aria-label={group}>
            <h3>{group}</h3>
            {rows.map(({ action, keys }) => (
              <div key={action.id} className="shortcuts__row">
                <span>{action.label}</span>
                <span className="shortcuts__keys">
                  {keys.map((k) => (
                    <kbd key={k} className="keycap">
                      {k}
                    </kbd>
                  ))}
                </span>
              </div>
            ))}
          </section>
        ))}
      </div>
    </Modal>
  );
}

/** One chip per preset; picking one applies it. */
export function PresetPicker({ onPicked }: { onPicked?: () => void }) {
  const settings = use_settings();
  const current = settings.keys?.preset ?? "premiere";
  const edited = Object.keys(settings.keys?.custom ?? {}).length > 0;
  return (
    <div className="preset-picker" role="radiogroup" aria-label="Shortcut preset">
      {KEY_PRESETS.map((p) => (
        <button
          key={p.id}
          type="button"
          role="radio"
          aria-checked={p.id === current}
          className={`chip${p.id === current ? " is-active" : ""}`}
          onClick={() => {
            choose_preset(p.id);
            onPicked?.();
          }}
        >
          {p.name}
          {p.id === "premiere" ? " (default)" : ""}
          {p.id === current && edited ? " · edited" : ""}
        </button>
      ))}
    </div>
  );
}

export function EditorMenus({ mode }: SlotProps) {
  const store = use_editor();
  const menu = use_ui((ui) => ui.menu);
  const dialog = use_ui((ui) => ui.dialog);
  const close_dialog = () => store.set_ui({ dialog: null });
  return (
    <>
      {menu ? <ContextMenu x={menu.x} y={menu.y} items={menu_items(store, menu, mode)} onClose={() => store.set_ui({ menu: null })} /> : null}
      {dialog === "shortcuts" ? <ShortcutsDialog store={store} /> : null}
      {dialog === "presets" ? (
        <Modal title="Keyboard shortcuts" size="sm" onClose={close_dialog}>
          <p className="panel-lede">Pick the layout your hands know. You can change it, or any single key, in Settings → Keyboard.</p>
          <PresetPicker onPicked={close_dialog} />
        </Modal>
      ) : null}
      {dialog && typeof dialog === "object" && dialog.kind === "markerName" ? <MarkerNameDialog store={store} time={dialog.time} /> : null}
      {dialog === "export" ? <EditorExportDialog store={store} onClose={close_dialog} /> : null}
    </>
  );
}


