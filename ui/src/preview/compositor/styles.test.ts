import { describe, expect, it } from "vitest";
import { media, clip, project } from "../../project/fixture";
import { recipe_state, transition_def } from "../../graphics/transitions";
import type { ClipMask } from "../../editor/mask";
import { fade_gain, zoom_at } from "./clip_state";
import { clip_mask_style, clip_view, move_style, object_blur_box, relative_box, transition_mask_style } from "./styles";
import { graphics_at, logo_style, look_layers, reveal_split, safe_placement, shape_style, title_entrance, title_reveal } from "./overlays";

const rect: ClipMask = { shape: "rect", x: 0.5, y: 0.5, w: 0.4, h: 0.2, feather: 0 };

describe("clip_mask_style", () => {
  it.each([
    [
      "rect, feather floored at 0.02",
      rect,
      {
        maskImage:
          "linear-gradient(to right, transparent 30%, #000 30.4%, #000 69.6%, transparent 70%), linear-gradient(to bottom, transparent 40%, #000 40.2%, #000 59.8%, transparent 60%)",
        maskComposite: "intersect, add",
        WebkitMaskComposite: "source-in, source-over",
      },
    ],
    [
      "inverted rect puts a solid layer first and excludes",
      { ...rect, invert: true, feather: 0.5 },
      {
        maskImage:
          "linear-gradient(#000, #000), linear-gradient(to right, transparent 30%, #000 40%, #000 60%, transparent 70%), linear-gradient(to bottom, transparent 40%, #000 45%, #000 55%, transparent 60%)",
        maskComposite: "exclude, intersect, add",
        WebkitMaskComposite: "xor, source-in, source-over",
      },
    ],
    ["ellipse", { ...rect, shape: "ellipse", feather: 0.25 }, { maskImage: "radial-gradient(20% 10% at 50% 50%, #000 75%, transparent 100%)" }],
    ["inverted ellipse swaps the colours", { ...rect, shape: "ellipse", feather: 0.25, invert: true }, { maskImage: "radial-gradient(20% 10% at 50% 50%, transparent 75%, #000 100%)" }],
    [
      "keyed centre moves the mask",
      { ...rect, shape: "ellipse", feather: 0.25, keys: [{ t: 0, x: 0.2, y: 0.2 }, { t: 2, x: 0.6, y: 0.4 }] },
      { maskImage: "radial-gradient(20% 10% at 40% 30%, #000 75%, transparent 100%)" },
    ],
  ] as [string, ClipMask, Record<string, string>][])("%s", (_name, mask, expected) => {
    expect(clip_mask_style(mask, 1)).toMatchObject(expected);
  });

  it("a path mask is a blurred even-odd polygon in an SVG, inverted through an alpha table", () => {
    const mask: ClipMask = { shape: "path", x: 0.5, y: 0.5, w: 0.5, h: 0.5, feather: 0.3, points: [[-0.5, -0.5], [0.5, -0.5], [0, 0.5]] };
    const style = clip_mask_style(mask, 0);
    const svg = decodeURIComponent(String(style.maskImage));
    expect(svg).toContain('points="0.25,0.25 0.75,0.25 0.5,0.75"');
    expect(svg).toContain('stdDeviation="0.025 0.025"');
    expect(svg).toContain('fill-rule="evenodd"');
    expect(svg).not.toContain("tableValues");
    expect(decodeURIComponent(String(clip_mask_style({ ...mask, invert: true }, 0).maskImage))).toContain('tableValues="1 0"');
    expect(style).toMatchObject({ maskSize: "100% 100%", maskRepeat: "no-repeat" });
    expect(clip_mask_style(undefined, 0)).toEqual({});
  });
});

describe("transition styles", () => {
  it.each([
    [{ x: 0, y: 0, s: 1, r: 0 }, undefined],
    [{ x: 1e-7, y: 0, s: 1, r: 0 }, undefined],
    [{ x: -0.5, y: 0.25, s: 1.5, r: 30 }, "translate(-50%, 25%) rotate(30deg) scale(1.5)"],
  ])("move_style %j", (m, expected) => expect(move_style(m)).toBe(expected));

  const mask_at = (id: string, u: number, aspect = 16 / 9) => transition_mask_style(recipe_state(transition_def(id).recipe, "linear", u), aspect, "luma1");
  it.each([
    ["wipe-left", 0.5, { maskImage: "linear-gradient(to left, #000 48%, transparent 52%)" }],
    ["wipe-up", 0, { maskImage: "linear-gradient(to top, #000 -4%, transparent 0%)" }],
    ["radial-wipe", 1, { maskImage: "radial-gradient(circle farthest-corner at 50% 50%, #000 100%, transparent 130%)" }],
    ["clock-wipe", 0.5, { maskImage: "conic-gradient(from 0deg at 50% 50%, #000 176.4deg, transparent 183.6deg)" }],
    ["luma-fade", 0.5, { filter: "url(#luma1)" }],
    ["cross-dissolve", 0.5, {}],
  ])("%s at u=%s", (id, u, expected) => expect(mask_at(id, u)).toEqual(Object.keys(expected).length ? { ...expected, ...("maskImage" in expected ? { WebkitMaskImage: expected.maskImage } : {}) } : {}));

  it("the diamond reaches past the corners at 9:16 and is empty at the start", () => {
    // e = edge (1 + f) − f / 2 at the end: 1.006; n = 50 e (A + 1), r = 50 e (1 + 1 / A).
    const end = mask_at("diamond-reveal", 1, 9 / 16).clipPath as string;
    expect(end).toBe("polygon(50% -28.594%, 189.722% 50%, 50% 128.594%, -89.722% 50%)");
    const start = mask_at("diamond-reveal", 0, 9 / 16).clipPath as string;
    expect(start).toBe("polygon(50% 50.469%, 49.167% 50%, 50% 49.531%, 50.833% 50%)");
  });
});

describe("clip_view and boxes", () => {
  const wide = media("v", 0, 10, { source: { path: "/m.mp4", hasVideo: true, width: 1920, height: 1080 } });

  it.each([
    ["cover at 9:16 shows the middle slice", { ...wide }, 9 / 16, { x: 0.341796875, y: 0, w: 0.31640625, h: 1 }],
    ["blur fit shows the whole picture and more", { ...wide, fit: "blur", zoom: 2 }, 9 / 16, { x: 0, y: -1.0802469135802468, w: 1, h: 3.1604938271604937 }],
    ["zoom 2 at the centre halves the view", { ...wide, zoom: 2 }, 16 / 9, { x: 0.25, y: 0.25, w: 0.5, h: 0.5 }],
    ["zoom 2 towards the right edge", { ...wide, zoom: 2, pos: { x: 1, y: 0 } }, 16 / 9, { x: 0.5, y: 0.25, w: 0.5, h: 0.5 }],
  ])("%s", (_name, c, a, expected) => {
    const v = clip_view(c as typeof wide, 1, a);
    for (const k of ["x", "y", "w", "h"] as const) expect(v[k]).toBeCloseTo(expected[k], 9);
  });

  it("a crop path's first rectangle is the view", () => {
    const c = { ...wide, inPoint: 0, cropPath: { layout: "stacked", keyframes: [{ t: 0, rects: [{ x: 0, y: 0, w: 0.2, h: 0.4 }, { x: 0.5, y: 0, w: 0.2, h: 0.4 }] }, { t: 2, rects: [{ x: 0.2, y: 0, w: 0.2, h: 0.4 }, { x: 0.5, y: 0, w: 0.2, h: 0.4 }] }] } };
    expect(clip_view(c, 1, 1).x).toBeCloseTo(0.1, 9);
  });

  it("object_blur_box keeps one size and shows only near its keys", () => {
    const keys = [
      { t: 2, x: 0.1, y: 0.1, w: 0.2, h: 0.1 },
      { t: 4, x: 0.5, y: 0.5, w: 0.4, h: 0.2 },
    ];
    expect(object_blur_box(keys, 1.79)).toBeUndefined();
    expect(object_blur_box(keys, 4.21)).toBeUndefined();
    const first = object_blur_box(keys, 1.8)!;
    expect([first.x, first.w, first.h]).toEqual([0, 0.4, 0.2]);
    expect(first.y).toBeCloseTo(0.05, 12);
    const mid = object_blur_box(keys, 3)!;
    expect(mid.w).toBe(0.4);
    expect(mid.x).toBeCloseTo(0.25, 9);
    expect(relative_box({ x: 0.5, y: 0.5, w: 0.2, h: 0.2 }, { x: 0.25, y: 0.25, w: 0.5, h: 0.5 })).toEqual({ x: 0.5, y: 0.5, w: 0.4, h: 0.4 });
  });
});

describe("clip state", () => {
  it("fade_gain ramps in and out and ignores tiny fades", () => {
    const c = clip("c", 0, 4, { fadeIn: 1, fadeOut: 2 });
    expect([0, 0.5, 1, 2, 3, 4].map((t) => fade_gain(c, t))).toEqual([0, 0.5, 1, 1, 0.5, 0]);
    expect(fade_gain(clip("c", 0, 4, { fadeIn: 0.005 }), 0)).toBe(1);
  });

  it("a punch-in zoom key ramps in, holds and eases out", () => {
    const c = clip("c", 0, 10, { zoomKeys: [{ t: 1, zoom: 1.5 }] });
    expect(zoom_at(c, 0.5)).toBe(1);
    expect(zoom_at(c, 1.25)).toBeCloseTo(1.5, 9);
    expect(zoom_at(c, 2.25)).toBeCloseTo(1.5, 9);
    expect(zoom_at(c, 2.6)).toBeCloseTo(1, 9);
  });
});

describe("overlays", () => {
  it("a typewriter title of 20 characters in a 4 s clip shows 10 at 0.5 s; word-by-word steps", () => {
    const text = "abcdefghijklmnopqrst";
    expect(title_reveal("typewriter", text, 0.5, 4)).toBe(10);
    const words = "one two three four five";
    expect([0, 0.11, 0.12, 0.25, 0.6].map((a) => title_reveal("word-by-word", words, a, 1))).toEqual([1, 1, 2, 3, 5]);
    expect(title_reveal("pop", words, 0, 1)).toBe(Infinity);
    expect(reveal_split("word-by-word", "  one two three", 2)).toEqual(["  one two", " three"]);
    expect(reveal_split("typewriter", "hello", 2)).toEqual(["he", "llo"]);
  });

  it.each([
    ["slide-up", 0, { opacity: "0", transform: "translateY(calc(-50% + 0.6em))" }],
    ["blur-in", 0.25, { opacity: "0.5", filter: "blur(0.038em)", transform: "translateY(-50%)" }],
    ["bounce", 0.5, { opacity: "1", transform: "translateY(-50%) scale(1)" }],
    ["typewriter", 0.1, { transform: "translateY(-50%)" }],
    [undefined, 0.125, { opacity: "0.5", transform: "translateY(-50%) scale(0.96)" }],
  ])("title_entrance %s at %s", (animation, a, expected) => expect(title_entrance(animation, a)).toEqual(expected));

  it("a bar shape is half its width half-way; safe placement keeps text clear of app buttons", () => {
    const c = clip("s", 0, 2);
    expect(shape_style({ kind: "bar", x: 0, y: 0, w: 0.8, h: 0.1, color: "#fff" }, c, 1).width).toBe("40%");
    const doc = project({}, { aspect: "9:16", safeLock: true });
    expect(safe_placement(doc, 0.95)).toEqual({ y: 0.78, insetL: 0, insetR: 0.12 });
    expect(safe_placement({ ...doc, safeLock: false }, 0.95)).toEqual({ y: 0.95, insetL: 0, insetR: 0 });
  });

  it("the look: grain jumps 24 times a second, a dip of 1 s in a 10 s timeline, letterbox bars", () => {
    const grain = (t: number) => look_layers({ grain: 1 }, "16:9", t, 10)[0].style.backgroundPosition;
    expect(grain(0)).toBe(grain(1 / 48));
    expect(grain(1 / 24)).not.toBe(grain(0));
    expect([0, 1, 5, 9, 10].map((t) => look_layers({ dip: 1 }, "16:9", t, 10).length)).toEqual([1, 0, 0, 0, 1]);
    expect(look_layers({ letterbox: "2.39" }, "9:16", 0, 10).map((l) => l.className)).toEqual(["look__bar", "look__bar"]);
    expect(look_layers({ leak: { strength: 1, at: [2] } }, "16:9", 2, 10)[0].style.opacity).toBe("1");
  });

  it("a graphic job from 2 s to 5 s at 30 fps draws local time 0 at 2.0 s and 1.0 at 3.01 s", () => {
    const doc = project({ text: [clip("g1", 2, 5, { graphic: { id: "title-clean" } })] });
    expect(graphics_at(doc, 2, 30, "top")[0].local).toBe(0);
    expect(graphics_at(doc, 3.01, 30, "top")[0].local).toBe(1);
    expect(graphics_at(doc, 5, 30, "top")).toEqual([]);
    expect(graphics_at(doc, 3, 30, "picture")).toEqual([]);
  });

  it("the logo sits in its corner", () => {
    expect(logo_style({ logoCorner: "bottom-left", logoSize: 0.2, logoOpacity: 0.5 })).toMatchObject({ bottom: "4%", left: "5%", width: "20%", opacity: 0.5 });
    expect(logo_style({})).toMatchObject({ top: "4%", right: "5%", width: "16%", opacity: 0.9 });
  });
});
