import { describe, expect, it } from "vitest";
import { media } from "../project/fixture";
import type { TimelineClip } from "../project/types";
import { centred_crop_path, clamp_pan, clamp_split, framable_path, nudge_rect, pin_keyframe, speaker_box, type ClipCropPath } from "./framing";

const wide = (extra: Partial<TimelineClip> = {}) =>
  media("v", 10, 20, { inPoint: 5, source: { path: "/m/v.mp4", hasVideo: true, width: 1920, height: 1080, durationSec: 60 }, ...extra });

const single = (mode = "follow"): ClipCropPath => ({
  mode,
  layout: "single",
  keyframes: [
    { t: 5, rects: [{ x: 0.1, y: 0, w: 0.3, h: 1 }] },
    { t: 9, rects: [{ x: 0.5, y: 0, w: 0.3, h: 1 }] },
  ],
});

describe("framing a clip by hand", () => {
  it("moves the crop against the drag and keeps it inside the source", () => {
    const r = { x: 0.25, y: 0.25, w: 0.5, h: 0.5 };
    expect(nudge_rect(r, 0.5, -0.25)).toEqual({ x: 0, y: 0.375, w: 0.5, h: 0.5 });
    expect(nudge_rect(r, -2, 2)).toEqual({ x: 0.5, y: 0, w: 0.5, h: 0.5 });
    // A rectangle wider than the source stays at 0.
    expect(nudge_rect({ x: 0, y: 0, w: 1.2, h: 1 }, -0.5, 0).x).toBe(0);
  });

  it("pins a manual keyframe, replacing those within a frame of its time, in time order", () => {
    const path = pin_keyframe(single(), 5.02, [{ x: 0.2, y: 0, w: 0.3, h: 1 }]);
    expect(path.keyframes.map((k) => [k.t, k.manual ?? false])).toEqual([
      [5.02, true],
      [9, false],
    ]);
    expect(path.mode).toBe("follow");
  });

  it("offers a centred crop only when the source and frame shapes differ", () => {
    const path = centred_crop_path("9:16", 16 / 9, 9 / 16);
    expect(path?.mode).toBe("centre");
    const [r] = path!.keyframes[0].rects;
    expect(r.w).toBeCloseTo(0.31640625);
    expect(r.x).toBeCloseTo((1 - 0.31640625) / 2);
    expect(centred_crop_path("16:9", 16 / 9, 1.78)).toBeUndefined();
    const tall = centred_crop_path("1:1", 9 / 16, 1)!.keyframes[0].rects[0];
    expect([tall.w, tall.h, tall.y]).toEqual([1, 0.5625, 0.21875]);
  });

  it.each([
    ["a paused, fitted clip with one panel", {}, {}, true],
    ["playing", { playing: true }, {}, false],
    ["zoomed", { zoomed: true }, {}, false],
    ["no framing callback", { wanted: false }, {}, false],
    ["a two-panel crop", {}, { cropPath: { layout: "stacked", keyframes: [{ t: 0, rects: [{ x: 0, y: 0, w: 1, h: 0.5 }, { x: 0, y: 0.5, w: 1, h: 0.5 }] }] } }, false],
    ["a source of unknown size", {}, { source: { path: "/m/v.mp4", hasVideo: true } }, false],
    ["a source shaped like the frame and no crop path", {}, { source: { path: "/m/v.mp4", hasVideo: true, width: 1080, height: 1920 } }, false],
  ] as const)("is offered for %s: %s", (_name, state, clip, offered) => {
    const c = wide(clip as Partial<TimelineClip>);
    expect(!!framable_path(c, "9:16", 9 / 16, { playing: false, zoomed: false, wanted: true, ...state })).toBe(offered);
  });
});

describe("the speaker box over a framed clip", () => {
  it("places the tracked box relative to the crop at the crop time, labelled with the view", () => {
    // At timeline 12 the crop time is 7: half-way, crop x = 0.3.
    const clip = wide({ cropPath: single() });
    const seen: number[] = [];
    const box = speaker_box(
      clip,
      12,
      (_c, t) => (seen.push(t), { box: { x: 0.36, y: 0.2, w: 0.15, h: 0.3 }, label: "Ana" }),
      (mode) => (mode === "follow" ? "Follow one" : undefined),
    );
    expect(seen).toEqual([7]);
    expect(box?.label).toBe("Follow one · Ana");
    expect(box?.box.x).toBeCloseTo(0.2);
    expect(box?.box.w).toBeCloseTo(0.5);
    expect(box?.box.y).toBeCloseTo(0.2);
  });

  it("shows a placeholder without analysis and nothing for a centred or split crop", () => {
    expect(speaker_box(wide({ cropPath: single() }), 12)).toEqual({ box: { x: 0.28, y: 0.16, w: 0.44, h: 0.36 }, label: "Speaker 1" });
    expect(speaker_box(wide({ cropPath: single("centre") }), 12)).toBeUndefined();
    expect(speaker_box(wide(), 12)).toBeUndefined();
  });
});

describe("zoom pan and the split line", () => {
  it("keeps the pan within half the overflow plus 24 px", () => {
    // A 360 × 640 frame at scale 2 in a 400 × 700 stage: reach 184 and 314.
    expect(clamp_pan({ x: 500, y: -500 }, { w: 360, h: 640 }, { w: 400, h: 700 }, 2)).toEqual({ x: 184, y: -314 });
    expect(clamp_pan({ x: 10, y: 10 }, { w: 360, h: 640 }, { w: 400, h: 700 }, 2)).toEqual({ x: 10, y: 10 });
  });

  it("never lets the split go below 5 % or above 95 %", () => {
    expect([clamp_split(0), clamp_split(0.5), clamp_split(1.2)]).toEqual([0.05, 0.5, 0.95]);
  });
});
