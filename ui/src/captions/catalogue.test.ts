import { describe, expect, it } from "vitest";
import {
  CAPTION_FONTS,
  CAPTION_STYLES,
  caption_fonts,
  caption_style,
  effective_style,
  export_caption_style,
  font_family_for,
  resolve_colour,
} from "./catalogue";
import { build_export_request } from "../export/request";
import { new_project } from "../project/document";
import { set_caption_clips } from "../project/model";

const HEX8 = /^#[0-9A-Fa-f]{8}$/;

describe("caption styles", () => {
  it("has 27 styles, each resolving every colour, a known animation and drawing in a font", () => {
    expect(CAPTION_STYLES).toHaveLength(27);
    expect(new Set(CAPTION_STYLES.map((s) => s.id)).size).toBe(27);
    for (const style of CAPTION_STYLES) {
      const out = export_caption_style({ captionStyle: style.id, captionFont: "anton" });
      expect(out.textColor, style.id).toMatch(HEX8);
      expect(out.highlightColor, style.id).toMatch(HEX8);
      for (const c of [out.backgroundColor, out.outlineColor, out.glow]) if (c !== undefined) expect(c, style.id).toMatch(HEX8);
      expect(["pop", "fade", "slide", "typewriter"]).toContain(out.animation);
      expect(out.font).toBe("anton");
      expect(font_family_for(out.font, [])).toBe("Anton");
    }
  });

  it("exports the rows as the catalogue gives them", () => {
    expect(export_caption_style({ captionStyle: "neon" })).toEqual({
      fontWeight: 800,
      upper: true,
      scale: 1.05,
      textColor: "#00000000",
      highlight: "color",
      highlightColor: "#2fd4a3FF",
      background: "none",
      outlineColor: "#c084fcFF",
      outlineWidth: 1.5,
      glow: "#c084fcFF",
      animation: "fade",
      revealWords: false,
    });
    const clean = export_caption_style({ captionStyle: "clean" });
    expect([clean.background, clean.backgroundColor, clean.outlineWidth, clean.outlineColor]).toEqual(["box", "#0b0b0fB8", 0, undefined]);
    // A variant changes only its own row's values.
    expect(export_caption_style({ captionStyle: "mint-pop" })).toEqual({
      ...export_caption_style({ captionStyle: "bold-pop" }),
      highlightColor: "#2fd4a3FF",
    });
    expect(export_caption_style({ captionStyle: "karaoke" }).textColor).toBe("#FFFFFF8C");
    expect(export_caption_style({ captionStyle: "ink-on-paper" })).toMatchObject({ textColor: "#0b0b0fFF", background: "box", backgroundColor: "#FFFFFFFF" });
  });

  it("an unknown style id exports Bold pop", () => {
    expect(caption_style("gone").id).toBe("bold-pop");
    expect(export_caption_style({ captionStyle: "gone" })).toEqual(export_caption_style({ captionStyle: "bold-pop" }));
  });

  it("the readability box goes behind the words in the colour opposite the text", () => {
    expect(export_caption_style({ captionStyle: "clean", captionBox: true })).toMatchObject({ background: "box", backgroundColor: "#0b0b0fCC" });
    expect(export_caption_style({ captionStyle: "paper-pill", captionBox: true })).toMatchObject({ background: "pill", backgroundColor: "#FFFFFFCC" });
    expect(export_caption_style({ captionStyle: "bold-pop", captionBox: true })).toMatchObject({ background: "box", backgroundColor: "#0b0b0fCC" });
    expect(effective_style(caption_style("bold-pop"), false)).toBe(caption_style("bold-pop"));
  });

  it.each([
    ["transparent", "#00000000"],
    ["#123456", "#123456FF"],
    ["#12345678", "#12345678"],
    ["var(--kav-color-track-text)", "#ffb547FF"],
    ["var(--kav-color-neutral-0)", "#FFFFFFFF"],
    ["color-mix(in srgb, var(--kav-color-neutral-950) 60%, transparent)", "#0b0b0f99"],
    ["var(--kav-color-nothing)", "#FFFFFFFF"],
    ["red", "#FFFFFFFF"],
    [undefined, "#FFFFFFFF"],
  ])("resolves %s to %s", (value, hex) => {
    expect(resolve_colour(value)).toBe(hex);
  });
});

describe("caption fonts", () => {
  it("lists the user's fonts after the eleven built-in ones; Manrope draws in the default font", () => {
    const fonts = caption_fonts([{ id: "user:Inter.ttf", path: "/f/Inter.ttf", family: "Inter" }]);
    expect(fonts).toHaveLength(12);
    expect(fonts.slice(0, 11)).toEqual(CAPTION_FONTS);
    expect(fonts[11]).toEqual({ id: "user:Inter.ttf", label: "Inter (yours)", family: "Inter", weight: 400 });
    expect(font_family_for("user:Inter.ttf", [{ id: "user:Inter.ttf", path: "", family: "Inter" }])).toBe("Inter");
    expect(font_family_for("manrope", [])).toBeUndefined();
    expect(font_family_for("user:../x.ttf", [{ id: "user:Inter.ttf", path: "", family: "Inter" }])).toBeUndefined();
  });
});

describe("the export request", () => {
  it("carries the project's effective caption style and its captions", () => {
    const doc = set_caption_clips({ ...new_project(), captionStyle: "clean", captionBox: true, captionFont: "bebas" }, [
      { id: "c1", label: "Host: hello there", text: "hello there", start: 1, end: 2, words: [{ text: "hello", start: 1, end: 1.5 }] },
    ]);
    const request = build_export_request(doc, "16:9", { quality: "standard" } as never) as unknown as Record<string, unknown>;
    expect(request.captionStyle).toMatchObject({ font: "bebas", background: "box", fontWeight: 600, upper: false, scale: 0.85, animation: "fade" });
    expect(request.captions).toEqual([{ text: "hello there", start: 1, end: 2, words: [{ text: "hello", start: 1, end: 1.5 }], speaker: "Host" }]);
  });
});
