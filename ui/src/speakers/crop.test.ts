import { describe, expect, it } from "vitest";
import {
  centre_crop_path,
  crop_at,
  crop_rects_at,
  keep_manual_keyframes,
  trim_crop_plan,
} from "./crop";
import type { CropKeyframe, CropPath } from "./types";

const rect = (x: number, y = 0, w = 0.3, h = 1) => ({ x, y, w, h });
const key = (t: number, x: number, manual?: boolean): CropKeyframe => ({ t, rects: [rect(x)], ...(manual ? { manual } : {}) });
const path = (keyframes: CropKeyframe[], extra: Partial<CropPath> = {}): CropPath => ({
  mode: "active_speaker",
  aspect: "9:16",
  layout: "single",
  keyframes,
  ...extra,
});

describe("crop rectangles over time", () => {
  const moving = path([
    { t: 0, rects: [rect(0, 0), rect(0.5, 0.5)] },
    { t: 10, rects: [{ x: 0.4, y: 0.2, w: 0.5, h: 0.6 }] },
  ]);

  it.each([
    [2.5, 0.1, 0.05, 0.35, 0.9],
    [-1, 0, 0, 0.3, 1],
    [0, 0, 0, 0.3, 1],
    [12, 0.4, 0.2, 0.5, 0.6],
  ])("at %s s the first rectangle is %s,%s %sx%s", (t, x, y, w, h) => {
    const [first] = crop_rects_at(moving, t);
    expect(first.x).toBeCloseTo(x, 12);
    expect(first.y).toBeCloseTo(y, 12);
    expect(first.w).toBeCloseTo(w, 12);
    expect(first.h).toBeCloseTo(h, 12);
  });

  it("keeps a rectangle that the later keyframe lacks, and has none without keyframes", () => {
    expect(crop_rects_at(moving, 5)[1]).toEqual(rect(0.5, 0.5));
    expect(crop_rects_at(path([]), 3)).toEqual([]);
    expect(crop_rects_at(undefined, 3)).toEqual([]);
  });

  it("places stacked rectangles in the top and bottom halves with a style that shows just the rectangle", () => {
    const [top, bottom] = crop_at({ ...moving, layout: "stacked" }, 0);
    expect(top.panel).toEqual({ x: 0, y: 0, w: 1, h: 0.5 });
    expect(bottom.panel).toEqual({ x: 0, y: 0.5, w: 1, h: 0.5 });
    expect(crop_at({ keyframes: [{ t: 0, rects: [{ x: 0.25, y: 0.5, w: 0.5, h: 0.25 }] }], layout: "single" }, 0)[0].style).toMatchObject({
      width: "200%",
      height: "400%",
      left: "-50%",
      top: "-200%",
      maxWidth: "none",
      objectFit: "fill",
    });
  });
});

describe("trim_crop_plan", () => {
  const plan = path([0, 2, 4, 6, 8].map((t) => key(t, t / 10)));
  it.each([
    [3, 5, [2, 4, 6]],
    [4, 4, [4]],
    [-1, 100, [0, 2, 4, 6, 8]],
    [9, 12, [8]],
    [4.5, 5.5, [4, 6]],
  ])("[%s, %s] keeps keyframes %j", (start, end, times) => {
    expect(trim_crop_plan(plan, start, end).keyframes.map((k) => k.t)).toEqual(times);
  });
});

describe("manual keyframes", () => {
  const auto = path([4, 4.4, 4.6, 5.4, 5.6, 6].map((t) => key(t, 0.2)));
  const old = path([key(0, 0.1), key(5, 0.6, true)]);

  it("replaces automatic keyframes within half a second of a kept manual one", () => {
    const kept = keep_manual_keyframes(auto, old);
    expect(kept.keyframes.map((k) => [k.t, !!k.manual])).toEqual([
      [4, false],
      [4.4, false],
      [5, true],
      [5.6, false],
      [6, false],
    ]);
  });

  it.each([
    ["the shape changed", { aspect: "1:1" }],
    ["the layout changed", { layout: "stacked" as const }],
  ])("drops them when %s", (_why, change) => {
    const next = { ...auto, ...change };
    expect(keep_manual_keyframes(next, old)).toBe(next);
  });

});

describe("centre_crop_path", () => {
  it("centres a tall crop on a wide picture and a wide crop on a tall one", () => {
    const tall = centre_crop_path("9:16", 16 / 9, 9 / 16)!;
    expect(tall.keyframes).toHaveLength(1);
    const [r] = tall.keyframes[0].rects;
    expect(r.w).toBeCloseTo(0.31640625, 12);
    expect(r.x).toBeCloseTo(0.341796875, 12);
    expect([r.y, r.h, tall.mode, tall.layout, tall.aspect]).toEqual([0, 1, "centre", "single", "9:16"]);
    const wide = centre_crop_path("16:9", 9 / 16, 16 / 9)!.keyframes[0].rects[0];
    expect([wide.w, wide.x]).toEqual([1, 0]);
    expect(wide.h).toBeCloseTo(0.31640625, 12);
  });

  it.each([
    [1.0, 1.005],
    [undefined, 1],
    [1, 0],
  ])("answers none for ratios %s and %s", (source, target) => {
    expect(centre_crop_path("1:1", source, target)).toBeUndefined();
  });
});
