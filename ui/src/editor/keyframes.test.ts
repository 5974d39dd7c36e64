// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clip } from "../project/fixture";
import { patch_clip } from "../project/model";
import type { TimelineClip } from "../project/types";
import { ease_curve, has_key_at, move_key, remove_key, set_key, set_key_ease, value_at, type KeyProperty } from "./keyframes";

const base = (extra: Partial<TimelineClip> = {}) => clip("v", 10, 14, extra);
const apply = (c: TimelineClip, patch: Partial<TimelineClip>) => patch_clip(c, patch);

describe("ease_curve", () => {
  it.each([
    ["linear", 0.25, 0.25],
    ["hold", 0.99, 0],
    ["hold", 1, 1],
    ["ease", 0.25, 0.0625],
    [undefined, 0.75, 0.9375],
    ["ease", 2, 1],
    ["linear", -1, 0],
  ] as const)("%s at %s is %s", (ease, f, v) => {
    expect(ease_curve(ease, f)).toBeCloseTo(v, 9);
  });
});

describe("value_at", () => {
  const scaled = apply(apply(base(), set_key(base(), "scale", 0, 1)), {});
  const two = apply(scaled, set_key(scaled, "scale", 2, 2));

  it("eases between keys and holds outside them", () => {
    expect(value_at(two, "scale", 1)).toBeCloseTo(1.5, 9);
    expect(value_at(two, "scale", 0.5)).toBeCloseTo(1.0625, 9);
    expect(value_at(two, "scale", 3)).toBe(2);
    expect(value_at(two, "x", 1)).toBe(0);
  });

  it("a hold key keeps its value until the next key, then jumps", () => {
    const held = apply(two, set_key_ease(two, "scale", 0, "hold"));
    expect(value_at(held, "scale", 1.99)).toBe(1);
    expect(value_at(held, "scale", 2)).toBe(2);
  });

  it("keys at one time contribute nothing between them; the later value holds after", () => {
    const c = base({ anim: { rotation: [{ t: 0, v: 0, ease: "linear" }, { t: 1, v: 10 }, { t: 1, v: 30 }] } });
    expect(value_at(c, "rotation", 0.5)).toBeCloseTo(5, 9);
    expect(value_at(c, "rotation", 2)).toBe(30);
  });

  it("uses static framing and defaults without keys, and clamps opacity", () => {
    const c = base({ zoom: 1.4, pos: { x: 0.2, y: -0.3 } });
    expect([value_at(c, "scale", 1), value_at(c, "x", 1), value_at(c, "y", 1), value_at(c, "rotation", 1), value_at(c, "opacity", 1)]).toEqual([1.4, 0.2, -0.3, 0, 1]);
    expect(value_at(base({ anim: { opacity: [{ t: 0, v: 3 }] } }), "opacity", 0)).toBe(1);
  });
});

describe("writing keys", () => {
  it.each([
    ["scale", 8, 5],
    ["scale", 0.5, 1],
    ["x", 3, 1],
    ["y", -3, -1],
    ["opacity", 1.5, 1],
    ["rotation", 720, 720],
  ] as [KeyProperty, number, number][])("%s %s is stored as %s", (p, v, stored) => {
    const c = apply(base(), set_key(base(), p, 1, v));
    expect(value_at(c, p, 1)).toBe(stored);
  });

  it("a key within 1/60 s replaces the value; a motion key records the other fields", () => {
    const framed = base({ zoom: 2, pos: { x: 0.5, y: 0 } });
    let c = apply(framed, set_key(framed, "x", 1, 0.1));
    c = apply(c, set_key(c, "x", 1.01, 0.3));
    expect(c.motion).toEqual([{ t: 1, zoom: 2, x: 0.3, y: 0 }]);
    expect(has_key_at(c, "scale", 1.012)).toBe(true);
  });

  it("moving stops 1/60 s short of a neighbour and inside the clip", () => {
    let c = base({ anim: { rotation: [{ t: 1, v: 0 }, { t: 2, v: 5 }] } });
    c = apply(c, move_key(c, "rotation", 1, 3));
    expect(c.anim?.rotation?.map((k) => k.t)).toEqual([2 - 1 / 60, 2]);
    c = apply(c, move_key(c, "rotation", 2, 9));
    expect(c.anim?.rotation?.[1].t).toBe(4);
    expect(move_key(c, "rotation", 0.3, 1)).toEqual({});
  });

  it("removing the only key removes the list; choosing ease removes the field", () => {
    const c = apply(base(), set_key(base(), "rotation", 1, 45));
    expect(apply(c, remove_key(c, "rotation", 1))).not.toHaveProperty("anim");
    const linear = apply(c, set_key_ease(c, "rotation", 1, "linear"));
    expect(linear.anim?.rotation?.[0].ease).toBe("linear");
    expect(apply(linear, set_key_ease(linear, "rotation", 1, "ease")).anim?.rotation?.[0]).toEqual({ t: 1, v: 45 });
    const moved = apply(base(), set_key(base(), "scale", 1, 2));
    expect(apply(moved, remove_key(moved, "y", 1))).not.toHaveProperty("motion");
  });
});
