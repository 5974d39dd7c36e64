import { describe, expect, it } from "vitest";
import {
  apply_grade,
  apply_lut,
  apply_quick_look,
  apply_wheels,
  curve_at,
  curve_look,
  CURVE_LOOKS,
  export_colour,
  grade_color,
  NEUTRAL_CURVE,
  round3,
  wheel_point,
  with_auto_colour,
  with_wheels,
  without_wheels,
  type ClipColor,
} from "./model";

const LUT: ClipColor = { lut: "/luts/a.cube", lutLook: { brightness: 0.2, contrast: 0, saturation: 0, temperature: 0 }, lutStrength: 0.5 };

describe("quick looks and named grades", () => {
  it("a quick look sets the six numbers and its preset and keeps the LUT, curve and wheels", () => {
    const out = apply_quick_look({ ...LUT, curve: CURVE_LOOKS.warm, brightness: 0.3 }, "mono-punch");
    expect(out).toMatchObject({ ...LUT, curve: CURVE_LOOKS.warm, preset: "mono-punch", saturation: -1, contrast: 0.4, brightness: 0, vibrance: 0 });
    const unknown = apply_quick_look({ preset: "mono-punch", brightness: 0.3 }, "no-such-look");
    expect(unknown.preset).toBeUndefined();
    expect(unknown.brightness).toBe(0.3);
  });

  it.each([
    ["teal-ember", 0.5, { brightness: 0, contrast: 0.12, saturation: 0.025, temperature: 0.06, tint: -0.03, vibrance: 0.075 }],
    ["mono-silver", 1, { brightness: 0, contrast: 0.3, saturation: -1, temperature: 0, tint: 0, vibrance: 0 }],
    ["warm-film", 1, { brightness: 0.03, contrast: -0.16, saturation: -0.08, temperature: 0.12, tint: -0.02, vibrance: 0 }],
  ])("grade_color %s at %s", (id, amount, numbers) => {
    expect(grade_color(id, amount)).toEqual({ ...numbers, lutStrength: 1, preset: id });
  });

  it("rounds halves up on the decimal value, not the binary one", () => {
    expect((1.05 - 1) * 0.5).not.toBe(0.025);
    expect(round3((1.05 - 1) * 0.5)).toBe(0.025);
    expect(round3(0.0125)).toBe(0.013);
    expect(round3(0.00125 * 10)).toBe(0.013);
    expect(round3(-0.0001)).toBe(0);
  });

  it("apply_grade replaces the whole colour, and leaves the clip alone for a missing or unknown id", () => {
    const clip = { id: "a", color: { ...LUT, brightness: 0.4 } as ClipColor };
    expect(apply_grade(clip, "mono-silver").color).toEqual(grade_color("mono-silver"));
    expect(apply_grade(clip, "nope")).toBe(clip);
    expect(apply_grade(clip, undefined)).toBe(clip);
  });

  it("a curve look is the default colour with a look- preset and its own copy of the curve", () => {
    const warm = curve_look("warm");
    expect(warm).toMatchObject({ preset: "look-warm", curve: CURVE_LOOKS.warm, brightness: 0, lutStrength: 1 });
    warm.curve!.r[0] = 9;
    expect(CURVE_LOOKS.warm.r[0]).toBe(0.02);
    // a curve at the ends: lift and gain
    expect(curve_at(CURVE_LOOKS.night, "r", 1)).toBeCloseTo(0.7, 9);
    expect(curve_at(NEUTRAL_CURVE, "g", 0.3)).toBeCloseTo(0.3, 12);
  });
});

describe("colour wheels", () => {
  it("a neutral set leaves the base unchanged; a shadows push at x = 1 moves blue and green lift", () => {
    const base = CURVE_LOOKS.film;
    const neutral = { x: 0, y: 0, level: 0 };
    expect(apply_wheels(base, { shadows: neutral, midtones: neutral, highlights: neutral })).toEqual(base);
    const pushed = apply_wheels(undefined, { shadows: { x: 1, y: 0, level: 0 } });
    expect(pushed.b[0]).toBeCloseTo(0.08 * 1.8556, 12);
    expect(pushed.g[0]).toBeCloseTo(-0.08 * 0.1873, 12);
    expect(pushed.r[0]).toBeCloseTo(0, 12);
    expect(apply_wheels(undefined, { highlights: { x: 0, y: 0, level: -1 } }).r[2]).toBeCloseTo(0.7, 12);
    expect(apply_wheels(undefined, { midtones: { x: 0, y: 0, level: 9 } }).g[1]).toBe(3);
  });

  it("a point dragged outside the circle comes back onto it; a corner is about ±0.71", () => {
    expect(wheel_point(1, 1)).toEqual({ x: 0.71, y: 0.71 });
    expect(wheel_point(-1, 1)).toEqual({ x: -0.71, y: 0.71 });
    expect(wheel_point(0.333, -0.2)).toEqual({ x: 0.33, y: -0.2 });
    expect(wheel_point(3, 0)).toEqual({ x: 1, y: 0 });
  });

  it("the base is kept while the curve is the wheels' result, and a curve chosen since becomes the new base", () => {
    const push = { shadows: { x: 0.5, y: 0, level: 0 } };
    const first = with_wheels(curve_look("warm"), push);
    expect(first.baseCurve).toEqual(CURVE_LOOKS.warm);
    const again = with_wheels(first, { ...push, midtones: { x: 0, y: 0.3, level: 0 } });
    expect(again.baseCurve).toEqual(CURVE_LOOKS.warm);
    // a template put another curve on the clip: the next wheel change starts from it
    const replaced = { ...again, curve: CURVE_LOOKS.night };
    const next = with_wheels(replaced, push);
    expect(next.baseCurve).toEqual(CURVE_LOOKS.night);
    expect(next.curve).toEqual(apply_wheels(CURVE_LOOKS.night, push));
    // reset puts the base back
    const reset = without_wheels(again);
    expect(reset.curve).toEqual(CURVE_LOOKS.warm);
    expect(reset.wheels).toBeUndefined();
    expect(reset.baseCurve).toBeUndefined();
    expect(without_wheels(with_wheels(undefined, push)).curve).toEqual(NEUTRAL_CURVE);
  });
});

describe("LUTs, automatic colour and the export's fields", () => {
  it("apply_lut sets the path, the rough look and full strength; auto colour clears the preset", () => {
    const info = { path: "/l/b.cube", title: "B", size: 2, approx: { brightness: 1, contrast: 0, saturation: 1, temperature: 0 } };
    expect(apply_lut({ preset: "film-fade", lutStrength: 0.2 }, info)).toMatchObject({ preset: "film-fade", lut: "/l/b.cube", lutLook: info.approx, lutStrength: 1 });
    const fixed = with_auto_colour({ preset: "mono-punch", tint: 0.2, ...LUT }, { brightness: 0.3, contrast: 0.1, saturation: 0, temperature: -0.2 });
    expect(fixed).toMatchObject({ brightness: 0.3, contrast: 0.1, temperature: -0.2, tint: 0.2, lut: LUT.lut });
    expect("preset" in fixed).toBe(false);
  });

  it("the request carries only what the export reads", () => {
    const colour: ClipColor = { ...with_wheels(apply_quick_look(LUT, "film-fade"), { shadows: { x: 1, y: 0, level: 0 } }) };
    const sent = export_colour(colour)!;
    expect(Object.keys(sent).sort()).toEqual(["brightness", "contrast", "curve", "lut", "lutStrength", "preset", "saturation", "temperature", "tint", "vibrance"]);
    expect(export_colour(undefined)).toBeUndefined();
  });
});
