import { describe, expect, it } from "vitest";
import {
  anchored_scroll,
  bars_for_width,
  base_scale,
  caption_groups,
  clip_width,
  fit_zoom,
  gesture_for,
  grab_at,
  lane_items,
  lane_width,
  make_snapper,
  moved_start,
  ruler_ticks,
  scale_of,
  slider_to_zoom,
  time_at,
  visible_span,
  wave_path,
  waveform_bars,
  wheel_zoom,
  x_of,
  zoom_to_slider,
} from "./geometry";

describe("scale", () => {
  it.each([
    // duration, zoom, span, pixels per second
    [0, 1, 15, 1100 / 15],
    [60, 1, 73, 1100 / 73],
    [60, 2, 73, (2 * 1100) / 73],
    [10, 1, 15.5, 1100 / 15.5],
    [1000, 32, 1154, (32 * 1100) / 1154],
  ])("a %s s timeline at zoom %s spans %s s at %s px/s", (duration, zoom, span, scale) => {
    expect(visible_span(duration)).toBeCloseTo(span, 9);
    expect(scale_of(duration, zoom)).toBeCloseTo(Math.min(34 * zoom, scale), 9);
  });

  it("never exceeds 34 px per second at zoom 1, and lanes fill the viewport", () => {
    expect(base_scale(0)).toBe(34);
    expect(base_scale(60)).toBeCloseTo(1100 / 73, 9);
    expect(lane_width(0, 34, 2000, 236)).toBe(2000 - 236);
    expect(lane_width(60, 15, 800, 236)).toBeCloseTo(73 * 15 + 24, 9);
  });

  it("maps time to x and a pointer back to time, clamped to the timeline", () => {
    expect(x_of(2, 10)).toBe(32);
    expect(time_at(32, 10, 60)).toBe(2);
    expect(time_at(0, 10, 60)).toBe(0);
    expect(time_at(10_000, 10, 60)).toBe(60);
  });
});

describe("zoom", () => {
  it.each([0.25, 1, 4, 32])("slider round trip at zoom %s", (zoom) => {
    expect(slider_to_zoom(zoom_to_slider(zoom))).toBeCloseTo(zoom, 9);
  });

  it("slider ends are the zoom range", () => {
    expect(zoom_to_slider(0.25)).toBe(0);
    expect(zoom_to_slider(32)).toBeCloseTo(1000, 9);
  });

  it.each([
    [1, 100, 0, 1 / 1.0015 ** 100],
    [1, 0, -200, 1.0015 ** 200],
    [32, -5000, 0, 32],
    [0.25, 5000, 0, 0.25],
  ])("wheel from %s by (%s, %s) gives %s", (zoom, dy, dx, expected) => {
    expect(wheel_zoom(zoom, dy, dx)).toBeCloseTo(expected, 9);
  });

  it("keeps the time under the pointer in place after zooming", () => {
    const header = 236;
    const pointer = 500;
    const before = 10;
    const scroll = 300;
    const t = (scroll + pointer - header - 12) / before;
    const after = 25;
    const next = anchored_scroll(t, after, pointer, header);
    expect((next + pointer - header - 12) / after).toBeCloseTo(t, 9);
  });

  it("fits the whole timeline, within the zoom range", () => {
    const duration = 60;
    const z = fit_zoom(1436, 236, duration);
    expect(duration * base_scale(duration) * z).toBeCloseTo(1436 - 236 - 32, 6);
    expect(fit_zoom(100000, 0, 1)).toBe(32);
    expect(fit_zoom(300, 236, 10000)).toBe(0.25);
  });
});

describe("ruler", () => {
  it("shows frames at high zoom and minutes at low zoom", () => {
    const close = ruler_ticks(scale_of(5, 32), 30, 0, 1200, 0, visible_span(5));
    expect(close.major).toBeLessThan(1);
    const far = ruler_ticks(scale_of(3 * 3600, 0.25), 30, 0, 1200, 0, visible_span(3 * 3600));
    expect(far.major).toBeGreaterThanOrEqual(60);
  });

  it("labels every subdivision-th tick and marks the half", () => {
    const plan = ruler_ticks(20, 30, 0, 1000, 0, 100);
    expect(plan.major * 20).toBeGreaterThanOrEqual(96);
    const labelled = plan.ticks.filter((t) => t.level === 0).map((t) => t.t);
    expect(labelled.slice(0, 3)).toEqual([0, plan.major, 2 * plan.major]);
    if (plan.subdivision % 2 === 0) expect(plan.ticks.some((t) => t.level === 1)).toBe(true);
  });
});

describe("snapping", () => {
  const fps = 30;
  const scale = 10; // 8 px reach = 0.8 s

  it.each([
    // targets, t, on, result time, snapped target
    [[5], 5.5, true, 5, 5],
    [[5], 5.9, true, 5.9, undefined],
    [[5], 5.79, true, 5, 5],
    [[5], 5.5, false, 5.5, undefined],
    [[4, 6], 5.3, true, 6, 6],
    [[], 1.01, true, 1, undefined],
  ])("targets %j, candidate %s, snapping %s → %s", (targets, t, on, time, target) => {
    const snap = make_snapper(targets, fps, scale, on);
    const result = snap(t);
    expect(result.time).toBeCloseTo(time, 9);
    expect(result.target).toBe(target);
  });

  it("a moved clip's start wins a tie with its end", () => {
    // length 2; start proposed 4.3 is 0.3 from 4, end 6.3 is 0.3 from 6.6
    const snap = make_snapper([4, 6.6], fps, scale, true);
    expect(moved_start(4, 2, 0.3, snap, fps)).toEqual({ time: 4, target: 4 });
  });

  it("a moved clip snaps by its end when only the end is near", () => {
    const snap = make_snapper([10], fps, scale, true);
    const landed = moved_start(0, 3, 6.8, snap, fps);
    expect(landed.time).toBeCloseTo(7, 9);
    expect(landed.target).toBe(10);
  });

  it("a clip dragged left of 0 stops at 0, and without snaps it lands on a frame", () => {
    const snap = make_snapper([], fps, scale, true);
    expect(moved_start(1, 2, -5, snap, fps).time).toBe(0);
    expect(moved_start(1, 2, 0.51, snap, fps).time).toBeCloseTo(Math.round(1.51 * 30) / 30, 9);
  });
});

describe("clips", () => {
  it.each([
    [0.01, 10, 12],
    [1, 10, 12],
    [1.5, 10, 13],
    [10, 10, 98],
  ])("a %s s clip at %s px/s is %s px wide", (length, scale, width) => {
    expect(clip_width(length, scale)).toBe(width);
  });

  it.each([
    [0, 12, "start"],
    [7.9, 12, "start"],
    [8, 12, "end"],
    [11, 12, "end"],
    [20, 100, "body"],
    [92, 100, "end"],
  ] as const)("a press at %s px in a %s px clip grabs %s", (x, width, grab) => {
    expect(grab_at(x, width)).toBe(grab);
  });

  it.each([
    ["select", "start", "trim"],
    ["select", "body", "move"],
    ["ripple", "end", "ripple"],
    ["roll", "start", "roll"],
    ["rate", "end", "rate"],
    ["slip", "start", "slip"],
    ["slide", "body", "slide"],
    ["razor", "body", "move"],
  ] as const)("tool %s on %s makes a %s", (tool, grab, kind) => {
    expect(gesture_for(tool, grab)).toBe(kind);
  });

  it("reduces a long waveform to about 600 bars of group maxima, scaled by volume", () => {
    const peaks = Array.from({ length: 6000 }, (_, i) => (i % 10 === 0 ? 1 : 0.1));
    const bars = waveform_bars(peaks, peaks.length / 60, 0, 60, 0.5);
    expect(bars.length).toBe(600);
    expect(bars.every((b) => b === 0.5)).toBe(true);
    expect(waveform_bars([0, 0], 1, 0, 2, 1)).toEqual([0.04, 0.04]);
    // Peaks sit at the answered rate: 2 per second puts the clip's second second on peaks 2 and 3.
    expect(waveform_bars([0, 0, 1, 1, 0, 0], 2, 1, 1, 1)).toEqual([1, 1]);
  });

  it("draws a waveform as one path of at most one bar every two pixels, keeping each group's peak", () => {
    const bars = Array.from({ length: 600 }, (_, i) => (i === 299 ? 1 : 0.1));
    const few = bars_for_width(bars, 12);
    expect(few.length).toBe(6);
    expect(few.filter((b) => b === 1).length).toBe(1);
    expect(bars_for_width([0.5, 0.6], 100)).toEqual([0.5, 0.6]);
    // two bars in a 10-wide box: 5 apart, 3.5 wide, centred on the middle line
    expect(wave_path([1, 0.5], 10)).toBe("M0 0h3.5v1h-3.5zM5 0.25h3.5v0.5h-3.5z");
    expect(wave_path([], 10)).toBe("");
  });

  it("draws only clips near the view and merges neighbours too narrow to tell apart", () => {
    const tiny = Array.from({ length: 100 }, (_, i) => ({ start: i, end: i + 1 }));
    // 1 px a second: 100 one-pixel clips in a row are one run
    expect(lane_items(tiny, 1, -Infinity, Infinity)).toEqual([{ kind: "run", first: 0, last: 99, start: 0, end: 100 }]);
    // 20 px a second: every clip is its own, and only those near 0..200 px are drawn
    const wide = lane_items(tiny, 20, 0, 200);
    expect(wide.map((item) => (item.kind === "clip" ? item.index : -1))).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    // a wide clip or a gap wider than a drawn clip ends a run
    const mixed = [{ start: 0, end: 1 }, { start: 1, end: 2 }, { start: 2, end: 40 }, { start: 40, end: 41 }, { start: 60, end: 61 }];
    expect(lane_items(mixed, 1, -Infinity, Infinity)).toEqual([
      { kind: "run", first: 0, last: 1, start: 0, end: 2 },
      { kind: "clip", index: 2 },
      { kind: "clip", index: 3 },
      { kind: "clip", index: 4 },
    ]);
  });

  it("groups tiny captions and leaves wide ones alone", () => {
    const clips = [
      { start: 0, end: 0.3, text: "one" },
      { start: 0.4, end: 0.7, text: "two" },
      { start: 5, end: 9, text: "three" },
    ];
    expect(caption_groups(clips, 20)).toEqual([
      { start: 0, end: 0.7, words: "one two" },
      { start: 5, end: 9, words: "three" },
    ]);
  });
});
