import { describe, expect, it } from "vitest";
import { x_of } from "./geometry";
import { AHEAD_RATIO, CLIP_PLACE, LanePlacer, MAX_DETAIL_RATIO, caught_up_detail, detail_too_far, steady_anchor, widening_to_catch_up, window_for, window_holds, zoom_window, type DrawWindow } from "./zoom_view";

describe("steady_anchor", () => {
  // lanes 1000 px wide after a 200 px header, scrolled 500 px, at 10 px per second: the view shows 48.8 s to 148.8 s
  const cases: [string, number, { t: number; x: number }][] = [
    ["keeps the playhead in view where it is", 100, { t: 100, x: 200 + 12 + 1000 - 500 }],
    ["keeps the middle of the view when the playhead is left of it", 10, { t: (500 + 500 - 12) / 10, x: 700 }],
    ["keeps the middle of the view when the playhead is right of it", 400, { t: (500 + 500 - 12) / 10, x: 700 }],
  ];
  it.each(cases)("%s", (_, playhead, expected) => {
    const a = steady_anchor(500, 1000, 200, 10, playhead);
    expect(a.t).toBeCloseTo(expected.t, 6);
    expect(a.x).toBeCloseTo(expected.x, 6);
  });
});

describe("zoom_window", () => {
  // the view at the catch-up: 100 s to 200 s; a zoom by `k` about `anchor` keeps the anchor's time where it shows
  const zoomed = (view: DrawWindow, anchor: number, k: number): DrawWindow => ({ from: anchor - (anchor - view.from) / k, to: anchor + (view.to - anchor) / k });
  const view = { from: 100, to: 200 };
  const anchors: [string, number][] = [
    ["near the left edge", 105],
    ["in the middle", 150],
    ["near the right edge", 195],
  ];
  // the zoom's scale over the detail's at the catch-up: laid out at the zoom, ahead of a zoom out, ahead of a zoom in
  const stretches: [string, number][] = [
    ["laid out at the zoom", 1],
    ["laid out ahead of a zoom out", AHEAD_RATIO],
    ["laid out ahead of a zoom in", 1 / AHEAD_RATIO],
  ];
  const each = anchors.flatMap(([where, anchor]) => stretches.map(([how, ratio]) => [`${how}, about an anchor ${where}`, anchor, ratio] as const));
  it.each(each)("serves every view until the next catch-up either way: %s", (_, anchor, ratio) => {
    const drawn = zoom_window(view, anchor, widening_to_catch_up(ratio, 1));
    // the next catch-ups: zooming out until the stretch is 1 / MAX_DETAIL_RATIO, zooming in until it is MAX_DETAIL_RATIO
    for (let k = 1 / (MAX_DETAIL_RATIO * ratio) + 0.001; k < MAX_DETAIL_RATIO / ratio; k *= 1.05) expect(window_holds(drawn, zoomed(view, anchor, k)), `zoom x${k.toFixed(2)}`).toBe(true);
  });
  it("gives way once the zoom has gone past the next catch-up, or the view has scrolled out of it", () => {
    const drawn = zoom_window(view, 150);
    expect(window_holds(drawn, zoomed(view, 150, 0.4))).toBe(false);
    expect(window_holds(drawn, zoomed(view, 150, 8))).toBe(false);
    expect(window_holds(drawn, { from: 300, to: 400 })).toBe(false);
  });
  it("covers the scroll window too, so stopping the zoom draws nothing new", () => {
    const near = window_for(view);
    const drawn = zoom_window(view, 150);
    expect(drawn.from).toBeLessThanOrEqual(near.from);
    expect(drawn.to).toBeGreaterThanOrEqual(near.to);
  });
});

describe("catching up during a zoom", () => {
  it.each([
    ["ahead of a zoom in", 30, 10, true, 30 * AHEAD_RATIO],
    ["ahead of a zoom out", 4, 10, true, 4 / AHEAD_RATIO],
    ["at the scale itself after an edit changed the episode's length", 30, 10, false, 30],
  ])("lays the detail out %s", (_, scale, detail, zooming, expected) => {
    expect(caught_up_detail(scale, detail, zooming)).toBeCloseTo(expected, 9);
  });

  /** The catch-ups a steady zoom by `step` a wheel turn makes over `turns` turns, from a detail at the zoom. */
  function catch_ups(step: number, turns: number): number {
    let scale = 10;
    let detail = scale;
    let count = 0;
    for (let i = 0; i < turns; i++) {
      scale *= step;
      if (detail_too_far(scale, detail)) {
        detail = caught_up_detail(scale, detail, true);
        count++;
      }
      // the stretch shown never goes past MAX_DETAIL_RATIO either way
      expect(Math.max(scale / detail, detail / scale)).toBeLessThan(MAX_DETAIL_RATIO);
    }
    return count;
  }
  it("catches up a third less often on a long wheel zoom either way, never stretching further", () => {
    // 30 turns of 60 px: about 15 times in or out, which laid everything out again 3 times each way
    expect(catch_ups(1.0015 ** 60, 30)).toBe(2);
    expect(catch_ups(1.0015 ** -60, 30)).toBe(2);
  });
});

describe("LanePlacer", () => {
  /** Where an item's left edge shows in the lane: its drawn part's box, stretched about its transform origin. */
  function shown_left(part: HTMLElement, item: HTMLElement): number {
    const origin = parseFloat(part.style.transformOrigin);
    const k = part.style.transform ? Number(/scaleX\(([^)]+)\)/.exec(part.style.transform)![1]) : 1;
    return parseFloat(part.style.left) + origin + k * (parseFloat(item.style.left) - origin);
  }

  // clips at 30 s and 80 s; the drawn window starts at 400 px (at the laid-out scale) or is the whole lanes
  const cases: [string, { scale: number; placed: number; drawFrom: number }][] = [
    ["laid out at the zoom's scale, drawing from the start", { scale: 10, placed: 10, drawFrom: 0 }],
    ["laid out at the zoom's scale, drawing part of the lanes", { scale: 10, placed: 10, drawFrom: 400 }],
    ["stretched while zooming in", { scale: 17, placed: 10, drawFrom: 400 }],
    ["stretched while zooming out", { scale: 6, placed: 10, drawFrom: 400 }],
  ];
  it.each(cases)("shows each item at its time: %s", (_, view) => {
    const placer = new LanePlacer();
    const part = document.createElement("div");
    placer.drawn_part(part);
    const items = [30, 80].map((start) => {
      const el = document.createElement("div");
      placer.place(el, start, 5, CLIP_PLACE);
      return { el, start };
    });
    placer.set({ ...view, laneWidth: 2000, drawTo: view.drawFrom + 1200 });
    for (const { el, start } of items) expect(shown_left(part, el)).toBeCloseTo(x_of(start, view.scale), 6);
    // the boxes are laid out at the scale they were placed at, not stretched into it
    expect(items[0].el.style.width).toBe(`${5 * view.placed - CLIP_PLACE.inset}px`);
    expect(part.style.left).toBe(`${view.drawFrom}px`);
  });

  it("lays the items out again when the detail or the drawn window moves, and stops stretching once they match the zoom", () => {
    const placer = new LanePlacer();
    const part = document.createElement("div");
    placer.drawn_part(part);
    const el = document.createElement("div");
    placer.place(el, 30, 5, CLIP_PLACE);
    placer.set({ scale: 15, placed: 10, laneWidth: 2000, drawFrom: 0, drawTo: 1200 });
    expect(part.style.transform).toBe("scaleX(1.5)");
    placer.set({ scale: 15, placed: 15, laneWidth: 2000, drawFrom: 300, drawTo: 1500 });
    expect(part.style.transform).toBe("");
    expect(el.style.left).toBe(`${x_of(30, 15) - 300}px`);
    expect(shown_left(part, el)).toBeCloseTo(x_of(30, 15), 6);
  });
});
