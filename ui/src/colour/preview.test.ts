import { describe, expect, it } from "vitest";
import { curve_look } from "./model";
import { curve_filters, dip_amount, leak_strength, letterbox_bar, preview_filter, preview_tint_overlay, saturation_matrix, tint_colours } from "./preview";

describe("the preview's colour", () => {
  it.each([
    ["a LUT look at half strength adds to the clip's own brightness", { brightness: 0.1, lut: "/l.cube", lutLook: { brightness: 0.2, contrast: 0, saturation: 0, temperature: 0 }, lutStrength: 0.5 }, "brightness(1.100) contrast(1.000) saturate(1.000)"],
    ["a LUT look without a LUT counts for nothing", { lutLook: { brightness: 0.8, contrast: 0, saturation: 0, temperature: 0 } }, "brightness(1.000) contrast(1.000) saturate(1.000)"],
    ["no colour left and full vibrance", { saturation: -1, vibrance: 1 }, "brightness(1.000) contrast(1.000) saturate(0.000)"],
    ["no vibrance halves saturation", { saturation: 0, vibrance: -1 }, "brightness(1.000) contrast(1.000) saturate(0.500)"],
    ["a curve look names its SVG filter first", curve_look("film"), "url(#kav-look-film) brightness(1.000) contrast(1.000) saturate(1.000)"],
    ["a preset without a curve names no filter", { preset: "mono-punch", contrast: 0.4, saturation: -1 }, "brightness(1.000) contrast(1.200) saturate(0.000)"],
  ])("%s", (_name, colour, filter) => expect(preview_filter(colour)).toBe(filter));

  it("no colour gives no filter and no overlay", () => {
    expect(preview_filter(undefined)).toBeUndefined();
    expect(preview_tint_overlay(undefined)).toBeUndefined();
  });

  it("warmth and tint become soft-light colours; 0.005 warmth gives nothing", () => {
    expect(preview_tint_overlay({ temperature: 0.005, tint: 0 })).toBeUndefined();
    expect(tint_colours({ temperature: -0.4, tint: 0.2 })).toEqual(["rgba(60,140,255,0.140)", "rgba(255,60,200,0.050)"]);
    expect(tint_colours({ temperature: 0.02, lut: "/l", lutLook: { brightness: 0, contrast: 0, saturation: 0, temperature: 0.4 }, lutStrength: 0.5, tint: -0.4 })).toEqual([
      "rgba(255,140,40,0.077)",
      "rgba(60,220,90,0.100)",
    ]);
    expect(preview_tint_overlay({ temperature: 1 })).toMatchObject({
      position: "absolute",
      pointerEvents: "none",
      mixBlendMode: "soft-light",
      background: "linear-gradient(rgba(255,140,40,0.350), rgba(255,140,40,0.350))",
    });
  });

  it("the saturation matrix keeps grey grey and is the identity at 1", () => {
    expect(saturation_matrix(1).map((v) => Math.round(v * 1e12) / 1e12)).toEqual([1, 0, 0, 0, 1, 0, 0, 0, 1]);
    const m = saturation_matrix(0.4);
    for (let row = 0; row < 3; row++) expect(m[row * 3] + m[row * 3 + 1] + m[row * 3 + 2]).toBeCloseTo(1, 12);
  });

  it("one filter per curve look, 256 table entries of four decimals per channel", () => {
    const filters = curve_filters();
    expect(filters.map((f) => f.id)).toEqual(["kav-look-warm", "kav-look-film", "kav-look-clean", "kav-look-night"]);
    const night = filters[3];
    const r = night.r.split(" ");
    expect(r).toHaveLength(256);
    expect(r[0]).toBe("0.0000");
    expect(r[255]).toBe("0.7000");
    expect(night.matrix.split(/\s+/)).toHaveLength(20);
  });
});

describe("the project look's overlay", () => {
  it.each([
    ["1.85", "16:9", (1 - 16 / 9 / 1.85) / 2],
    ["1.85", "1:1", (1 - 1 / 1.85) / 2],
    ["1.85", "9:16", 0.08],
    ["2.39", "9:16", 0.12],
    ["2.00", "4:5", (1 - 0.8 / 2) / 2],
    [undefined, "16:9", 0],
  ])("letterbox_bar %s on %s", (letterbox, aspect, bar) => expect(letterbox_bar(letterbox, aspect)).toBeCloseTo(bar, 12));

  it("rounded bars match the expected sizes", () => {
    expect(letterbox_bar("1.85", "16:9")).toBeCloseTo(0.0195, 4);
    expect(letterbox_bar("1.85", "1:1")).toBeCloseTo(0.23, 2);
  });

  it("a dip of 0.5 s in a 10 s timeline: 0.8 at 0.1 s, nothing in the middle", () => {
    expect(dip_amount({ dip: 0.5 }, 0.1, 10)).toBeCloseTo(0.8, 12);
    expect(dip_amount({ dip: 0.5 }, 5, 10)).toBe(0);
    expect(dip_amount({ dip: 0.5 }, 9.9, 10)).toBeCloseTo(0.8, 12);
    expect(dip_amount({}, 0, 10)).toBe(0);
  });

  it("a leak peaks at its moments and swells slowly without them", () => {
    expect(leak_strength({ strength: 0.8, at: [2, 6] }, 6)).toBeCloseTo(0.8, 12);
    expect(leak_strength({ strength: 1, at: [2] }, 2.35)).toBeCloseTo(Math.exp(-1), 12);
    expect(leak_strength({ strength: 1 }, 1.25)).toBeCloseTo(1, 12);
  });
});
