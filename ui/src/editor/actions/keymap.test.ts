import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { update_settings, default_settings, reload_settings_for_tests } from "../../app/stores/settings";
import { CATALOGUE, PRESET_IDS, type PresetId } from "./catalogue";
import {
  NOT_A_KEYMAP,
  QUICK_KEYMAP,
  active_keymap,
  assign_key,
  clear_keys,
  export_keymap,
  import_keymap,
  key_index,
  key_label,
  key_of_event,
  parse_keymap,
  preset_base_keymap,
  preset_keymap,
  reset_key,
} from "./keymap";
import { ACTIONS } from "./table";

function press(code: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {}) {
  return { code, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods };
}

beforeEach(() => {
  localStorage.clear();
  reload_settings_for_tests();
  update_settings({ mode: "craft" });
});

afterEach(() => {
  localStorage.clear();
  reload_settings_for_tests();
});

describe("the action table", () => {
  it("defines each of the 79 actions once, every one with a behaviour", () => {
    expect(ACTIONS).toHaveLength(79);
    expect(new Set(ACTIONS.map((a) => a.id)).size).toBe(79);
    for (const action of ACTIONS) expect(typeof action.perform, action.id).toBe("function");
  });

  const platforms = PRESET_IDS.flatMap((preset) => [
    [preset, false],
    [preset, true],
  ]) as [PresetId, boolean][];

  it.each(platforms)("%s (Mac %s) gives no key to two actions", (preset, mac) => {
    const map = preset_base_keymap(preset, mac);
    const owner = new Map<string, string>();
    for (const action of CATALOGUE) {
      for (const key of map[action.id]) {
        expect(owner.get(key), `${key} on ${action.id}`).toBeUndefined();
        owner.set(key, action.id);
      }
    }
  });

  it.each(platforms)("%s (Mac %s): the common fill-in takes only Premiere Pro keys the preset leaves free", (preset, mac) => {
    const map = preset_base_keymap(preset, mac);
    const premiere = preset_base_keymap("premiere", mac);
    for (const action of CATALOGUE.filter((a) => a.common)) {
      const own = typeof action.keys[preset] === "string" ? action.keys[preset] : action.keys[preset][mac ? 1 : 0];
      if (own !== "") continue;
      const others = new Set(CATALOGUE.filter((a) => a.id !== action.id).flatMap((a) => map[a.id]));
      for (const key of map[action.id]) {
        expect(premiere[action.id]).toContain(key);
        expect(others.has(key), `${key} of ${action.id}`).toBe(false);
      }
    }
  });

  it.each([
    ["premiere", "Ctrl+K", "edit.split"],
    ["finalcut", "Ctrl+K", "app.actions"],
    ["finalcut", "Alt+T", "tool.type"],
    ["resolve", "Ctrl+\\", "edit.split"],
    ["kavra", "Ctrl+Y", "edit.redo"],
    ["capcut", "Ctrl+S", "app.save"],
  ])("with %s on Windows, %s runs %s", (preset, key, id) => {
    expect(key_index(preset_keymap({ preset, custom: {} }, false)).get(key)).toBe(id);
  });

  it("the Mac keys differ where the presets say", () => {
    expect(preset_base_keymap("premiere", true)["edit.nudgeLeft"]).toEqual(["Ctrl+Left"]);
    expect(preset_base_keymap("finalcut", true)["tool.type"]).toEqual(["Control+T"]);
    expect(preset_base_keymap("capcut", true)["play.fullscreen"]).toEqual(["Ctrl+Control+F"]);
    expect(preset_base_keymap("premiere", false)["edit.nudgeLeft"]).toEqual(["Alt+Left"]);
  });

  it("an unknown preset reads as Premiere Pro", () => {
    expect(preset_keymap({ preset: "avid", custom: {} }, false)).toEqual(preset_base_keymap("premiere", false));
  });
});

describe("key strings", () => {
  it.each([
    [press("KeyK", { ctrlKey: true }), false, "Ctrl+K"],
    [press("KeyK", { metaKey: true }), true, "Ctrl+K"],
    [press("KeyK", { ctrlKey: true }), true, "Control+K"],
    [press("Digit3"), false, "3"],
    [press("Numpad3"), false, "3"],
    [press("NumpadAdd"), false, "="],
    [press("NumpadEnter"), false, "Enter"],
    [press("IntlBackslash", { ctrlKey: true }), false, "Ctrl+\\"],
    [press("Slash", { shiftKey: true }), false, "Shift+/"],
    [press("ArrowLeft", { altKey: true, shiftKey: true, ctrlKey: true }), false, "Ctrl+Alt+Shift+Left"],
    [press("F12"), false, "F12"],
    [press("ShiftLeft", { shiftKey: true }), false, undefined],
    [press("CapsLock"), false, undefined],
  ])("%j (Mac %s) is %s", (event, mac, key) => {
    expect(key_of_event(event, mac)).toBe(key);
  });

  it.each([
    ["Alt+Left", false, "Alt+←"],
    ["Shift+Delete", false, "Shift+Del"],
    ["Ctrl+Shift+Z", true, "⌘⇧Z"],
    ["Backspace", true, "⌫"],
    ["Control+T", true, "⌃T"],
    ["Ctrl+=", false, "Ctrl+="],
  ])("%s shows as %s", (key, mac, label) => {
    expect(key_label(key, mac)).toBe(label);
  });
});

describe("changing keys", () => {
  it("assigning S to split under Premiere Pro takes it from snapping", () => {
    assign_key("edit.split", "S");
    const map = active_keymap().map;
    expect(map["edit.split"]).toEqual(["S"]);
    expect(map["view.snap"]).toEqual([]);
    expect(active_keymap().index.get("S")).toBe("edit.split");
  });

  it("clearing hides the preset's keys until reset", () => {
    clear_keys("edit.undo");
    expect(active_keymap().map["edit.undo"]).toEqual([]);
    reset_key("edit.undo");
    expect(active_keymap().map["edit.undo"]).toEqual(["Ctrl+Z"]);
  });

  it("Quick mode has its own map whatever the preset", () => {
    update_settings({ mode: "quick", keys: { preset: "finalcut", custom: { "edit.split": ["X"] } } });
    const keymap = active_keymap();
    expect(keymap.quick).toBe(true);
    expect(keymap.map).toBe(QUICK_KEYMAP);
    expect(keymap.index.get("S")).toBe("edit.split");
  });

  it("exports and imports a keymap file, keeping only known actions with short keys", () => {
    assign_key("edit.split", "S");
    const text = export_keymap();
    expect(JSON.parse(text)).toMatchObject({ kavra: "keymap", version: 1, preset: "premiere" });
    expect(text).toContain('\n  "kavra"');
    update_settings({ ...default_settings(), mode: "craft" });
    import_keymap(
      JSON.stringify({
        preset: "resolve",
        custom: { ...JSON.parse(text).custom, "edit.fly": ["F"], "edit.copy": ["x".repeat(40)] },
      }),
    );
    const keymap = active_keymap();
    expect(keymap.preset.id).toBe("resolve");
    expect(keymap.map["edit.split"]).toEqual(["S"]);
    expect(keymap.map["edit.copy"]).toEqual(["Ctrl+C"]);
  });

  it.each(["not json", "[]", '{"preset":"avid","custom":{}}', '{"preset":"premiere"}', '{"preset":"premiere","custom":[]}'])(
    "refuses %s",
    (text) => {
      expect(() => parse_keymap(text)).toThrow(NOT_A_KEYMAP);
    },
  );
});
