import { describe, expect, it } from "vitest";
import { steady_anchor } from "./zoom_view";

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

