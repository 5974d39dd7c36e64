import { describe, expect, it } from "vitest";
import "../captions/catalogue";
import { clip, media, project } from "../project/fixture";
import { caption_look, picture_under, text_look } from "./check";
import { fix_readability, group_readability_problems, type MeasuredSample } from "./group";
import { readability_samples, text_box } from "./samples";
import { ALL_READABLE, NOTHING_SEEN, run_note } from "./ReadabilityPanel";

const text = (id: string, start: number, end: number) => clip(id, start, end, { text: `Words ${id}` });
const caption = (id: string, start: number, end: number) => clip(id, start, end, { text: `Line ${id}` });

describe("sample points", () => {
  it("a 3 s text clip gives two points, a 2 s clip one, captions one at their middle", () => {
    const doc = project({ text: [text("a", 10, 13), text("b", 20, 22)], captions: [caption("c", 1, 2)] });
    expect(readability_samples(doc).map((p) => [p.kind, p.clip.id, p.time])).toEqual([
      ["text", "a", 10.75],
      ["text", "a", 12.25],
      ["text", "b", 21],
      ["captions", "c", 1.5],
    ]);
    expect(readability_samples(doc, { clipId: "b" }).map((p) => p.time)).toEqual([21]);
  });

  it("30 text and 40 caption points thin to 24 and 24, or 6 and 6 for the quiet check; blank and graphic clips are left out", () => {
    const texts = Array.from({ length: 30 }, (_, i) => text(`t${i}`, i * 3, i * 3 + 1));
    const caps = Array.from({ length: 40 }, (_, i) => caption(`c${i}`, i, i + 0.5));
    const extras = [clip("blank", 0, 1, { text: "  " }), clip("g", 0, 1, { text: "x", graphic: { id: "lt" } }), clip("empty", 5, 5, { text: "y" })];
    const doc = project({ text: [...texts, ...extras], captions: caps });
    const count = (limit?: number) => {
      const points = readability_samples(doc, { limit });
      return [points.filter((p) => p.kind === "text").length, points.filter((p) => p.kind === "captions").length];
    };
    expect(count()).toEqual([24, 24]);
    expect(count(12)).toEqual([6, 6]);
    const kept = readability_samples(doc, { limit: 12 }).filter((p) => p.kind === "captions");
    expect(kept[0].clip.id).toBe("c0");
    expect(kept[5].clip.id).toBe("c39");
  });

  it("a 40-character caption on a 9:16 frame is two lines in a box 0.90 by 0.114", () => {
    const box = text_box("x".repeat(40), 0.04, 1080 / 1920, { y: 0.82, bottom: true });
    expect(box.w).toBeCloseTo(0.9, 12);
    expect(box.h).toBeCloseTo(0.114, 12);
    expect(box.x).toBeCloseTo(0.05, 12);
    expect(box.y).toBeCloseTo(0.706, 12);
    // widths count UTF-16 units: an emoji is two
    expect(text_box("🙂", 0.1, 1, { y: 0.5, bottom: false }, "left")).toMatchObject({ x: 0.06, w: 0.12 + 0.02 });
  });
});

describe("colours and pictures", () => {
  it("a text's colours: boxed, stroke, and the default shadow except for outline and neon", () => {
    expect(text_look({ preset: "title" })).toEqual({ text: "#FFFFFFFF", shadow: "#00000080" });
    expect(text_look({ preset: "neon", color: "#FF00FF" })).toEqual({ text: "#FF00FFFF" });
    expect(text_look({ preset: "subtitle", color: "#000000", stroke: { color: "#FFFFFF", width: 0.05 }, shadow: { color: "#11223344" } })).toEqual({
      text: "#000000FF",
      outline: "#FFFFFFFF",
      shadow: "#11223344",
    });
    expect(text_look({ preset: "boxed" })).toEqual({ text: "#0B0B0FFF", boxed: "#FFFFFFFF" });
  });

  it("caption colours follow the box setting", () => {
    const white = project({}, { captionStyle: "marker-pink" });
    expect(caption_look(white)).toEqual({ text: "#FFFFFFFF" });
    expect(caption_look({ ...white, captionBox: true }).boxed).toBe("#0B0B0FCC");
    expect(caption_look(project({}, { captionStyle: "bold-pop" }))).toEqual({ text: "#FFFFFFFF", outline: "#0B0B0FFF" });
  });

  it("the picture under a moment: a background render where it covers, a still at 0, nothing over a gap", () => {
    const doc = project({
      video: [
        media("v", 0, 4, { inPoint: 2, videoOverride: { path: "/bg/v.webm", start: 2, end: 4 } }),
        clip("s", 6, 8, { still: { path: "/p/still.png" } }),
      ],
    });
    expect(picture_under(doc, 1)).toEqual({ path: "/bg/v.webm", time: 1 });
    expect(picture_under(doc, 3)).toEqual({ path: "/media/v.mp4", time: 5 });
    expect(picture_under(doc, 5)).toBeUndefined();
    expect(picture_under(doc, 7)).toEqual({ path: "/p/still.png", time: 0 });
  });
});

const bad = (time: number, extra: Partial<MeasuredSample> = {}): MeasuredSample => ({
  kind: "captions",
  clipId: `c${time}`,
  time,
  label: "Hello",
  ratio: 1.5,
  mean: 0.9,
  spread: 0.05,
  ...extra,
});

describe("problems", () => {
  it("samples within 2 s of the last place kept are one place", () => {
    const [p] = group_readability_problems([bad(10), bad(11.5), bad(13), bad(20, { ratio: 4 })]);
    expect(p.times).toEqual([10, 13]);
    expect(p.text).toBe("Your captions are hard to read at 0:10 and 0:13: the background is bright.");
  });

  it("five places, mostly busy", () => {
    const busy = { spread: 0.25, mean: 0.1 };
    const [p] = group_readability_problems([bad(10, busy), bad(20, busy), bad(30), bad(40, busy), bad(50)]);
    expect(p.reason).toBe("busy");
    expect(p.text).toBe("Your captions are hard to read at 0:10, 0:20, 0:30 and 2 more places: the background is busy.");
  });

  it("text groups by clip, long labels are cut, and hours show from one hour on", () => {
    const label = "A very long title that goes on and on";
    const problems = group_readability_problems([
      bad(3700, { kind: "text", clipId: "t1", label, mean: 0.1 }),
      bad(5, { kind: "text", clipId: "t2", label: "Hi" }),
      bad(3, { ratio: 2.99 }),
    ]);
    expect(problems.map((p) => p.text)).toEqual([
      "Your captions are hard to read at 0:03: the background is bright.",
      'Your text "Hi" is hard to read at 0:05: the background is bright.',
      'Your text "A very long title that…" is hard to read at 1:01:40: the background is dark.',
    ]);
  });

  it("the fixes box the captions or the text, and say so", () => {
    const doc = project({ text: [text("t", 0, 3)] });
    const captions = fix_readability(doc, { kind: "captions", clipIds: ["c1"], times: [1], reason: "bright", text: "" });
    expect(captions.project.captionBox).toBe(true);
    expect(captions.message).toBe("Added a box behind your captions.");
    const boxed = fix_readability(doc, { kind: "text", clipIds: ["t"], times: [1], reason: "dark", text: "" });
    expect(boxed.message).toBe("Put your text in a box.");
    expect(boxed.project.tracks.find((t) => t.kind === "text")!.clips[0].style).toMatchObject({ preset: "boxed", y: 0.7, size: 0.045 });
  });

  it("the note after a run", () => {
    expect(run_note([], [])).toBe(NOTHING_SEEN);
    expect(run_note([bad(1, { ratio: 8 })], [])).toBe(ALL_READABLE);
  });
});
