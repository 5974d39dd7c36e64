// The Keyboard page of the settings: the preset, every action's keys with
// change, clear and reset, and the keymap file's import and export (through
// the save and open dialogs, so the page never names a path the user did not choose).

import { useEffect, useState } from "react";
import { invoke_command, shell_op } from "../../app/bridge";
import { error_text } from "../../app/errors";
import { Button } from "../../app/kit/controls";
import { Modal } from "../../app/kit/Modal";
import { use_settings } from "../../app/stores/settings";
import { PresetPicker } from "../screen/EditorMenus";
import { CATALOGUE } from "./catalogue";
import {
  KEYMAP_FILE_NAME,
  assign_key,
  clear_keys,
  export_keymap,
  import_keymap,
  key_index,
  key_label,
  key_of_event,
  preset_keymap,
  preset_of,
  reset_all_keys,
  reset_key,
} from "./keymap";

const FILTERS = [{ name: "Shortcuts", extensions: ["json"] }];

export function KeyboardSettings() {
  const settings = use_settings();
  const preset = preset_of(settings.keys?.preset);
  const custom = settings.keys?.custom ?? {};
  const map = preset_keymap(settings.keys);
  const [query, setQuery] = useState("");
  const [capturing, setCapturing] = useState<string | null>(null);
  const [clash, setClash] = useState<{ id: string; key: string; other: string } | null>(null);
  const [status, setStatus] = useState("");

  useEffect(() => {
    if (!capturing) return;
    const listener = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.code === "Escape" && !event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey) {
        setCapturing(null);
        return;
      }
      const key = key_of_event(event);
      if (!key) return;
      setCapturing(null);
      const other = key_index(preset_keymap(settings.keys)).get(key);
      if (other && other !== capturing) setClash({ id: capturing, key, other });
      else assign_key(capturing, key);
    };
    window.addEventListener("keydown", listener, true);
    return () => window.removeEventListener("keydown", listener, true);
  }, [capturing, settings.keys]);

  const needle = query.toLowerCase();
  const rows = CATALOGUE.filter((a) => {
    const keys = (map[a.id] ?? []).map((k) => key_label(k)).join(" ");
    return `${a.label} ${a.group} ${keys}`.toLowerCase().includes(needle);
  });
  const label_of = (id: string) => CATALOGUE.find((a) => a.id === id)?.label ?? id;

  const export_file = async () => {
    try {
      const path = await shell_op<string | null>("dialog|save", { title: "Export shortcuts", defaultPath: KEYMAP_FILE_NAME, filters: FILTERS });
      if (!path) return;
      await invoke_command("save_project_as", { path, json: export_keymap() });
      setStatus("Shortcuts exported.");
    } catch (error) {
      setStatus(`That didn't save. ${error_text(error)}`);
    }
  };
  const import_file = async () => {
    try {
      const picked = await shell_op<string | string[] | null>("dialog|open", { title: "Import shortcuts", multiple: false, directory: false, filters: FILTERS });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (!path) return;
      import_keymap(await invoke_command<string>("open_project", { path }));
      setStatus("Shortcuts imported.");
    } catch (error) {
      setStatus(error_text(error));
    }
  };

  return (
    <section className="keyboard-settings" aria-label="Keyboard">
      <div className="settings-row">
        <div>
          <h3>Shortcut preset</h3>
          <p className="panel-lede">One tap sets every key to match an editor you know. Quick keeps its simple keys.</p>
        </div>
        <PresetPicker />
      </div>
      <div className="keyboard-settings__bar">
        <input className="field__input" placeholder="Search commands or keys" aria-label="Search commands or keys" value={query} onChange={(e) => setQuery(e.target.value)} />
        <Button variant="ghost" disabled={Object.keys(custom).length === 0} onClick={reset_all_keys}>
          Reset all
        </Button>
        <Button variant="ghost" onClick={() => void import_file()}>
          Import
        </Button>
        <Button variant="ghost" onClick={() => void export_file()}>
          Export
        </Button>
      </div>
      {status ? (
        <p className="keyboard-settings__status" role="status">
          {status}
        </p>
      ) : null}
      <ul className="keyboard-settings__list" aria-label={`Shortcuts, ${preset.name}`}>
        {rows.map((a) => {
          const keys = map[a.id] ?? [];
          return (
            <li key={a.id} className="keyboard-settings__row">
              <span className="keyboard-settings__name">{`${a.label} · ${a.group}`}</span>
              <span className="shortcuts__keys">
                {capturing === a.id ? (
                  <span className="muted">Press a key… (Esc to cancel)</span>
                ) : keys.length ? (
                  keys.map((k) => (
                    <kbd key={k} className="keycap">
                      {key_label(k)}
                    </kbd>
                  ))
                ) : (
                  <span className="muted">No key</span>
                )}
              </span>
              <Button variant="ghost" onClick={() => setCapturing(capturing === a.id ? null : a.id)}>
                Change
              </Button>
              {keys.length ? (
                <Button variant="ghost" aria-label={`Remove the key for ${a.label}`} onClick={() => clear_keys(a.id)}>
                  Clear
                </Button>
              ) : null}
              {a.id in custom ? (
                <Button variant="ghost" aria-label={`Reset ${a.label}`} onClick={() => reset_key(a.id)}>
                  Reset
                </Button>
              ) : null}
            </li>
          );
        })}
      </ul>
      <p className="muted">{`Keys follow ${preset.name}. Checked against ${preset.source}.`}</p>
      {clash ? (
        <Modal
          title="Replace this key?"
         
          onClose={() => setClash(null)}
          footer={
            <>
              <Button variant="ghost" onClick={() => setClash(null)}>
                Cancel
              </Button>
              <Button
                variant="primary"
                onClick={() => {
                  assign_key(clash.id, clash.key);
                  setClash(null);
                }}
              >
                Replace
              </Button>
            </>
          }
        >
          <p>{`${key_label(clash.key)} is already used by “${label_of(clash.other)}”. Use it for “${label_of(clash.id)}” instead?`}</p>
        </Modal>
      ) : null}
    </section>
  );
}
