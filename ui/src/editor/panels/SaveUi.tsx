// The editor's side of saving: one save controller per open editor (kept while
// the editor is mounted), the save status button with its menu, the auto-save
// label and the dialog that asks before leaving with unsaved changes.

import { useEffect, useState, useSyncExternalStore } from "react";
import { shell_op } from "../../app/bridge";
import { error_text } from "../../app/errors";
import { ContextMenu, type MenuEntry } from "../../app/kit/ContextMenu";
import { Button } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import { Modal } from "../../app/kit/Modal";
import { format_saved_ago, type AutosaveVersion } from "../../app/recover";
import { listener_set } from "../../app/stores/listeners";
import { version_label_time } from "../../project/project_files";
import { first_key_label } from "../actions/keymap";
import { SaveController, type SaveState } from "../save_controller";
import { use_editor, type EditorStore } from "../screen/store";

const controllers = new WeakMap<EditorStore, SaveController>();
const published = listener_set();

declare global {
  interface Window {
    __kavraCloseRequested?: () => boolean;
  }
}

function use_controller(store: EditorStore): SaveController | undefined {
  return useSyncExternalStore(published.subscribe, () => controllers.get(store));
}

/** Starts the save controller with the editor and ends it (a last quiet copy, the marker removed) when it closes. */
export function SaveKeeper() {
  const store = use_editor();
  useEffect(() => {
    const controller = new SaveController(store.project(), {
      apply: (doc) => store.history.adopt(doc),
      notify: (m) => store.notify(m),
    });
    controllers.set(store, controller);
    published.tell();
    const stop = store.history.subscribe(() => controller.update(store.project()));
    store.hooks.save = async () => {
      await controller.save(false);
    };
    store.hooks.saveAs = async () => {
      await controller.save(true);
    };
    store.hooks.leave = (go) => controller.request_leave(go);
    window.__kavraCloseRequested = () => {
      controller.close_window(() => void shell_op("window|destroy").catch(() => {}));
      return true;
    };
    return () => {
      stop();
      controller.dispose();
      controllers.delete(store);
      delete store.hooks.save;
      delete store.hooks.saveAs;
      delete store.hooks.leave;
      delete window.__kavraCloseRequested;
      published.tell();
    };
  }, [store]);
  return <LeaveDialog />;
}

function use_controller_state(controller: SaveController | undefined) {
  const subscribe = controller ? controller.subscribe : published.subscribe;
  // The state string and the dialog are the slices that change what is drawn.
  const state = useSyncExternalStore(subscribe, () => controller?.state() ?? "saved");
  const dialog = useSyncExternalStore(subscribe, () => controller?.leave_dialog()?.text ?? null);
  return { state, dialog };
}

function LeaveDialog() {
  const store = use_editor();
  const controller = use_controller(store);
  const { dialog } = use_controller_state(controller);
  const [busy, setBusy] = useState(false);
  if (!controller || dialog === null) return null;
  return (
    <Modal
      title="Save your changes?"
      size="sm"
      onClose={() => controller.cancel_leave()}
      footer={
        <>
          <Button variant="ghost" onClick={() => controller.cancel_leave()}>
            Cancel
          </Button>
          <Button disabled={busy} onClick={() => void controller.leave_without_save()}>
            Don't save
          </Button>
          <Button
            variant="primary"
            disabled={busy}
            onClick={() => {
              setBusy(true);
              void controller.leave_with_save().finally(() => setBusy(false));
            }}
          >
            Save
          </Button>
        </>
      }
    >
      <p>{dialog}</p>
    </Modal>
  );
}

/** A minute clock so the auto-save label's "in n min" and "n min ago" stay current. */
function use_minute(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), 15_000);
    return () => clearInterval(id);
  }, []);
  return now;
}

const SAVE_LABELS: Record<SaveState, string> = {
  saved: "Saved",
  saving: "Saving…",
  unsaved: "Unsaved changes",
  error: "Not saved, retry",
};
const SAVE_STATES = Object.keys(SAVE_LABELS) as SaveState[];

/** A mark's or label's classes: `is-shown` on the one for the current state. */
function shown(on: boolean, base?: string): string | undefined {
  const classes = [base, on ? "is-shown" : undefined].filter(Boolean).join(" ");
  return classes || undefined;
}

export function SaveStatus() {
  const store = use_editor();
  const controller = use_controller(store);
  const { state } = use_controller_state(controller);
  const now = use_minute();
  // the label moves when a version is written even if the save state stays the same
  const auto = useSyncExternalStore(controller ? controller.subscribe : published.subscribe, () => controller?.auto_label(now));
  const [menu, setMenu] = useState<{ x: number; y: number; versions: AutosaveVersion[] } | null>(null);
  if (!controller) return null;
  const open_menu = async (x: number, y: number) => setMenu({ x, y, versions: await controller.versions() });
  const open_version = async (version: AutosaveVersion) => {
    try {
      const doc = await controller.open_version(version);
      // opening another project is leaving this one: unsaved changes are asked about first
      controller.request_leave(() => store.app?.onOpenProject(doc));
    } catch (e) {
      store.notify({ tone: "danger", text: error_text(e) });
    }
  };
  const save_key = first_key_label("app.save");
  const items: MenuEntry[] = menu
    ? [
        { label: "Save", icon: "save", shortcut: save_key, onSelect: () => void controller.save(false) },
        { label: "Save as…", shortcut: first_key_label("app.saveAs"), onSelect: () => void controller.save(true) },
        { separator: true },
        menu.versions.length
          ? {
              label: "Version history",
              submenu: menu.versions.map((v) => ({
                label: `${version_label_time(Date.now(), v.savedAt)}, ${format_saved_ago(Date.now(), v.savedAt)}`,
                onSelect: () => void open_version(v),
              })),
            }
          : { label: "No saved versions yet", disabled: true, onSelect: () => {} },
      ]
    : [];
  const label = SAVE_LABELS[state];
  const tip = save_key ? `${controller.status_tip()} (${save_key})` : controller.status_tip();
  return (
    <div className="save-status">
      <button
        type="button"
        className={`save-status__btn is-${state}`}
        data-tip={tip}
        aria-label={label}
        onClick={(e) => {
          if (state === "error") return void controller.save(false);
          const box = e.currentTarget.getBoundingClientRect();
          void open_menu(box.left, box.bottom + 4);
        }}
      >
        {/* Every state's mark and words are drawn at all times, the others in no colour: a change of
            state only recolours them, so the button keeps its width (what is beside it stays put) and
            the edit that changes it does not make the browser lay the page out in layers again. */}
        <span className="save-status__marks" aria-hidden="true">
          <Icon name="check" size={16} className={shown(state === "saved", "save-status__check")} />
          <Icon name="alert" size={16} className={shown(state === "error", "save-status__alert")} />
          <svg className={shown(state === "unsaved", "save-status__dot")} viewBox="0 0 8 8" width="8" height="8">
            <circle cx="4" cy="4" r="4" fill="currentColor" />
          </svg>
        </span>
        <span className="save-status__labels" aria-hidden="true">
          {SAVE_STATES.map((s) => (
            <span key={s} className={shown(s === state)}>
              {SAVE_LABELS[s]}
            </span>
          ))}
        </span>
      </button>
      {/* kept in place without words too: the bar beside it stays put as the note comes and goes */}
      <span className="save-status__auto" data-tip={auto ? controller.auto_tip(now) : undefined}>
        {auto ?? ""}
      </span>
      {menu ? <ContextMenu x={menu.x} y={menu.y} items={items} onClose={() => setMenu(null)} /> : null}
    </div>
  );
}
