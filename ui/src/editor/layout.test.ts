import { beforeEach, describe, expect, it } from "vitest";
import {
  DEFAULT_SIZES,
  LAYOUT_KEY,
  LAYOUTS_KEY,
  frame_sizes,
  layouts_from,
  load_layouts,
  load_recent_actions,
  load_sizes,
  remember_action,
  store_layouts,
  switch_mode,
  toggle_panels,
  with_layout,
} from "./layout";

beforeEach(() => localStorage.clear());

describe("stored panel sizes", () => {
  it.each([
    ["nothing stored", null, DEFAULT_SIZES],
    ["not JSON", "{left:", DEFAULT_SIZES],
    ["a list", "[1,2]", DEFAULT_SIZES],
    ["null", "null", DEFAULT_SIZES],
    ["wrong types", '{"left":"wide","insp":null,"tl":true,"leftOpen":1}', DEFAULT_SIZES],
    ["out of range", '{"left":100,"insp":900,"tl":900,"leftOpen":false}', { ...DEFAULT_SIZES, left: 260, insp: 480, tl: 550, leftOpen: false }],
    ["in range", '{"left":300,"insp":400,"tl":200,"leftOpen":true,"inspOpen":false}', { left: 300, insp: 400, tl: 200, leftOpen: true, inspOpen: false }],
  ])("%s loads as the clamped sizes or the defaults", (_, text, sizes) => {
    if (text !== null) localStorage.setItem(LAYOUT_KEY, text);
    expect(load_sizes(1000)).toEqual(sizes);
  });

  it("view.panels hides both when either shows and shows both when both are hidden", () => {
    expect(toggle_panels({ ...DEFAULT_SIZES, inspOpen: false })).toMatchObject({ leftOpen: false, inspOpen: false });
    expect(toggle_panels({ ...DEFAULT_SIZES, leftOpen: false, inspOpen: false })).toMatchObject({ leftOpen: true, inspOpen: true });
  });

  it.each([
    ["quick", 1440, 900, { left: 296, insp: 384, tl: 300 }],
    ["craft", 1400, 900, { left: 256, insp: 336, tl: 290 }],
    ["craft", 1200, 600, { left: 224, insp: 272, tl: 168 }],
    ["studio", 1000, 1000, { left: 260, insp: 300, tl: 320 }],
  ] as const)("the %s frame at %i×%i", (mode, w, h, expected) => {
    expect(frame_sizes(mode, { ...DEFAULT_SIZES, left: 300, insp: 400 }, w, h)).toMatchObject(expected);
  });
});

describe("saved layouts", () => {
  const sizes = (left: number) => ({ ...DEFAULT_SIZES, left });

  it("a ninth layout drops the oldest; saving a name again moves it to the end", () => {
    let list = layouts_from({}, 900);
    for (let i = 1; i <= 8; i++) list = with_layout(list, `L${i}`, sizes(260 + i));
    list = with_layout(list, "  L1  ", sizes(300));
    expect(list.map(([n]) => n)).toEqual(["L2", "L3", "L4", "L5", "L6", "L7", "L8", "L1"]);
    list = with_layout(list, "L9", sizes(301));
    expect(list).toHaveLength(8);
    expect(list[0][0]).toBe("L3");
    store_layouts(list);
    expect(load_layouts(900)).toEqual(list);
  });

  it("names are trimmed and cut to 40 characters; blank names save nothing; bad entries are skipped", () => {
    expect(with_layout([], "x".repeat(50), sizes(300))[0][0]).toHaveLength(40);
    expect(with_layout([], "   ", sizes(300))).toEqual([]);
    localStorage.setItem(LAYOUTS_KEY, '{"Good":{"left":999},"Bad":3}');
    expect(load_layouts(900)).toEqual([["Good", { ...DEFAULT_SIZES, left: 440 }]]);
    localStorage.setItem(LAYOUTS_KEY, "oops");
    expect(load_layouts(900)).toEqual([]);
  });
});

describe("modes and recent actions", () => {
  it("the first climb to a mode shows its hint once; going down or repeating says nothing", () => {
    const first = switch_mode("quick", "studio", []);
    expect(first.hint).toBe("Studio shows every pro control. Switch back any time.");
    expect(first.patch).toEqual({ mode: "studio", modeHintsSeen: ["studio"] });
    expect(switch_mode("studio", "craft", ["studio"])).toEqual({ patch: { mode: "craft" } });
    expect(switch_mode("quick", "craft", ["studio"]).hint).toBe("Craft shows more controls. Switch back any time.");
    expect(switch_mode("quick", "craft", ["studio", "craft"]).hint).toBeUndefined();
    expect(switch_mode("craft", "craft", [])).toEqual({});
  });

  it("keeps the six newest actions, newest first", () => {
    for (const id of ["a", "b", "c", "d", "e", "f", "a", "g"]) remember_action(id);
    expect(load_recent_actions()).toEqual(["g", "a", "f", "e", "d", "c"]);
  });
});
