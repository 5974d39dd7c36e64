import { describe, expect, it } from "vitest";
import { clip, media, project } from "../../project/fixture";
import { has_fix_run } from "../../editor/smart/fixes";
import { with_warm_look } from "../register";
import { apply_quick_look, CURVE_LOOKS, type ClipColor } from "../model";
import { original_colour, slider_edit } from "./ColourCard";
import { with_fix } from "./FixCard";
import { quick_tile_colour } from "./LookPicker";
import { wheel_key } from "./ColourWheels";

const WITH_LUT: ClipColor = apply_quick_look({ lut: "/l/a.cube", lutLook: { brightness: 0.1, contrast: 0, saturation: 0, temperature: 0 }, lutStrength: 0.6 }, "film-fade");

describe("the colour panels' rules", () => {
  it("\"Original\" in the Colour panel keeps the LUT and zeroes the numbers; the quick picker's removes everything", () => {
    expect(original_colour(WITH_LUT)).toEqual({
      brightness: 0, contrast: 0, saturation: 0, temperature: 0, tint: 0, vibrance: 0,
      lut: "/l/a.cube", lutLook: WITH_LUT.lutLook, lutStrength: 0.6,
    });
    expect(quick_tile_colour(null)).toBeUndefined();
    expect(quick_tile_colour("warm")).toMatchObject({ preset: "look-warm", curve: CURVE_LOOKS.warm });
  });

  it("\"Warmth\" dragged to the far right gives 1 and clears the preset; the far left gives −1", () => {
    const right = slider_edit(WITH_LUT, "temperature", 1);
    expect(right.temperature).toBe(1);
    expect(right.preset).toBeUndefined();
    expect(right.lut).toBe("/l/a.cube");
    expect(slider_edit(undefined, "brightness", 0).brightness).toBe(-1);
    expect(slider_edit(undefined, "tint", 0.5).tint).toBe(0);
  });

  it("arrow keys move a wheel by 0.05 within −1 to 1", () => {
    expect(wheel_key({ x: 0.98, y: 0, level: 0.2 }, "ArrowRight")).toEqual({ x: 1, y: 0, level: 0.2 });
    expect(wheel_key({ x: 0, y: 0, level: 0 }, "ArrowUp")).toEqual({ x: 0, y: -0.05, level: 0 });
    expect(wheel_key({ x: 0, y: 0, level: 0 }, "a")).toBeUndefined();
  });

  it("the Fix card's settings leave nothing behind when switched off", () => {
    const c = clip("v", 0, 1, { fix: { stabilize: true, sharpen: 0.4 } });
    expect(with_fix(c, { key: "#00B140" })).toEqual({ stabilize: true, sharpen: 0.4, key: "#00B140" });
    expect(with_fix(c, { sharpen: 0 })).toEqual({ stabilize: true });
    expect(with_fix(clip("v", 0, 1, { fix: { stabilize: true } }), { stabilize: false })).toBeUndefined();
  });

  it("the warm look goes on one clip, or on every video clip with a picture", () => {
    const doc = project({ video: [media("a", 0, 2), media("b", 2, 4), clip("adj", 0, 4, { adjustment: true })], audio: [media("s", 0, 2)] });
    const all = with_warm_look(doc);
    const colours = all.tracks.flatMap((t) => t.clips).map((c) => [c.id, (c.color as ClipColor | undefined)?.preset]);
    expect(Object.fromEntries(colours)).toEqual({ a: "look-warm", b: "look-warm", adj: undefined, s: undefined });
    const one = with_warm_look(doc, doc.tracks.find((t) => t.kind === "video")!.clips.find((c) => c.id === "b"));
    expect(one.tracks.flatMap((t) => t.clips).filter((c) => c.color).map((c) => c.id)).toEqual(["b"]);
    expect(has_fix_run("warm-look")).toBe(true);
  });
});

describe("the podcast Look tab", () => {
  it("a curve look goes on every camera, Original takes it away, and a slider keeps the look", async () => {
    const { studio_episode } = await import("../../rozovav/test_episode");
    const { rozovav_multicam } = await import("../../rozovav/multicam");
    const { with_shared_change, with_letterbox } = await import("./PodcastLookTab");
    const doc = studio_episode([0, 0.5]);
    const warm = with_shared_change(doc, { preset: "look-warm", curve: CURVE_LOOKS.warm });
    const cameras = warm.tracks.filter((t) => t.kind === "video").flatMap((t) => t.clips).filter((c) => c.multi);
    expect(cameras.length).toBeGreaterThan(0);
    for (const c of cameras) expect((c.color as ClipColor).preset).toBe("look-warm");
    const brighter = with_shared_change(warm, { brightness: 0.2 });
    expect(rozovav_multicam(brighter)!.sharedColor).toMatchObject({ preset: "look-warm", brightness: 0.2 });
    const original = with_shared_change(brighter, {}, ["preset", "curve"]);
    expect(rozovav_multicam(original)!.sharedColor).toMatchObject({ brightness: 0.2 });
    expect(rozovav_multicam(original)!.sharedColor!.curve).toBeUndefined();
    expect((with_letterbox(doc, "2.39").look as { letterbox?: string }).letterbox).toBe("2.39");
    expect(with_letterbox(with_letterbox(doc, "2.39"), undefined).look).toEqual({});
  });
});
