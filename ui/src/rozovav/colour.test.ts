import { describe, expect, it } from "vitest";
import { apply_camera_colours, combine_colour, match_colour_to, type ColourStats } from "./colour";
import { rozovav_multicam, with_multicam } from "./multicam";
import { studio_episode } from "./test_episode";

const ref: ColourStats = { yavg: 120, ylow: 40, yhigh: 200, sat: 30, u: 126, v: 132 };

describe("matching a camera's colours to camera 1", () => {
  it("gives nothing to change for camera 1 itself", () => {
    expect(match_colour_to(ref, ref)).toEqual({ brightness: 0, contrast: 0, saturation: 0, temperature: 0, tint: 0 });
    expect(Object.is(match_colour_to(ref, ref).tint, -0)).toBe(false);
  });

  it.each([
    ["half as bright", { yavg: 60 }, "brightness", 0.5],
    ["twice as bright", { yavg: 240 }, "brightness", -0.5],
    ["a touch dark", { yavg: 110 }, "brightness", 0.13],
    ["flat", { ylow: 80, yhigh: 160 }, "contrast", 0.5],
    ["washed out", { sat: 40 }, "saturation", -0.15],
    ["too blue", { u: 136, v: 124 }, "temperature", 0.54],
    ["green", { u: 120, v: 124 }, "tint", -0.42],
  ] as const)("%s", (_, change, key, value) => {
    expect(match_colour_to(ref, { ...ref, ...change })[key]).toBe(value);
  });

  it("combines the shared look with a camera's match, within −1..1", () => {
    expect(combine_colour(undefined, undefined)).toBeUndefined();
    const both = combine_colour({ brightness: 0.8, contrast: 0.1, lutStrength: 0.5 }, { brightness: 0.5, contrast: 0.123 })!;
    expect([both.brightness, both.contrast, both.saturation, both.lutStrength]).toEqual([1, 0.22, 0, 0.5]);
    expect(combine_colour(undefined, { brightness: 0.2 })!.lutStrength).toBe(1);
  });

  it("colours every clip of the group by its camera", () => {
    const doc = studio_episode([0, 1]);
    expect(apply_camera_colours(doc)).toBe(doc);
    const group = rozovav_multicam(doc)!;
    const next = apply_camera_colours(with_multicam(doc, { ...group, angleColors: [null, { brightness: 0.3 }], sharedColor: { brightness: 0.1 } }));
    const video = next.tracks.find((t) => t.kind === "video")!.clips[0];
    expect((video.color as { brightness: number }).brightness).toBe(0.1);
    expect(next.tracks.find((t) => t.kind === "audio")!.clips[0].color).toBeUndefined();
  });
});
