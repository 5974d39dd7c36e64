import { describe, expect, it } from "vitest";
import { mask_from_outline, mask_position, with_motion, with_position, with_shape, NEW_MASK, type ClipMask } from "./mask";

const circle = (n: number, r: number): [number, number][] =>
  Array.from({ length: n }, (_, i) => [0.5 + r * Math.cos((i / n) * 2 * Math.PI), 0.5 + r * Math.sin((i / n) * 2 * Math.PI)]);

describe("mask_from_outline", () => {
  it("a 500-point outline becomes a path of at most 64 points inside its box", () => {
    const mask = mask_from_outline(circle(500, 0.3))!;
    expect(mask.points!.length).toBeLessThanOrEqual(64);
    expect(mask.points!.length).toBeGreaterThanOrEqual(3);
    expect(mask.x).toBeCloseTo(0.5, 2);
    expect(mask.w).toBeCloseTo(0.6, 2);
    for (const [x, y] of mask.points!) {
      expect(Math.abs(x)).toBeLessThanOrEqual(0.5);
      expect(Math.abs(y)).toBeLessThanOrEqual(0.5);
    }
  });

  it.each([
    ["a scribble 0.005 wide", Array.from({ length: 50 }, (_, i): [number, number] => [0.5 + (i % 2) * 0.005, 0.2 + i * 0.01])],
    ["two points", [[0.1, 0.1], [0.9, 0.9]] as [number, number][]],
    ["a straight line", Array.from({ length: 20 }, (_, i): [number, number] => [i / 20, i / 20])],
  ])("%s gives no mask", (_, outline) => {
    expect(mask_from_outline(outline)).toBeUndefined();
  });

  it("three points stay as they are", () => {
    expect(mask_from_outline([[0.2, 0.2], [0.6, 0.2], [0.2, 0.4]])).toEqual({
      x: 0.4, y: 0.30000000000000004, w: 0.39999999999999997, h: 0.2, points: [[-0.5, -0.5], [0.5, -0.5], [-0.5, 0.5]],
    });
  });
});

describe("mask edits", () => {
  const keyed: ClipMask = { ...NEW_MASK, keys: [{ t: 0, x: 0.2, y: 0.2 }, { t: 2, x: 0.6, y: 0.4 }] };

  it("keys glide linearly and hold outside", () => {
    expect(mask_position(keyed, 1)).toEqual({ x: 0.4, y: 0.30000000000000004 });
    expect(mask_position(keyed, 5)).toEqual({ x: 0.6, y: 0.4 });
    expect(mask_position(NEW_MASK, 1)).toEqual({ x: 0.5, y: 0.5 });
  });

  it("turning motion on before the clip starts keys at 0; off keeps the position", () => {
    expect(with_motion(NEW_MASK, true, -0.2).keys).toEqual([{ t: 0, x: 0.5, y: 0.5 }]);
    const off = with_motion(keyed, false, 1);
    expect(off.keys).toBeUndefined();
    expect(off.x).toBeCloseTo(0.4);
  });

  it("changing a keyed position twice within 1/60 s leaves one key there", () => {
    const once = with_position(keyed, "x", 0.9, 1);
    const twice = with_position(once, "x", 0.8, 1.01);
    expect(twice.keys!.map((k) => k.t)).toEqual([0, 1.01, 2]);
    expect(twice.keys![1].x).toBe(0.8);
    expect(with_position(NEW_MASK, "y", 0.1, 3)).toEqual({ ...NEW_MASK, y: 0.1 });
  });

  it("Box and Oval keep the values and drop path points; Off removes the mask", () => {
    expect(with_shape({ ...NEW_MASK, shape: "path", points: [[0, 0]], w: 0.3 }, "rect")).toEqual({ ...NEW_MASK, shape: "rect", w: 0.3 });
    expect(with_shape(undefined, "ellipse")).toEqual(NEW_MASK);
    expect(with_shape(NEW_MASK, "off")).toBeUndefined();
  });
});
