// @vitest-environment node
import { describe, expect, it } from "vitest";
import { get, media, project } from "../../project/fixture";
import { add_punch_ins, has_punch_ins, punch_zoom_at, remove_punch_ins, shout_times } from "./punch";

const keys = (doc: ReturnType<typeof project>, id: string) => get(doc, id).zoomKeys;

describe("add_punch_ins", () => {
  it.each([
    [1.2, [{ t: 2, zoom: 1.144 }]],
    [1.3, [{ t: 2, zoom: 1.144 }, { t: 3.3, zoom: 1.12 }]],
  ])("emphasis %s s apart", (apart, expected) => {
    const doc = project({ video: [media("v", 10, 20, { inPoint: 5 })] });
    const emphasis = new Map([["v", [{ t: 7.08, strength: 0.9 }, { t: 7.08 + apart, strength: 0.5 }]]]);
    expect(keys(add_punch_ins(doc, emphasis, 0.75), "v")).toEqual(expected);
  });

  it("adds shouts, drops late moments, and leaves variants and hand-placed keys alone", () => {
    const hand = [{ t: 1, zoom: 1.5, x: 0.2 }];
    const doc = project({
      video: [media("v", 0, 10, { zoomKeys: [{ t: 9, zoom: 1.1 }] }), media("h", 10, 20, { zoomKeys: hand }), media("alt", 0, 5, { variant: true })],
    });
    const emphasis = { v: [{ t: 9.9, strength: 1 }], h: [{ t: 3, strength: 1 }], alt: [{ t: 2, strength: 1 }] };
    const out = add_punch_ins(doc, emphasis, 2, [4.08, 4.5]);
    // intensity clamps to 1: depth 0.2; a shout is strength 0.8
    expect(keys(out, "v")).toEqual([{ t: 4, zoom: 1.184 }]);
    expect(keys(out, "h")).toBe(hand);
    expect(keys(out, "alt")).toBeUndefined();
    expect(keys(add_punch_ins(doc, {}, 1), "v")).toBeUndefined();
    expect(has_punch_ins(out)).toBe(true);
    const cleared = remove_punch_ins(out);
    expect([keys(cleared, "v"), keys(cleared, "h")]).toEqual([undefined, hand]);
  });

  it("hears a shout in an exclamation or in capitals of two letters or more", () => {
    const words = ["WOW", "I", "Hey!", "NASA's", "OK", "नमस्ते", "ok"].map((text, i) => ({ text, start: i, end: i + 0.5 }));
    expect(shout_times(words)).toEqual([0, 2, 4]);
  });
});

describe("punch_zoom_at", () => {
  const clip = media("v", 0, 10, { zoomKeys: [{ t: 1, zoom: 1.2 }] });

  it.each([
    [0.99, 1],
    [1, 1],
    [1.125, 1.175],
    [2, 1.2],
    [2.425, 1.1],
    [2.6, 1],
    [2.7, 1],
  ])("at %s s the zoom is %s", (t, zoom) => {
    expect(punch_zoom_at(clip, t).zoom).toBeCloseTo(zoom, 6);
  });

  it("multiplies the clip's zoom, push-in and motion keys, and takes a positioned key's focus", () => {
    const moving = media("m", 0, 10, {
      zoom: 1.5,
      pos: { x: 0.1, y: 0.2 },
      fx: { push: 0.1 },
      motion: [{ t: 0, zoom: 2, x: 0.5, y: 0 }],
      zoomKeys: [{ t: 4, zoom: 1.2, x: -0.3 }],
    });
    expect(punch_zoom_at(moving, 5)).toEqual({ zoom: expect.closeTo(1.5 * 1.2 * 1.05 * 2, 6), x: -0.3, y: 0 });
    expect(punch_zoom_at(moving, 0)).toEqual({ zoom: 3, x: 0.5, y: 0 });
    expect(punch_zoom_at(media("p", 0, 10, { pos: { x: 0.1, y: 0.2 } }), 3)).toEqual({ zoom: 1, x: 0.1, y: 0.2 });
  });
});
