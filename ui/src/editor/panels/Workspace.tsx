// Interface modes and the workspace around the panels: the mode switch, the
// layout menu and its name dialog, the panel sizes and splitters of Studio, the
// left panel (steps or rail), action search and the first-run tour.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentType } from "react";
import { ContextMenu, type MenuEntry } from "../../app/kit/ContextMenu";
import { Button } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import { Modal } from "../../app/kit/Modal";
import { open_settings } from "../../app/settings_open";
import { get_settings, update_settings, use_settings, type InterfaceMode } from "../../app/stores/settings";
import { ACTIONS, run_action } from "../actions/table";
import { QUICK_KEYMAP, first_key_label } from "../actions/keymap";
import { panel_actions, move_highlight, rank_actions, type SearchAction } from "../action_search";
import { one_tap_runner } from "../onetap/runner";
import { fixes_for, start_fix } from "../smart/fixes";
import {
  DEFAULT_SIZES,
  LAYOUT_NAME_MAX,
  MODES,
  PANELS,
  STEP_CARDS,
  clamp_sizes,
  coming_panel_note,
  frame_sizes,
  layout_name,
  load_layouts,
  load_recent_actions,
  load_sizes,
  mode_settings,
  remember_action,
  store_layouts,
  store_sizes,
  switch_mode,
  with_layout,
  without_layout,
  type PanelSizes,
} from "../layout";
import { PANEL_VIEWS, has_panel_view } from "../screen/panels";
import { open_tab } from "../screen/tabs";
import { use_editor, use_ui, use_project_slice, type EditorStore } from "../screen/store";
import type { ProjectDocument } from "../../project/types";
import "../../styles/panels.css";

// ---- modes --------------------------------------------------------------------

export function set_mode(store: EditorStore, next: InterfaceMode): void {
  const settings = get_settings();
  const change = switch_mode(settings.mode, next, settings.modeHintsSeen ?? []);
  if (!change.patch) return;
  update_settings(change.patch);
  if (change.hint) store.notify({ tone: "info", text: change.hint });
  const frame = document.querySelector(".editor");
  frame?.classList.add("is-switching");
  setTimeout(() => frame?.classList.remove("is-switching"), 200);
}

export function ModeSwitch() {
  const store = use_editor();
  const mode = use_settings().mode;
  return (
    <div className="mode-switch" role="radiogroup" aria-label="Workspace">
      {MODES.map((m) => (
        <button
          key={m.id}
          type="button"
          role="radio"
          aria-checked={mode === m.id}
          className={mode === m.id ? "mode-switch__opt is-checked" : "mode-switch__opt"}
          data-tip={m.hint}
          onClick={() => set_mode(store, m.id)}
        >
          {m.label}
        </button>
      ))}
    </div>
  );
}

// ---- panel sizes ----------------------------------------------------------------

/** Panel sizes live here and in the store's open switches; both are stored on change. */
function current_sizes(store: EditorStore, sizes: PanelSizes): PanelSizes {
  const ui = store.ui();
  return { ...sizes, leftOpen: ui.leftOpen, inspOpen: ui.inspectorOpen };
}

function use_window_size() {
  const [size, setSize] = useState(() => ({ w: window.innerWidth, h: window.innerHeight }));
  useEffect(() => {
    const on = () => setSize({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return size;
}

const CLOSED_INSPECTOR = 44;

const sizes_of = new WeakMap<EditorStore, { get: () => PanelSizes; set: (s: PanelSizes) => void }>();

/** Writes the frame's sizes as custom properties on the editor and draws Studio's splitters. */
export function FrameSizer() {
  const store = use_editor();
  const mode = use_settings().mode;
  const win = use_window_size();
  const [sizes, setSizes] = useState(() => load_sizes(window.innerHeight));
  const leftOpen = use_ui((ui) => ui.leftOpen);
  const inspOpen = use_ui((ui) => ui.inspectorOpen);
  const anchor = useRef<HTMLSpanElement>(null);
  const live = current_sizes(store, sizes);

  useEffect(() => {
    const initial = load_sizes(window.innerHeight);
    store.set_ui({ leftOpen: initial.leftOpen, inspectorOpen: initial.inspOpen });
    sizes_of.set(store, {
      get: () => current_sizes(store, sizes_ref.current),
      set: (s) => {
        setSizes(s);
        store.set_ui({ leftOpen: s.leftOpen, inspectorOpen: s.inspOpen });
        store_sizes(s);
      },
    });
  }, [store]);
  const sizes_ref = useRef(sizes);
  sizes_ref.current = sizes;
  useEffect(() => {
    store_sizes(current_sizes(store, sizes_ref.current));
  }, [store, leftOpen, inspOpen]);

  const frame = frame_sizes(mode, live, win.w, win.h);
  useLayoutEffect(() => {
    const editor = anchor.current?.closest<HTMLElement>(".editor");
    if (!editor) return;
    // Studio's stored sizes drive the frame; elsewhere only a closed side panel changes it.
    const set = (name: string, px: number | undefined) =>
      px === undefined ? editor.style.removeProperty(name) : editor.style.setProperty(name, `${px}px`);
    const studio = mode === "studio";
    set("--editor-left", leftOpen ? (studio ? frame.left : undefined) : 0);
    // A closed inspector leaves a narrow strip holding its "Show properties" button (Quick's aside never closes).
    set("--editor-right", inspOpen || mode === "quick" ? (studio ? frame.insp : undefined) : CLOSED_INSPECTOR);
    set("--editor-timeline", studio ? frame.tl : undefined);
  });

  const drag = (which: "left" | "insp" | "tl") => (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const start = { x: e.clientX, y: e.clientY, sizes: sizes_ref.current };
    let latest = start.sizes;
    const move = (ev: PointerEvent) => {
      const dx = ev.clientX - start.x;
      const dy = ev.clientY - start.y;
      const change =
        which === "left" ? { left: start.sizes.left + dx } : which === "insp" ? { insp: start.sizes.insp - dx } : { tl: start.sizes.tl - dy };
      latest = clamp_sizes({ ...start.sizes, ...change }, window.innerHeight);
      setSizes(latest);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      store_sizes(current_sizes(store, latest));
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const reset = (which: "left" | "insp" | "tl") => () => {
    const next = { ...sizes_ref.current, [which]: DEFAULT_SIZES[which] };
    setSizes(next);
    store_sizes(current_sizes(store, next));
  };

  return (
    <span ref={anchor} className="frame-sizer">
      {mode === "studio" ? (
        <>
          {leftOpen ? (
            <div
              className="splitter splitter--left"
              role="separator"
              aria-label="Resize tools panel"
              style={{ left: frame.rail + frame.left - 3 }}
              onPointerDown={drag("left")}
              onDoubleClick={reset("left")}
            />
          ) : null}
          {inspOpen ? (
            <div
              className="splitter splitter--insp"
              role="separator"
              aria-label="Resize properties panel"
              style={{ right: frame.insp - 3, bottom: frame.tl }}
              onPointerDown={drag("insp")}
              onDoubleClick={reset("insp")}
            />
          ) : null}
          <div
            className="splitter splitter--tl"
            role="separator"
            aria-label="Resize timeline"
            style={{ bottom: frame.tl - 3 }}
            onPointerDown={drag("tl")}
            onDoubleClick={reset("tl")}
          />
        </>
      ) : null}
    </span>
  );
}

// ---- saved layouts ------------------------------------------------------------------

export function LayoutMenuButton() {
  const store = use_editor();
  const mode = use_settings().mode;
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  if (mode === "quick") return null;
  const apply = (s: PanelSizes) => sizes_of.get(store)?.set(clamp_sizes(s, window.innerHeight));
  const layouts = menu ? load_layouts(window.innerHeight) : [];
  const items: MenuEntry[] = [
    ...layouts.map(([name, s]) => ({ label: name, onSelect: () => apply(s) })),
    ...(layouts.length ? [{ separator: true as const }] : []),
    { label: "Save this layout…", onSelect: () => store.set_ui({ dialog: { kind: "layoutName" } }) },
    { label: "Reset to the standard layout", icon: "reset", onSelect: () => apply(DEFAULT_SIZES) },
    ...(layouts.length
      ? [
          {
            label: "Delete a saved layout",
            icon: "delete",
            submenu: layouts.map(([name]) => ({
              label: name,
              onSelect: () => store_layouts(without_layout(load_layouts(window.innerHeight), name)),
            })),
          },
        ]
      : []),
  ];
  return (
    <>
      <Button
        variant="ghost"
        icon="layers"
        onClick={(e) => {
          const box = e.currentTarget.getBoundingClientRect();
          setMenu({ x: box.left, y: box.bottom + 4 });
        }}
      >
        Layout
      </Button>
      {menu ? <ContextMenu x={menu.x} y={menu.y} items={items} onClose={() => setMenu(null)} /> : null}
    </>
  );
}

export function LayoutNameDialog() {
  const store = use_editor();
  const dialog = use_ui((ui) => ui.dialog);
  const [name, setName] = useState("");
  if (typeof dialog !== "object" || dialog === null || dialog.kind !== "layoutName") return null;
  const close = () => {
    setName("");
    store.set_ui({ dialog: null });
  };
  const save = () => {
    const clean = layout_name(name);
    const sizes = sizes_of.get(store)?.get() ?? load_sizes(window.innerHeight);
    store_layouts(with_layout(load_layouts(window.innerHeight), clean, sizes));
    store.notify({ tone: "success", text: `Saved the layout “${clean}”.` });
    close();
  };
  return (
    <Modal
      title="Save this layout"
      size="sm"
      onClose={close}
      footer={
        <>
          <Button variant="ghost" onClick={close}>
            Cancel
          </Button>
          <Button variant="primary" disabled={!name.trim()} onClick={save}>
            Save
          </Button>
        </>
      }
    >
      <label className="field-label">
        Layout name
        <input
          className="text-field"
          aria-label="Layout name"
          placeholder="For example: Colour, or Big timeline"
          maxLength={LAYOUT_NAME_MAX}
          value={name}
          onChange={(e) => setName(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && name.trim()) save();
          }}
        />
      </label>
    </Modal>
  );
}

// ---- left panel -----------------------------------------------------------------------

export { open_tab };

function panel_label(id: string): string {
  return PANELS.find((p) => p.id === id)?.label ?? id;
}

function TabBody({ tab }: { tab: string }) {
  const View: ComponentType | undefined = PANEL_VIEWS[tab];
  return View ? (
    <View />
  ) : (
    <p className="panel-lede" data-placeholder>
      {coming_panel_note(tab)}
    </p>
  );
}

export function LeftPanel() {
  const store = use_editor();
  const mode = use_settings().mode;
  const settings = mode_settings(mode);
  const tab = use_ui((ui) => ui.tab);
  const stepsShown = use_ui((ui) => ui.stepsShown);
  const open = use_ui((ui) => ui.leftOpen);
  if (settings.left === "steps") {
    if (stepsShown || !settings.tabs.includes(tab as never)) {
      return (
        <div className="left-steps">
          <h2 className="panel-title">What do you want to do?</h2>
          <p className="panel-lede">Pick one. You can come back here any time.</p>
          <div className="step-cards">
            {settings.tabs.map((id) => {
              const card = STEP_CARDS[id];
              const ready = has_panel_view(id);
              const text = ready ? card?.body : coming_panel_note(id);
              return (
                <button
                  key={id}
                  type="button"
                  className={ready ? "step-card" : "step-card is-coming"}
                  data-tour={id}
                  disabled={!ready}
                  onClick={() => open_tab(store, id)}
                >
                  <Icon name={PANELS.find((p) => p.id === id)?.icon ?? "info"} size={20} />
                  <strong>{card?.title ?? panel_label(id)}</strong>
                  {text ? <span>{text}</span> : null}
                </button>
              );
            })}
          </div>
          <Button variant="primary" icon="export" data-tour="export" onClick={() => run_action(store, "app.export")}>
            Export episode
          </Button>
        </div>
      );
    }
    return (
      <div className="left-steps">
        <Button variant="ghost" icon="chevron-right" onClick={() => store.set_ui({ stepsShown: true })}>
          All steps
        </Button>
        <TabBody tab={tab} />
      </div>
    );
  }
  let after_plain = false;
  return (
    <div className="left-rail-panel">
      <nav className="rail" aria-label="Tools">
        {settings.tabs.map((id) => {
          const info = PANELS.find((p) => p.id === id)!;
          const separator = info.smart && after_plain;
          after_plain = !info.smart;
          const active = open && tab === id;
          const ready = has_panel_view(id);
          return (
            <span key={id} className="rail__slot">
              {separator ? <span className="rail__sep" /> : null}
              <button
                type="button"
                className={`rail__item${active ? " is-active" : ""}${ready ? "" : " is-coming"}`}
                aria-pressed={active}
                // Kept focusable and hoverable so the sentence of a tab still to come can be read.
                aria-disabled={ready ? undefined : true}
                data-tip={!ready ? `${info.label}: ${coming_panel_note(id)}` : active ? `Hide ${info.label}` : info.label}
                onClick={() => {
                  if (!ready) return;
                  if (active) store.set_ui({ leftOpen: false });
                  else open_tab(store, id);
                }}
              >
                <Icon name={info.icon} size={20} />
                <span>{info.label}</span>
              </button>
            </span>
          );
        })}
      </nav>
      {open ? (
        <div className="left-panel__body">
          <TabBody tab={tab} />
        </div>
      ) : null}
    </div>
  );
}

// ---- action search --------------------------------------------------------------------

function search_catalogue(store: EditorStore, mode: InterfaceMode): SearchAction[] {
  const panels = panel_actions(mode_settings(mode), (tab) => open_tab(store, tab)).map((a) => {
    const tab = a.id.slice("panel.".length);
    return has_panel_view(tab) ? a : { ...a, blocked: coming_panel_note(tab) };
  });
  const keyboard = ACTIONS.filter((a) => a.id !== "app.actions" && (mode !== "quick" || a.id in QUICK_KEYMAP)).map((a) => ({
    id: a.id,
    label: a.label,
    group: a.group,
    keys: first_key_label(a.id),
    blocked: a.enabled && !a.enabled(store) ? "Not available right now." : undefined,
    run: () => run_action(store, a.id),
  }));
  const runner = one_tap_runner(store);
  const fixes = fixes_for("project", store.project()).map((fix) => ({
    id: `fix.${fix.id}`,
    label: fix.label,
    group: "One-tap fix",
    icon: fix.icon,
    blocked: runner.blocked_reason(fix) ?? undefined,
    run: () => void start_fix(runner, fix),
  }));
  const settings: SearchAction = { id: "app.settings", label: "Open Settings", group: "App", icon: "settings", run: open_settings };
  return [...panels, ...fixes, ...keyboard, settings];
}

export function ActionSearch() {
  const store = use_editor();
  const dialog = use_ui((ui) => ui.dialog);
  if (dialog !== "actions") return null;
  return <ActionSearchDialog store={store} />;
}

function ActionSearchDialog({ store }: { store: EditorStore }) {
  const mode = use_settings().mode;
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const catalogue = useMemo(() => search_catalogue(store, mode), [store, mode]);
  const list = useMemo(() => rank_actions(catalogue, query, load_recent_actions()), [catalogue, query]);
  const close = () => store.set_ui({ dialog: null });
  const run = (action: SearchAction | undefined) => {
    if (!action || action.blocked) return;
    remember_action(action.id);
    close();
    action.run();
  };
  return (
    <Modal title="Search actions" onClose={close} className="action-search">
      <input
        className="text-field action-search__field"
        autoFocus
        aria-label="Search actions"
        placeholder="What do you want to do?"
        value={query}
        onChange={(e) => {
          setQuery(e.currentTarget.value);
          setHighlight(0);
        }}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" || e.key === "ArrowUp") {
            e.preventDefault();
            setHighlight((h) => move_highlight(h, e.key === "ArrowDown" ? 1 : -1, list.length));
          } else if (e.key === "Enter") {
            e.preventDefault();
            run(list[highlight]);
          }
        }}
      />
      {list.length === 0 ? (
        <p className="panel-lede">Nothing matches “{query}”. Try a shorter word.</p>
      ) : (
        <ul className="action-search__list" role="listbox" aria-label="Actions">
          {list.map((a, i) => (
            <li
              key={a.id}
              role="option"
              aria-selected={i === highlight}
              aria-disabled={a.blocked ? true : undefined}
              className={`action-search__row${i === highlight ? " is-highlighted" : ""}${a.blocked ? " is-blocked" : ""}`}
              data-tip={a.blocked}
              onPointerMove={() => setHighlight(i)}
              onClick={() => run(a)}
            >
              <Icon name={a.icon ?? "one-click"} size={16} />
              <span className="action-search__label">{a.label}</span>
              <span className="action-search__group">{a.group}</span>
              {a.keys ? <kbd>{a.keys}</kbd> : null}
            </li>
          ))}
        </ul>
      )}
      <p className="help">↑ ↓ to move · Enter to run · Esc to close</p>
    </Modal>
  );
}

// ---- tour -------------------------------------------------------------------------------

const TOUR = [
  { anchor: "cameras", title: "Add your cameras", body: "2 to 4 cameras and a mic per person." },
  { anchor: "autoedit", title: "Auto edit", body: "One tap cuts to whoever is talking and cleans every voice." },
  { anchor: "export", title: "Export your episode", body: "That's it. Your episode is ready to share." },
] as const;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Where the 280 px card goes for a target box in a window. */
export function place_tour_card(target: Box | null, view: { width: number; height: number }): { left: number; top: number } {
  if (!target) return { left: 16, top: 72 };
  const width = 280;
  const inside = (left: number) => Math.min(Math.max(16, left), view.width - width - 16);
  if (target.right < view.width / 3 && target.right + 16 + width <= view.width - 16) {
    return { left: target.right + 16, top: Math.min(Math.max(16, target.top), view.height - 170) };
  }
  const centre = inside((target.left + target.right) / 2 - width / 2);
  if (target.bottom + 12 + 150 <= view.height) return { left: centre, top: target.bottom + 12 };
  return { left: centre, top: Math.max(16, target.top - 12 - 150) };
}

function has_multicam(doc: ProjectDocument): boolean {
  return doc.tracks.some((t) => t.clips.some((c) => c.multi !== undefined && c.multi !== null));
}

export function Tour() {
  const settings = use_settings();
  const store = use_editor();
  // only whether there is a multicam clip: the tour is not drawn again on every edit
  const multicam = use_project_slice(has_multicam, Object.is, store);
  const [eligible] = useState(() => !settings.tourDone && !store.project().tracks.some((t) => t.kind === "video" && t.clips.length > 0));
  const [reached, setReached] = useState(0);
  const [place, setPlace] = useState<{ left: number; top: number }>({ left: 16, top: 72 });
  const first_open = multicam ? 1 : 0;
  const step = Math.min(TOUR.length - 1, Math.max(reached, first_open));
  const active = eligible && !settings.tourDone && settings.mode === "quick";
  const exporting = use_ui((ui) => ui.dialog === "export");
  // starting an export finishes the tour: its last step is done
  useEffect(() => {
    if (exporting && !get_settings().tourDone) update_settings({ tourDone: true });
  }, [exporting]);
  useEffect(() => {
    if (!active) return;
    const anchor = TOUR[step].anchor;
    let marked: Element | null = null;
    const look = () => {
      const target = document.querySelector(`[data-tour="${anchor}"]`);
      if (marked && marked !== target) marked.classList.remove("tour-target");
      marked = target;
      target?.classList.add("tour-target");
      const box = target?.getBoundingClientRect() ?? null;
      setPlace(place_tour_card(box, { width: window.innerWidth, height: window.innerHeight }));
    };
    look();
    const id = setInterval(look, 300);
    window.addEventListener("resize", look);
    return () => {
      clearInterval(id);
      window.removeEventListener("resize", look);
      marked?.classList.remove("tour-target");
    };
  }, [active, step]);
  if (!active) return null;
  const item = TOUR[step];
  return (
    <div className="tour-card" role="dialog" aria-label={item.title} style={{ left: place.left, top: place.top }}>
      <span className="tour-card__count">
        {step + 1} of {TOUR.length}
      </span>
      <strong>{item.title}</strong>
      <p>{item.body}</p>
      <div className="tour-card__foot">
        <Button variant="ghost" onClick={() => update_settings({ tourDone: true })}>
          Skip tour
        </Button>
        {step < TOUR.length - 1 ? (
          <Button variant="primary" onClick={() => setReached(step + 1)}>
            Next
          </Button>
        ) : null}
      </div>
    </div>
  );
}
