import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  SETTINGS_KEY,
  default_settings,
  get_settings,
  reload_settings_for_tests,
  settings_from_text,
  subscribe_settings,
  update_settings,
} from "./settings";

describe("loading the settings record", () => {
  it("gives the defaults, with the terms not yet accepted, when nothing is stored", () => {
    const settings = settings_from_text(null);
    expect(settings).toEqual(default_settings());
    expect(settings).toMatchObject({ mode: "quick", keysNote: "new", setupDone: false, firstReel: {}, eulaAccepted: 0 });
    expect(settings.seenVersion).toBeUndefined();
  });

  it("brings a record from an older version up to date", () => {
    const settings = settings_from_text(JSON.stringify({ exportQuality: "draft", eulaAccepted: 1 }));
    expect(settings).toMatchObject({
      exportQuality: "draft",
      mode: "craft",
      keysNote: "news",
      keys: { preset: "premiere", custom: {} },
      setupDone: true,
      firstReel: { hidden: true },
      eulaAccepted: 1,
    });
  });

  it.each([
    ["an empty mode", { mode: "", keys: { preset: "capcut", custom: {} }, setupDone: false, firstReel: {} }, { mode: "craft", keysNote: "new", setupDone: false }],
    ["a current record", { mode: "studio", keys: { preset: "resolve", custom: {} }, keysNote: "seen", setupDone: false, firstReel: { video: true } }, { mode: "studio", keysNote: "seen", setupDone: false, firstReel: { video: true } }],
  ])("keeps what %s already says", (_name, stored, expected) => {
    expect(settings_from_text(JSON.stringify(stored))).toMatchObject(expected);
  });

  it.each([["not JSON", "{oops"], ["a list", "[1,2]"], ["a number", "3"], ["null", "null"]])(
    "falls back to the defaults for stored text that is %s",
    (_name, text) => {
      expect(settings_from_text(text)).toEqual(default_settings());
    },
  );

  it("keeps keys it does not know", () => {
    expect(settings_from_text(JSON.stringify({ mode: "quick", futureThing: [1] })).futureThing).toEqual([1]);
  });
});

describe("update_settings", () => {
  beforeEach(() => {
    localStorage.clear();
    reload_settings_for_tests();
  });

  it("stores the whole record, replaces nested records whole and survives a reload", () => {
    update_settings({ firstReel: { video: true, captions: true } });
    update_settings({ firstReel: { hidden: true }, uiScale: 1.25 });
    expect(get_settings().firstReel).toEqual({ hidden: true });
    const stored = JSON.parse(localStorage.getItem(SETTINGS_KEY)!);
    expect(stored).toMatchObject({ firstReel: { hidden: true }, uiScale: 1.25, mode: "quick", eulaAccepted: 0 });
    reload_settings_for_tests();
    // a record this version wrote is not treated as an old one
    expect(get_settings()).toMatchObject({ firstReel: { hidden: true }, uiScale: 1.25, setupDone: false, mode: "quick" });
  });

  it("gives a new record on each change and tells subscribers in subscription order", () => {
    const before = get_settings();
    expect(get_settings()).toBe(before);
    const order: string[] = [];
    const stop_a = subscribe_settings(() => order.push("a"));
    const stop_b = subscribe_settings(() => order.push("b"));
    update_settings({ eulaAccepted: 1 });
    expect(get_settings()).not.toBe(before);
    expect(order).toEqual(["a", "b"]);
    stop_a();
    stop_b();
  });

  it("keeps working in memory when storage refuses the write", () => {
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    update_settings({ reduceMotion: true });
    expect(get_settings().reduceMotion).toBe(true);
    spy.mockRestore();
  });
});
