import { describe, expect, it } from "vitest";
import { clamp_ui_scale, fit_zoom } from "./interface_size";

describe("interface size", () => {
  it.each([
    [1.23, 1.25],
    [2, 1.5],
    [0.5, 0.9],
    [undefined, 1],
    [Number.NaN, 1],
    [1.125, 1.15],
  ])("a stored scale of %s applies as %s", (stored, applied) => {
    expect(clamp_ui_scale(stored)).toBe(applied);
  });

  it.each([
    [1.5, 1000, 900, 1],
    [1.5, 1320, 900, 1.2],
    [1.5, 2200, 1400, 1.5],
    [1.25, 1100, 700, 1],
    [0.9, 3000, 2000, 0.9],
    [0.9, 500, 400, 0.9],
    [1, 800, 600, 1],
  ])("scale %s in a %s by %s window zooms %s", (scale, width, height, zoom) => {
    expect(fit_zoom(scale, width, height)).toBeCloseTo(zoom, 9);
  });
});
